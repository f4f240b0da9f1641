#include "studio/Studio.h"

#include "model/BoardFormat.h"
#include "model/BoardReader.h"
#include "platform/BoardImageCheck.h"
#include "platform/DataFolder.h"
#include "platform/Dialogs.h"
#include "platform/FileLock.h"
#include "studio/BackgroundJob.h"
#include "studio/BoardWriter.h"
#include "studio/QuitFallback.h"

#include <cstdio>

namespace tavlo {

namespace {

const QString autosaveFailedStatus = QStringLiteral("Autosave failed — use Save");

constexpr auto autosaveDelay = std::chrono::milliseconds(400);

} // namespace

Studio::Studio(std::optional<QString> recoveryPath, QObject *parent)
    : Studio(std::move(recoveryPath), nullptr, RecoveryLoad::Now, parent)
{ }

Studio::Studio(std::optional<QString> recoveryPath, std::unique_ptr<FileLock> recoveryLock,
               RecoveryLoad load, QObject *parent)
    : QObject(parent), m_inputStatus(readyStatus()),
      m_recoveryPath(recoveryPath ? *recoveryPath : defaultRecoveryPath()),
      m_recoveryLock(std::move(recoveryLock)), m_writer(std::make_unique<BoardWriter>())
{
    // Queued to this Studio, so a failure that comes back after it is gone is dropped.
    connect(
            m_writer.get(), &BoardWriter::autosaveFailed, this,
            [this] { setInputStatus(autosaveFailedStatus); }, Qt::QueuedConnection);
    if (!prepareRecovery())
        return;
    if (load == RecoveryLoad::Now) {
        bool lost = false;
        Result<Board> read = readRecovery(&lost);
        installRecovery(std::move(read), lost);
    } else
        m_commands.expectRecovery();
    // The state a view starts from is read whole: nothing of it is news.
    (void)m_log.take();
}

Studio::~Studio()
{
    // A job still running is abandoned; its end must not reach a Studio that is going.
    m_commands.abandon();
    // The writer finishes what is scheduled before its thread ends.
    m_writer.reset();
}

const QString &Studio::readyStatus()
{
    static const QString text = QStringLiteral("Mouse / trackpad · tablet ready");
    return text;
}

// ---- Fields

void Studio::setColor(const QColor &color, std::optional<int> swatch)
{
    ChangeScope scope(this);
    m_brush.setColor(color, swatch);
}

void Studio::setWidth(double width)
{
    ChangeScope scope(this);
    m_brush.setWidth(width);
}

void Studio::setAngle(double angle)
{
    ChangeScope scope(this);
    m_brush.setAngle(angle);
}

void Studio::setPressure(bool pressure)
{
    ChangeScope scope(this);
    m_brush.setPressure(pressure);
}

void Studio::setZoom(double zoom)
{
    if (m_zoom == zoom)
        return;
    ChangeScope scope(this);
    m_zoom = zoom;
    touch(Change::Zoom);
}

void Studio::setInputStatus(const QString &status)
{
    if (m_inputStatus == status)
        return;
    ChangeScope scope(this);
    m_inputStatus = status;
    touch(Change::StatusLine);
}

void Studio::setCanvas(CanvasLink *canvas)
{
    m_canvas = canvas;
    m_canvasObject = canvas ? dynamic_cast<QObject *>(canvas) : nullptr;
    m_canvasIsObject = m_canvasObject != nullptr;
}

CanvasLink *Studio::canvas() const
{
    // A QObject canvas that went away without detaching is treated as gone.
    if (m_canvasIsObject && !m_canvasObject)
        return nullptr;
    return m_canvas;
}

void Studio::commitCanvas()
{
    if (CanvasLink *link = canvas())
        link->commit();
}

void Studio::clearSelection()
{
    if (CanvasLink *link = canvas())
        link->clearSelection();
}

void Studio::checkSelection()
{
    CanvasLink *link = canvas();
    if (!link)
        return;
    const std::optional<QUuid> selected = link->selectedImageID();
    if (selected && !m_document.hasImage(*selected))
        link->clearSelection();
}

// ---- Tools and brush

void Studio::select(Tool tool)
{
    ChangeScope scope(this);
    commitCanvas();
    m_brush.select(tool);
}

void Studio::stepWidth(int direction)
{
    ChangeScope scope(this);
    m_brush.stepWidth(direction);
}

void Studio::zoomIn()
{
    setZoom(clampZoom(m_zoom * 1.25));
}

void Studio::zoomOut()
{
    setZoom(clampZoom(m_zoom / 1.25));
}

QColor Studio::displayedColor(const QColor &color) const
{
    return BrushSettings::displayedColor(color, board().isDark());
}

// ---- Observation

void Studio::emitChanged()
{
    const auto [parts, area] = m_log.take();
    Q_EMIT changed(parts, area);
}

// ---- Persistence

void Studio::noteEdit(bool invalidate, bool markDirty)
{
    ChangeScope scope(this);
    if (markDirty)
        m_document.markEdited();
    if (invalidate)
        touch(Change::Ink);
    if (!m_ownsRecovery || isRecovering())
        return;
    BoardDocument::Snapshot snapshot = m_document.autosaveSnapshot();
    m_writer->schedule(std::move(snapshot.frame), std::move(snapshot.strokes),
                       std::move(snapshot.images), m_recoveryPath, autosaveDelay);
}

Status Studio::flush()
{
    if (!m_ownsRecovery || isRecovering())
        return Ok {};
    m_writer->cancelPending();
    return m_writer->writeNow(board(), m_recoveryPath);
}

bool Studio::prepareToQuit(Quitter quitter)
{
    commitCanvas();
    // The end of a job still running is dropped from now on: a board still being opened,
    // exported or copied is abandoned, and a save in progress finishes on its own.
    m_commands.quit();
    const QuitFallback fallback(m_recoveryPath, quitFallbackFolders());
    const Status flushed = flush();
    if (flushed) {
        // A recovery file left unread (a quit during its read, nothing drawn) was not
        // written, and the kept copy may be what it was to be read from.
        if (m_ownsRecovery && !isRecovering())
            fallback.discard();
        return true;
    }
    if (quitter == Quitter::Person && m_dialogs) {
        const QString why = flushed.error().message;
        for (;;) {
            const int answer = m_dialogs->question(
                    QStringLiteral("The board could not be kept for the next start."),
                    why + QStringLiteral(" Save it to a file first, or go back to the board."),
                    { QStringLiteral("Save As…"), QStringLiteral("Back to Board") });
            if (answer != 0)
                break;
            if (m_commands.saveBeforeQuit())
                return true;
        }
        m_commands.stayOpen();
        return false;
    }
    const Result<QString> kept = fallback.keep(board());
    if (kept) {
        std::fprintf(stderr,
                     "tavlo: the recovery file could not be written (%s); the board "
                     "was kept in %s\n",
                     qPrintable(flushed.error().message), qPrintable(kept.value()));
    } else {
        std::fprintf(stderr, "tavlo: the board could not be kept: %s; %s\n",
                     qPrintable(flushed.error().message), qPrintable(kept.error().message));
    }
    return true;
}

// ---- Jobs

bool Studio::refuse(Input input)
{
    if (allows(input))
        return false;
    if (m_dialogs)
        m_dialogs->beep();
    // A switch flipped to ask for the change shows the board's value again.
    ChangeScope scope(this);
    touch(Change::Paper);
    return true;
}

} // namespace tavlo
