#include "studio/Studio.h"

#include "model/BoardFormat.h"
#include "model/BoardReader.h"
#include "base/Workers.h"
#include "platform/AtomicFile.h"
#include "platform/BoardImageCheck.h"
#include "platform/DataFolder.h"
#include "platform/Dialogs.h"
#include "platform/FileLock.h"
#include "studio/RecoveryWriter.h"

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>

namespace tavlo {

namespace {

const QString recoveredName = QStringLiteral("Recovered board");
const QString autosaveFailedStatus = QStringLiteral("Autosave failed — use Save");
const QString recoveryUnavailable = QStringLiteral("Recovery unavailable: ");
const QString recoveryInUse =
        QStringLiteral("the recovery file is in use by another tavlo-mark window");

constexpr auto autosaveDelay = std::chrono::milliseconds(400);

} // namespace

// The recovery file read on a helper thread. The thread writes `result` and then posts the
// end of the read to the Studio; the Studio joins it before reading `result`.
struct Studio::RecoveryRead {
    std::atomic<std::size_t> checked { 0 };
    std::atomic<std::size_t> total { 0 };
    std::atomic<bool> abandon { false };
    std::optional<Result<Board>> result;
    QString statusBefore;
    bool busyCursor = false;
};

const std::map<Tool, double> &Studio::defaultWidths()
{
    static const std::map<Tool, double> widths { { Tool::Pen, 4 },
                                                 { Tool::Chisel, 12 },
                                                 { Tool::Highlighter, 28 },
                                                 { Tool::Eraser, 36 } };
    return widths;
}

Studio::Studio(std::optional<QString> recoveryPath, QObject *parent)
    : Studio(std::move(recoveryPath), nullptr, RecoveryLoad::Now, parent)
{
}

Studio::Studio(std::optional<QString> recoveryPath, std::unique_ptr<FileLock> recoveryLock,
               RecoveryLoad load, QObject *parent)
    : QObject(parent),
      m_board(defaultBoard()),
      m_inputStatus(readyStatus()),
      m_name(untitledName()),
      m_toolWidths(defaultWidths()),
      m_recoveryPath(recoveryPath ? *recoveryPath : defaultRecoveryPath()),
      m_recoveryLock(std::move(recoveryLock)),
      m_writer(std::make_unique<RecoveryWriter>())
{
    // Queued to this Studio, so a failure that comes back after it is gone is dropped.
    connect(m_writer.get(), &RecoveryWriter::autosaveFailed, this,
            [this] { setInputStatus(autosaveFailedStatus); }, Qt::QueuedConnection);
    if (!prepareRecovery())
        return;
    if (load == RecoveryLoad::Now)
        installRecovery(readBoardFile(m_recoveryPath, firstImageFault));
    else
        m_recovering = true;
}

Studio::~Studio()
{
    // The reader posts its end to this object: it must be gone before the object is.
    if (m_recoveryRead)
        m_recoveryRead->abandon = true;
    if (m_recoveryReader.joinable())
        m_recoveryReader.join();
    if (m_recoveryRead && m_recoveryRead->busyCursor)
        QGuiApplication::restoreOverrideCursor();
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

Result<QByteArray> Studio::encode(const Board &board)
{
    return encodeBoard(board);
}

bool Studio::prepareRecovery()
{
    const auto fail = [this](const QString &message) {
        m_inputStatus = recoveryUnavailable + message;
        return false;
    };
    const std::filesystem::path file(m_recoveryPath.toStdString());
    std::error_code error;
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), error);
    if (error)
        return fail(QString::fromStdString(error.message()));
    if (!m_recoveryLock)
        m_recoveryLock = std::make_unique<FileLock>(recoveryLockPath(m_recoveryPath));
    // A file system without locks leaves the old behaviour: only a lock someone else holds
    // keeps this Studio's hands off the folder. Their board is theirs to recover, not ours.
    if (m_recoveryLock->isBusy()) {
        m_ownsRecovery = false;
        return fail(recoveryInUse);
    }
    // A crash between writing a temporary and renaming it over the recovery file leaves the
    // temporary behind. Safe to remove only now that nobody else can be writing one.
    removeTemporariesFor(m_recoveryPath);
    return QFileInfo::exists(m_recoveryPath);
}

