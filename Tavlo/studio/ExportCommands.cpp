#include "studio/DocumentCommands.h"

#include "ink/BoardPng.h"
#include "ink/BoardSvg.h"
#include "ink/RenderStop.h"
#include "platform/AtomicFile.h"
#include "platform/Dialogs.h"
#include "studio/Studio.h"

#include <new>

namespace tavlo {

void DocumentCommands::renderJob(Job kind, const QString &busy, std::function<void()> work,
                                 std::function<void()> done)
{
    runJob(
            kind,
            [work = std::move(work)](std::stop_token stop) {
                const RenderStopScope scope(std::move(stop));
                work();
            },
            std::move(done), [busy] { return busy; });
}

void DocumentCommands::exportAs(ExportFormat format)
{
    {
        Studio::ChangeScope scope(&m_studio);
        m_studio.commitCanvas();
    }
    // Before the panel: a command that cannot run asks nothing.
    if (m_studio.refuse(Input::Document) || !m_studio.m_dialogs)
        return;
    const std::optional<QString> path =
            m_studio.m_dialogs->saveFile(panelFolder(), m_studio.name(), fileTypeOf(format));
    if (!path)
        return;
    noteFolder(*path);

    // The file shows the board as it was when the command was given: the helper renders its
    // own copy, and the window stays editable meanwhile.
    struct Outcome {
        std::optional<Result<QByteArray>> bytes;
        Status written = Ok {};
    };
    const auto outcome = std::make_shared<Outcome>();
    const auto work = [outcome, board = m_studio.board(), format, target = *path] {
        outcome->bytes.emplace(renderExport(board, format));
        if (*outcome->bytes && !renderStopRequested())
            outcome->written = writeFileAtomically(target, outcome->bytes->value());
    };
    const auto done = [this, outcome, format] {
        Studio::ChangeScope scope(&m_studio);
        Dialogs *dialogs = m_studio.m_dialogs;
        if (!dialogs)
            return;
        if (!*outcome->bytes) {
            // A bitmap that cannot be made has nothing to explain; a vector file over its
            // limit says why.
            if (format == ExportFormat::Png && outcome->bytes->error() != outOfMemoryError())
                dialogs->beep();
            else
                dialogs->errorAlert(outcome->bytes->error().message);
            return;
        }
        if (!outcome->written) {
            dialogs->errorAlert(outcome->written.error().message);
            return;
        }
        QString status = formatName(format) + QStringLiteral(" exported");
        if (!outcome->written.value().warning.isEmpty())
            status += QStringLiteral(" · ") + outcome->written.value().warning;
        m_studio.m_inputStatus = status;
        m_studio.touch(Studio::Change::StatusLine);
    };
    renderJob(Job::Export, QStringLiteral("Exporting %1…").arg(formatName(format)), work, done);
}

void DocumentCommands::copyImage()
{
    {
        Studio::ChangeScope scope(&m_studio);
        m_studio.commitCanvas();
    }
    if (m_studio.refuse(Input::Document))
        return;
    struct Outcome {
        std::optional<QByteArray> png;
        Result<QByteArray> svg = QByteArray();
    };
    const auto outcome = std::make_shared<Outcome>();
    const auto work = [outcome, board = m_studio.board()] {
        // Memory that runs out leaves nothing to copy, like any picture that cannot be made.
        try {
            std::size_t undrawn = 0;
            outcome->png = renderPNG(board, &undrawn);
            // The SVG is offered beside the PNG when it can be written at all; images the PNG
            // drew are known to decode.
            if (outcome->png)
                outcome->svg = undrawn == 0 ? renderSVGOfDrawnBoard(board) : renderSVG(board);
        } catch (const std::bad_alloc &) {
            outcome->png.reset();
        }
    };
    const auto done = [this, outcome] {
        Studio::ChangeScope scope(&m_studio);
        Dialogs *dialogs = m_studio.m_dialogs;
        if (!outcome->png) {
            if (dialogs)
                dialogs->beep();
            return;
        }
        if (dialogs)
            dialogs->setClipboardImage(*outcome->png,
                                       outcome->svg ? outcome->svg.value() : QByteArray());
        m_studio.m_inputStatus = QStringLiteral("Board copied as an image · paste it into any app");
        m_studio.touch(Studio::Change::StatusLine);
    };
    renderJob(Job::Copy, QStringLiteral("Copying the board…"), work, done);
}

} // namespace tavlo
