#include "studio/Studio.h"

#include "ink/BoardPng.h"
#include "ink/BoardSvg.h"
#include "ink/RenderStop.h"
#include "base/Workers.h"
#include "platform/AtomicFile.h"
#include "platform/Dialogs.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>

namespace tavlo {

std::optional<QByteArray> Studio::renderPNG() const
{
    return tavlo::renderPNG(m_board);
}

bool Studio::runWhileResponsive(const QString &busy, const std::function<void()> &work)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        work();
        return true;
    }
    std::atomic<bool> done { false };
    std::jthread helper = tryStartThread([&work, &done](std::stop_token stop) {
        const RenderStopScope scope(std::move(stop));
        work();
        done = true;
    });
    if (!helper.joinable()) {
        work(); // no thread to spare: the window waits, as it did before
        return true;
    }

    m_exporting = true;
    const QString previousStatus = m_inputStatus;
    {
        ChangeScope scope(this);
        m_inputStatus = busy;
        touch();
    }
    const bool gui = qobject_cast<QGuiApplication *>(app) != nullptr;
    if (gui)
        QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));

    // Polled rather than signalled: the helper touches no object of this thread, so nothing
    // it does can outlive this call.
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done || m_quitting)
            loop.quit();
    });
    poll.start();
    if (!done)
        loop.exec();

    // Read before the stop is requested: only work that ended on its own is complete.
    const bool finished = done;
    helper.request_stop();
    helper.join(); // quick once stopped: one image at most
    if (gui)
        QGuiApplication::restoreOverrideCursor();
    m_exporting = false;
    if (m_inputStatus == busy) {
        // Something else said what it did meanwhile (a save, an import): that stays.
        ChangeScope scope(this);
        m_inputStatus = previousStatus;
        touch();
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
    const std::optional<QString> path = m_dialogs->saveFile(m_name, fileTypeOf(format));
    if (!path)
        return;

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
        if (format == ExportFormat::Png)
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
    touch();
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
    touch();
}

} // namespace tavlo