void Studio::installRecovery(Result<Board> read)
{
    if (!read) {
        m_inputStatus = recoveryUnavailable + read.error().shownText();
        return;
    }
    m_board = std::move(read).value();
    m_strokeSnapshot.reset();
    m_imageSnapshot.reset();
    m_undoHistory.reserve(m_board.strokes.size());
    for (const Ink &ink : m_board.strokes)
        m_undoHistory.push_back(edit::Stroke { ink });
    if (m_board.hasContent()) {
        m_isDirty = true;
        m_name = recoveredName;
    }
}

void Studio::recoverInBackground()
{
    if (!m_recovering || m_recoveryRead)
        return;
    m_recoveryRead = std::make_unique<RecoveryRead>();
    RecoveryRead *job = m_recoveryRead.get();
    job->statusBefore = m_inputStatus;
    m_recoveryReader = tryStartThread([this, job, path = m_recoveryPath] {
        job->result.emplace(readBoardFile(path, firstImageFault, [job](std::size_t checked, std::size_t total) {
            job->total = total;
            job->checked = std::max<std::size_t>(job->checked, checked);
            return !job->abandon;
        }));
        QMetaObject::invokeMethod(this, [this] { finishRecovery(); }, Qt::QueuedConnection);
    });
    if (!m_recoveryReader.joinable()) {
        // No thread to spare: read here, as a start without a window does.
        job->result.emplace(readBoardFile(m_recoveryPath, firstImageFault));
        finishRecovery();
        return;
    }

    const auto showProgress = [this, job] {
        ChangeScope scope(this);
        m_inputStatus = readingStatus(recoveredName, job->checked, job->total);
        touch();
    };
    showProgress();
    m_recoveryProgress = new QTimer(this);
    m_recoveryProgress->setInterval(50);
    connect(m_recoveryProgress, &QTimer::timeout, this, showProgress);
    m_recoveryProgress->start();
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
        job->busyCursor = true;
    }
}

std::optional<Result<Board>> Studio::endRecoveryRead()
{
    if (m_recoveryReader.joinable())
        m_recoveryReader.join();
    const std::unique_ptr<RecoveryRead> job = std::move(m_recoveryRead);
    delete m_recoveryProgress;
    m_recoveryProgress = nullptr;
    if (job->busyCursor)
        QGuiApplication::restoreOverrideCursor();
    m_inputStatus = job->statusBefore;
    return std::move(job->result);
}

void Studio::finishRecovery()
{
    if (!m_recoveryRead)
        return;
    std::optional<Result<Board>> read = endRecoveryRead();
    // Quitting meanwhile with nothing drawn left the recovery file as the user's only copy:
    // it stays unread and untouched, and so does everything written from this Studio from
    // now on.
    if (m_quitting)
        return;
    completeRecovery(std::move(*read));
}

void Studio::completeRecovery(Result<Board> read)
{
    ChangeScope scope(this);
    m_recovering = false;
    InkList drawn = std::exchange(m_board.strokes, InkList());
    installRecovery(std::move(read));
    touch();
    if (CanvasLink *link = canvas()) {
        link->clearSelection();
        link->resizeToBoard();
    }
    if (drawn.empty())
        return;
    for (const Ink &ink : drawn) {
        editStrokes().push_back(ink);
        pushEdit(edit::Stroke { ink });
    }
    changed(true, true);
}

bool Studio::refuseWhileRecovering()
{
    if (!m_recovering)
        return false;
    if (m_dialogs)
        m_dialogs->beep();
    // A switch flipped to ask for the change shows the board's value again.
    ChangeScope scope(this);
    touch();
    return true;
}

// ---- Fields

void Studio::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    ChangeScope scope(this);
    m_color = color;
    touch();
}

void Studio::setSwatch(std::optional<int> swatch)
{
    if (m_swatch == swatch)
        return;
    ChangeScope scope(this);
    m_swatch = swatch;
    touch();
}

