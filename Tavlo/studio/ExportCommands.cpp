#include "studio/Studio.h"

#include "ink/BoardPng.h"
#include "ink/BoardSvg.h"
#include "ink/RenderStop.h"
#include "platform/AtomicFile.h"
#include "platform/Dialogs.h"
#include "studio/BackgroundJob.h"

namespace tavlo {

std::optional<QByteArray> Studio::renderPNG() const
{
    return tavlo::renderPNG(m_board);
}

bool Studio::runWhileResponsive(const QString &busy, const std::function<void()> &work)
{
    BackgroundJob job([&work](std::stop_token stop) {
        const RenderStopScope scope(std::move(stop));
        work();
    });
    if (!job.isRunning()) {
        work(); // no event loop or no thread to spare: the window waits, as it did before
        return true;
    }

    m_exporting = true;
    const QString previousStatus = m_inputStatus;
    {
        ChangeScope scope(this);
        m_inputStatus = busy;
        touch(Change::StatusLine);
    }
    // Read before the stop is requested: only work that ended on its own is complete.
    const bool finished = job.waitUnless([this] { return m_quitting; });
    job.requestStop();
    job.finish(); // quick once stopped: one image at most
    m_exporting = false;
    if (m_inputStatus == busy) {
        // Something else said what it did meanwhile (a save, an import): that stays.
        ChangeScope scope(this);
        m_inputStatus = previousStatus;
        touch(Change::StatusLine);
    }
    return finished && !m_quitting;
}

void Studio::exportAs(ExportFormat format)
{
    {
        ChangeScope scope(this);
        commitCanvas();
    }
    if (!m_dialogs)
        return;
    // While the recovery board is still being read, the board shown is a stand-in.
    if (refuseWhileRecovering())
        return;
    if (m_exporting) {
        m_dialogs->beep();
        return;
    }
    const std::optional<QString> path =
            m_dialogs->saveFile(panelFolder(), m_name, fileTypeOf(format));
    if (!path)
        return;
    noteFolder(*path);

    // The file shows the board as it was when the command was given: the helper renders its
    // own copy, and the window stays editable meanwhile.
    const Board board = m_board;
    std::optional<Result<QByteArray>> bytes;
    Status written = Ok {};
    const auto work = [&] {
        bytes.emplace(renderExport(board, format));
        if (*bytes && !renderStopRequested())
            written = writeFileAtomically(*path, bytes->value());
    };
    if (!runWhileResponsive(QStringLiteral("Exporting %1…").arg(formatName(format)), work))
        return;

    ChangeScope scope(this);
    if (!*bytes) {
        // A bitmap that cannot be made has nothing to explain; a vector file over its
        // limit says why.
        if (format == ExportFormat::Png && bytes->error() != outOfMemoryError())
            m_dialogs->beep();
        else
            m_dialogs->errorAlert(bytes->error().message);
        return;
    }
    if (!written) {
        m_dialogs->errorAlert(written.error().message);
        return;
    }
    m_inputStatus = formatName(format) + QStringLiteral(" exported");
    if (!written.value().warning.isEmpty())
        m_inputStatus += QStringLiteral(" · ") + written.value().warning;
    touch(Change::StatusLine);
}

void Studio::copyImage()
{
    {
        ChangeScope scope(this);
        commitCanvas();
    }
    if (refuseWhileRecovering())
        return;
    if (m_exporting) {
        if (m_dialogs)
            m_dialogs->beep();
        return;
    }
    const Board board = m_board;
    std::optional<QByteArray> png;
    Result<QByteArray> svg = QByteArray();
    const auto work = [&] {
        png = tavlo::renderPNG(board);
        // The SVG is offered beside the PNG when it can be written at all.
        if (png)
            svg = renderSVG(board);
    };
    if (!runWhileResponsive(QStringLiteral("Copying the board…"), work))
        return;

    ChangeScope scope(this);
    if (!png) {
        if (m_dialogs)
            m_dialogs->beep();
        return;
    }
    if (m_dialogs)
        m_dialogs->setClipboardImage(*png, svg ? svg.value() : QByteArray());
    m_inputStatus = QStringLiteral("Board copied as an image · paste it into any app");
    touch(Change::StatusLine);
}

} // namespace tavlo
