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
#include "studio/StudioRecovery.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tavlo {

namespace {

const QString autosaveFailedStatus = QStringLiteral("Autosave failed — use Save");

constexpr auto autosaveDelay = std::chrono::milliseconds(400);

} // namespace

const std::map<Tool, double> &Studio::defaultWidths()
{
    static const std::map<Tool, double> widths {
        { Tool::Pen, 4 }, { Tool::Chisel, 12 }, { Tool::Highlighter, 28 }, { Tool::Eraser, 36 }
    };
    return widths;
}

Studio::Studio(std::optional<QString> recoveryPath, QObject *parent)
    : Studio(std::move(recoveryPath), nullptr, RecoveryLoad::Now, parent)
{ }

Studio::Studio(std::optional<QString> recoveryPath, std::unique_ptr<FileLock> recoveryLock,
               RecoveryLoad load, QObject *parent)
    : QObject(parent), m_board(defaultBoard()), m_inputStatus(readyStatus()),
      m_name(untitledName()), m_toolWidths(defaultWidths()),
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
        m_job = Job::Recovery;
}

Studio::~Studio()
{
    // A job still running is abandoned; its end must not reach a Studio that is going.
    m_running.reset();
    // The writer finishes what is scheduled before its thread ends.
    m_writer.reset();
}

const QString &Studio::readyStatus()
{
    static const QString text = QStringLiteral("Mouse / trackpad · tablet ready");
    return text;
}

const QString &Studio::untitledName()
{
    static const QString name = QStringLiteral("Untitled board");
    return name;
}

// ---- Fields

void Studio::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    ChangeScope scope(this);
    m_color = color;
    touch(Change::Brush);
}

void Studio::setSwatch(std::optional<int> swatch)
{
    if (m_swatch == swatch)
        return;
    ChangeScope scope(this);
    m_swatch = swatch;
    touch(Change::Brush);
}

void Studio::setWidth(double width)
{
    if (m_width == width)
        return;
    ChangeScope scope(this);
    m_width = width;
    touch(Change::Brush);
}

void Studio::setAngle(double angle)
{
    if (m_angle == angle)
        return;
    ChangeScope scope(this);
    m_angle = angle;
    touch(Change::Brush);
}