void Studio::setWidth(double width)
{
    if (m_width == width)
        return;
    ChangeScope scope(this);
    m_width = width;
    touch();
}

void Studio::setAngle(double angle)
{
    if (m_angle == angle)
        return;
    ChangeScope scope(this);
    m_angle = angle;
    touch();
}

void Studio::setPressure(bool pressure)
{
    if (m_pressure == pressure)
        return;
    ChangeScope scope(this);
    m_pressure = pressure;
    touch();
}

void Studio::setZoom(double zoom)
{
    if (m_zoom == zoom)
        return;
    ChangeScope scope(this);
    m_zoom = zoom;
    touch();
}

void Studio::setInputStatus(const QString &status)
{
    if (m_inputStatus == status)
        return;
    ChangeScope scope(this);
    m_inputStatus = status;
    touch();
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
    touch();
    if (CanvasLink *link = canvas())
        link->refreshCursor();
}

void Studio::stepWidth(int direction)
{
    ChangeScope scope(this);
    const double step = m_width < 10 ? 1 : m_width < 30 ? 2 : 4;
    const double whole = std::round(m_width);
    m_width = std::clamp(whole + direction * step, minWidth, maxWidth);
    touch();
    if (CanvasLink *link = canvas())
        link->refreshCursor();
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

// ---- Edits

void Studio::pushEdit(Edit edit)
{
    m_undoHistory.push_back(std::move(edit));
    m_redoHistory.clear();
    touch();
}

void Studio::releaseSnapshot()
{
    m_writer->cancelPending();
}

void Studio::finish(const Ink &ink)
{
    ChangeScope scope(this);
    if (m_recovering) {
        // Drawn on the stand-in: kept there, without history or autosave, and laid on top
        // of the recovered board when it arrives.
        editStrokes().push_back(ink);
        touch();
        if (CanvasLink *link = canvas())
            link->cacheFinished(ink);
        return;
    }
    releaseSnapshot();
    editStrokes().push_back(ink);
    pushEdit(edit::Stroke { ink });
    if (CanvasLink *link = canvas())
        link->cacheFinished(ink);
    changed(false, true);
}

void Studio::removeImagesWithId(const QUuid &id)
{
    if (editImages())
        std::erase_if(*editImages(), [&](const BoardImage &image) { return image.id == id; });
}

void Studio::setCanvasSize(QSizeF size)
{
    m_board.canvasWidth = size.width();
    m_board.canvasHeight = size.height();
    if (CanvasLink *link = canvas())
        link->resizeToBoard();
}

void Studio::applyUndo(const Edit &edit)
{
    std::visit(
            [this](const auto &e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, edit::Stroke>) {
                    if (!editStrokes().empty())
                        editStrokes().pop_back();
                } else if constexpr (std::is_same_v<E, edit::Clear>) {
                    editStrokes() = e.strokes;
                    editImages() = e.images;
                } else if constexpr (std::is_same_v<E, edit::AddImage>) {
                    removeImagesWithId(e.image.id);
                } else if constexpr (std::is_same_v<E, edit::RemoveImage>) {
                    std::vector<BoardImage> images = m_board.imageList();
                    const std::size_t at = std::min(e.index, images.size());
                    images.insert(images.begin() + std::ptrdiff_t(at), e.image);
                    editImages() = std::move(images);
                } else if constexpr (std::is_same_v<E, edit::MoveImage>) {
                    updateImage(e.id, e.before);
                } else if constexpr (std::is_same_v<E, edit::ResizeCanvas>) {
                    setCanvasSize(e.before);
                } else if constexpr (std::is_same_v<E, edit::Dark>) {
                    m_board.dark = e.before;
                } else if constexpr (std::is_same_v<E, edit::Grid>) {
                    m_board.grid = e.before;
                }
            },
            edit);
}

void Studio::applyRedo(const Edit &edit)
{
    std::visit(
            [this](const auto &e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, edit::Stroke>) {
                    editStrokes().push_back(e.ink);
                } else if constexpr (std::is_same_v<E, edit::Clear>) {
                    editStrokes().clear();
                    editImages() = std::vector<BoardImage>();
                } else if constexpr (std::is_same_v<E, edit::AddImage>) {
                    if (!editImages())
                        editImages().emplace();
                    editImages()->push_back(e.image);
                } else if constexpr (std::is_same_v<E, edit::RemoveImage>) {
                    removeImagesWithId(e.image.id);
                } else if constexpr (std::is_same_v<E, edit::MoveImage>) {
                    updateImage(e.id, e.after);
                } else if constexpr (std::is_same_v<E, edit::ResizeCanvas>) {
                    setCanvasSize(e.after);
                } else if constexpr (std::is_same_v<E, edit::Dark>) {
                    m_board.dark = e.after;
                } else if constexpr (std::is_same_v<E, edit::Grid>) {
                    m_board.grid = e.after;
                }
            },
            edit);
}

void Studio::checkSelection()
{
    CanvasLink *link = canvas();
    if (!link)
        return;
    const std::optional<QUuid> selected = link->selectedImageID();
    if (!selected)
        return;
    const auto &images = m_board.imageList();
    const bool present = std::any_of(images.begin(), images.end(),
                                     [&](const BoardImage &image) { return image.id == *selected; });
    if (!present)
        link->clearSelection();
}

void Studio::undo()
{
    if (refuseWhileRecovering())
        return;
    ChangeScope scope(this);
    commitCanvas();
    if (m_undoHistory.empty())
        return;
    releaseSnapshot();
    Edit entry = std::move(m_undoHistory.back());
    m_undoHistory.pop_back();
    applyUndo(entry);
    checkSelection();
    m_redoHistory.push_back(std::move(entry));
    touch();
    changed(true, true);
}

void Studio::redo()
{
    if (refuseWhileRecovering())
        return;
    ChangeScope scope(this);
    commitCanvas();
    if (m_redoHistory.empty())
        return;
    releaseSnapshot();
    Edit entry = std::move(m_redoHistory.back());
    m_redoHistory.pop_back();
    applyRedo(entry);
    checkSelection();
    m_undoHistory.push_back(std::move(entry));
    touch();
    changed(true, true);
}

void Studio::clearBoard()
{
    if (refuseWhileRecovering())
        return;
    ChangeScope scope(this);
    commitCanvas();
    if (!m_board.hasContent())
        return;
    pushEdit(edit::Clear { m_board.strokes, m_board.imageList() });
    editStrokes().clear();
    editImages() = std::vector<BoardImage>();
    if (CanvasLink *link = canvas())
        link->clearSelection();
    changed(true, true);
}

void Studio::setDark(bool dark)
{
    if (refuseWhileRecovering())
        return;
    ChangeScope scope(this);
    commitCanvas();
    const bool current = m_board.isDark();
    if (current == dark)
        return;
    m_board.dark = dark;
    pushEdit(edit::Dark { current, dark });
    changed(true, true);
}

void Studio::setGrid(bool grid)
{
    if (refuseWhileRecovering())
        return;
    ChangeScope scope(this);
    commitCanvas();
    const bool current = m_board.grid;
    if (current == grid)
        return;
    m_board.grid = grid;
    pushEdit(edit::Grid { current, grid });
    changed(true, true);
}

void Studio::updateImage(const QUuid &id, const QRectF &rect)
{
    if (!editImages())
        return;
    auto &images = *editImages();
    auto it = std::find_if(images.begin(), images.end(),
                           [&](const BoardImage &image) { return image.id == id; });
    if (it == images.end())
        return;
    const QRectF r = rect.normalized();
    it->x = r.x();
    it->y = r.y();
    it->width = r.width();
    it->height = r.height();
    ChangeScope scope(this);
    touch();
}