void Studio::setPressure(bool pressure)
{
    if (m_pressure == pressure)
        return;
    ChangeScope scope(this);
    m_pressure = pressure;
    touch(Change::Brush);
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

// ---- Tools and brush

void Studio::select(Tool tool)
{
    ChangeScope scope(this);
    commitCanvas();
    if (auto it = m_toolWidths.find(m_tool); it != m_toolWidths.end())
        it->second = m_width;
    m_tool = tool;
    if (auto it = m_toolWidths.find(tool); it != m_toolWidths.end())
        m_width = it->second;
    touch(Change::Tool | Change::Brush);
}

void Studio::stepWidth(int direction)
{
    ChangeScope scope(this);
    const double step = m_width < 10 ? 1 : m_width < 30 ? 2 : 4;
    const double whole = std::round(m_width);
    m_width = std::clamp(whole + direction * step, minWidth, maxWidth);
    touch(Change::Brush);
}

void Studio::zoomIn()
{
    setZoom(clampZoom(m_zoom * 1.25));
}

void Studio::zoomOut()
{
    setZoom(clampZoom(m_zoom / 1.25));
}

namespace {

bool isBlackInk(double r, double g, double b)
{
    const auto near = [](double value, double target, double tolerance) {
        return std::abs(value - target) <= tolerance;
    };
    return (near(r, 0, 1e-5) && near(g, 0, 1e-5) && near(b, 0, 1e-5))
            || (near(r, 0.12, 0.002) && near(g, 0.16, 0.002) && near(b, 0.23, 0.002));
}

} // namespace

QColor Studio::displayedColor(const QColor &color) const
{
    QColor rgb = color.isValid() ? color.toRgb() : QColor(0, 0, 0);
    if (!rgb.isValid())
        rgb = QColor(0, 0, 0);
    if (m_board.isDark() && isBlackInk(rgb.redF(), rgb.greenF(), rgb.blueF())) {
        QColor white = QColor(255, 255, 255);
        white.setAlphaF(rgb.alphaF());
        return white;
    }
    return color.isValid() ? color : QColor(0, 0, 0);
}

// ---- Observation

void Studio::touchContent(const QRectF &area)
{
    m_touched |= Change::Content;
    if (area.isNull())
        m_contentAnywhere = true;
    else
        m_contentArea |= area;
}

void Studio::emitChanged()
{
    const Changes parts = std::exchange(m_touched, Changes());
    const QRectF area = m_contentAnywhere ? QRectF() : m_contentArea;
    m_contentArea = QRectF();
    m_contentAnywhere = false;
    Q_EMIT changed(parts, area);
}

// ---- Persistence

void Studio::noteEdit(bool invalidate, bool markDirty)
{
    ChangeScope scope(this);
    if (markDirty)
        ++m_editCount;
    if (markDirty && !m_isDirty) {
        m_isDirty = true;
        touch(Change::Document);
    }
    if (invalidate)
        touch(Change::Ink);
    if (!m_ownsRecovery || isRecovering())
        return;
    // Only what changed since the last snapshot costs anything here: strokes and images are
    // each shared as a whole until an edit of them replaces the shared copy.
    if (!m_strokeSnapshot)
        m_strokeSnapshot = std::make_shared<const InkList>(m_board.strokes);
    if (!m_imageSnapshot)
        m_imageSnapshot =
                std::make_shared<const std::optional<std::vector<BoardImage>>>(m_board.images);
    Board snapshot;
    snapshot.version = m_board.version;
    snapshot.grid = m_board.grid;
    snapshot.dark = m_board.dark;
    snapshot.canvasWidth = m_board.canvasWidth;
    snapshot.canvasHeight = m_board.canvasHeight;
    m_writer->schedule(std::move(snapshot), m_strokeSnapshot, m_imageSnapshot, m_recoveryPath,
                       autosaveDelay);
}

Status Studio::flush()
{
    if (!m_ownsRecovery || isRecovering())
        return Ok {};
    m_writer->cancelPending();
    return m_writer->writeNow(m_board, m_recoveryPath);
}

bool Studio::prepareToQuit(Quitter quitter)
{
    // The end of a job still running is dropped from now on: a board still being opened,
    // exported or copied is abandoned, and a save in progress finishes on its own.
    m_quitting = true;
    commitCanvas();
    if (isRecovering() && !m_board.strokes.empty()) {
        // Strokes drawn while the board was read go to the file together with it, so the
        // read is waited for.
        std::optional<Result<Board>> read;
        bool lost = false;
        if (m_running && m_recoveryRead) {
            m_running->waitForWork();
            read = std::move(m_recoveryRead->result);
            lost = m_recoveryRead->lastChangesLost;
        }
        endJob();
        if (!read)
            read = readRecovery(&lost);
        completeRecovery(std::move(*read), lost);
    } else if (m_running && m_job != Job::Save) {
        m_running->requestStop();
    }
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
            if (saveBeforeQuit())
                return true;
        }
        m_quitting = false;
        return false;
    }
    const Result<QString> kept = fallback.keep(m_board);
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

void Studio::setJob(Job kind)
{
    if (m_job == kind)
        return;
    ChangeScope scope(this);
    m_job = kind;
    touch(Change::Job);
}

void Studio::showJobStatus(const QString &text)
{
    // Anything else said meanwhile (an autosave failure, a save) stays until the job ends.
    if (m_inputStatus != m_jobStatus || m_inputStatus == text)
        return;
    ChangeScope scope(this);
    m_inputStatus = m_jobStatus = text;
    touch(Change::StatusLine);
}

void Studio::runJob(Job kind, const std::function<void(std::stop_token)> &work,
                    std::function<void()> done, std::function<QString()> status)
{
    ChangeScope scope(this);
    m_statusBeforeJob = m_jobStatus = m_inputStatus;
    setJob(kind);
    std::function<void()> progress;
    if (status)
        progress = [this, status] { showJobStatus(status()); };
    m_running = BackgroundJob::start(
            work,
            [this, done] {
                // After a quit the job's outcome is dropped, and the state it ran in stays.
                if (m_quitting)
                    return;
                // The job's end and its outcome are one change.
                ChangeScope ending(this);
                endJob();
                done();
            },
            std::move(progress));
    if (m_running)
        return;
    // No event loop to come back to or no thread to spare: the work is done here.
    work(std::stop_token());
    endJob();
    done();
}

void Studio::endJob()
{
    ChangeScope scope(this);
    m_running.reset();
    if (m_inputStatus == m_jobStatus && m_inputStatus != m_statusBeforeJob) {
        m_inputStatus = m_statusBeforeJob;
        touch(Change::StatusLine);
    }
    m_jobStatus.clear();
    m_statusBeforeJob.clear();
    setJob(Job::None);
}

} // namespace tavlo