bool Studio::nudgeImage(const QUuid &id, double dx, double dy)
{
    if (refuseWhileRecovering())
        return false;
    const auto &images = m_board.imageList();
    auto it = std::find_if(images.begin(), images.end(),
                           [&](const BoardImage &image) { return image.id == id; });
    if (it == images.end())
        return false;
    const QRectF before(it->x, it->y, it->width, it->height);
    const QSizeF canvasSize = effectiveCanvasSize(m_board);
    const double x = std::min(std::max(before.x() + dx, 0.0),
                              std::max(canvasSize.width() - before.width(), 0.0));
    const double y = std::min(std::max(before.y() + dy, 0.0),
                              std::max(canvasSize.height() - before.height(), 0.0));
    const QRectF after(x, y, before.width(), before.height());
    // Exact: QRectF's own == is fuzzy and would swallow a tiny but real move.
    if (x == before.x() && y == before.y())
        return false;
    ChangeScope scope(this);
    updateImage(id, after);
    pushEdit(edit::MoveImage { id, before, after });
    changed(false, true);
    return true;
}

void Studio::recordEdit(Edit edit)
{
    if (refuseWhileRecovering())
        return;
    ChangeScope scope(this);
    pushEdit(std::move(edit));
    changed(false, true);
}

void Studio::addImage(const BoardImage &image)
{
    if (refuseWhileRecovering())
        return;
    ChangeScope scope(this);
    if (!editImages())
        editImages().emplace();
    editImages()->push_back(image);
    pushEdit(edit::AddImage { image });
    changed(false, true);
}

bool Studio::removeImage(const QUuid &id)
{
    if (refuseWhileRecovering())
        return false;
    const auto &images = m_board.imageList();
    auto it = std::find_if(images.begin(), images.end(),
                           [&](const BoardImage &image) { return image.id == id; });
    if (it == images.end())
        return false;
    ChangeScope scope(this);
    edit::RemoveImage removed { *it, std::size_t(it - images.begin()) };
    removeImagesWithId(id);
    pushEdit(std::move(removed));
    changed(false, true);
    return true;
}

// ---- Persistence

void Studio::changed(bool invalidate, bool markDirty)
{
    ChangeScope scope(this);
    if (markDirty && !m_isDirty) {
        m_isDirty = true;
        touch();
    }
    if (invalidate) {
        if (CanvasLink *link = canvas())
            link->dropInkCache();
    }
    if (!m_ownsRecovery || m_recovering)
        return;
    // Only what changed since the last snapshot costs anything here: strokes and images are
    // each shared as a whole until an edit of them replaces the shared copy.
    if (!m_strokeSnapshot)
        m_strokeSnapshot = std::make_shared<const InkList>(m_board.strokes);
    if (!m_imageSnapshot)
        m_imageSnapshot = std::make_shared<const std::optional<std::vector<BoardImage>>>(m_board.images);
    Board snapshot;
    snapshot.version = m_board.version;
    snapshot.grid = m_board.grid;
    snapshot.dark = m_board.dark;
    snapshot.canvasWidth = m_board.canvasWidth;
    snapshot.canvasHeight = m_board.canvasHeight;
    m_writer->schedule(std::move(snapshot), m_strokeSnapshot, m_imageSnapshot, m_recoveryPath,
                       autosaveDelay);
}

void Studio::flush()
{
    if (!m_ownsRecovery || m_recovering)
        return;
    m_writer->cancelPending();
    Status status = m_writer->writeNow(m_board, m_recoveryPath);
    if (!status && m_dialogs)
        m_dialogs->errorAlert(status.error().message);
}

void Studio::prepareToQuit()
{
    m_quitting = true; // a board still being opened, exported or copied is abandoned
    commitCanvas();
    if (m_recovering) {
        if (m_board.strokes.empty()) {
            // Nothing drawn on the stand-in: the recovery file already holds everything.
            if (m_recoveryRead)
                m_recoveryRead->abandon = true;
        } else {
            // Strokes drawn while the board was read go to the file together with it, so
            // the read is waited for.
            completeRecovery(m_recoveryRead ? std::move(*endRecoveryRead())
                                            : readBoardFile(m_recoveryPath, firstImageFault));
        }
    }
    flush();
}

// ---- Document commands (DocumentCommands.cpp)

} // namespace tavlo
