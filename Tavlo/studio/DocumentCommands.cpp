#include "studio/Studio.h"

#include "model/BoardFormat.h"
#include "model/BoardReader.h"
#include "model/ShownText.h"
#include "platform/AtomicFile.h"
#include "platform/BoardImageCheck.h"
#include "platform/DataFolder.h"
#include "platform/Dialogs.h"
#include "studio/BackgroundJob.h"
#include "studio/BoardWriter.h"
#include "studio/CanvasSize.h"
#include "studio/StudioRecovery.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <atomic>

namespace tavlo {

namespace {

// What a crash in a save left beside a board goes when the board is next saved or opened;
// a younger one may be another editor's save in progress.
constexpr std::chrono::seconds leftoverAge(60);

QString displayName(const QString &path)
{
    return QFileInfo(path).completeBaseName();
}

// The error as the reader words it, board messages first, then the file it is about: a
// person who opened it from a list or a file manager may not know which one it was.
QString openFailure(const Error &error, const QString &path)
{
    return QStringLiteral("%1\n\nFile: %2")
            .arg(error.shownText(), escapedForDisplay(QDir::toNativeSeparators(path)));
}

} // namespace

QString Studio::panelFolder() const
{
    if (m_url)
        return QFileInfo(*m_url).absolutePath();
    if (!m_lastFolder.isEmpty())
        return m_lastFolder;
    return documentsFolder();
}

void Studio::noteFolder(const QString &path)
{
    m_lastFolder = QFileInfo(path).absolutePath();
}

bool Studio::save(bool asCopy)
{
    return startSave(asCopy, Job::Save, {});
}

bool Studio::saveBeforeQuit()
{
    ChangeScope scope(this);
    const std::optional<QString> target =
            m_dialogs ? m_dialogs->saveFile(panelFolder(), m_name, FileTypes::board) : std::nullopt;
    if (!target || target->isEmpty())
        return false;
    noteFolder(*target);
    const Status written = BoardWriter::write(m_board, *target);
    if (!written) {
        m_dialogs->errorAlert(written.error().message);
        return false;
    }
    removeTemporariesFor(*target, leftoverAge);
    m_url = *target;
    m_name = displayName(*target);
    m_isDirty = false;
    m_inputStatus = QStringLiteral("Board saved");
    touch(Change::Document | Change::StatusLine);
    return true;
}

bool Studio::startSave(bool asCopy, Job kind, std::function<void()> then)
{
    if (refuse(Input::Document))
        return false;
    ChangeScope scope(this);
    commitCanvas();
    std::optional<QString> target = m_url;
    if (!target || asCopy) {
        target = m_dialogs ? m_dialogs->saveFile(panelFolder(), m_name, FileTypes::board)
                           : std::nullopt;
        if (!target || target->isEmpty())
            return false;
        noteFolder(*target);
    }
    const auto written = std::make_shared<Status>(Ok {});
    const std::uint64_t editsBefore = m_editCount;
    runJob(
            kind,
            [written, path = *target, board = m_board](std::stop_token) {
                // Stopping halfway would leave the old file: a save always finishes.
                *written = BoardWriter::write(board, path);
            },
            [this, written, editsBefore, path = *target, then = std::move(then)] {
                ChangeScope ending(this);
                if (!*written) {
                    if (m_dialogs)
                        m_dialogs->errorAlert(written->error().message);
                    return;
                }
                removeTemporariesFor(path, leftoverAge);
                m_url = path;
                m_name = displayName(path);
                // An edit made while the file was written is not in it.
                m_isDirty = m_editCount != editsBefore;
                m_inputStatus = QStringLiteral("Board saved");
                if (!written->value().warning.isEmpty())
                    m_inputStatus += QStringLiteral(" · ") + written->value().warning;
                touch(Change::Document | Change::StatusLine);
                if (then)
                    then();
            });
    return true;
}

void Studio::confirmReplace(std::function<void()> replace)
{
    if (!m_isDirty) {
        replace();
        return;
    }
    if (!m_dialogs)
        return;
    const int answer = m_dialogs->question(
            QStringLiteral("Save this board before continuing?"),
            QStringLiteral("Your latest changes have not been saved to a named .tavlo file."),
            { QStringLiteral("Save"), QStringLiteral("Discard"), QStringLiteral("Cancel") });
    switch (answer) {
    case 0:
        // The board is about to be replaced: while it is written, nothing drawn on it could
        // be kept.
        startSave(false, Job::Open, std::move(replace));
        return;
    case 1:
        replace();
        return;
    default:
        return;
    }
}

void Studio::replaceBoard(Board board, std::optional<QString> url)
{
    m_board = std::move(board);
    m_strokeSnapshot.reset();
    m_imageSnapshot.reset();
    m_undoHistory.clear();
    m_redoHistory.clear();
    m_url = std::move(url);
    if (m_url)
        noteFolder(*m_url);
    m_name = m_url ? displayName(*m_url) : untitledName();
    m_isDirty = false;
    touch(wholeBoard());
    if (CanvasLink *link = canvas())
        link->clearSelection();
    m_writer->checkpointNext();
}

void Studio::newBoard()
{
    if (refuse(Input::Document))
        return;
    ChangeScope scope(this);
    commitCanvas();
    confirmReplace([this] {
        ChangeScope inner(this);
        m_zoom = 1.0;
        touch(Change::Zoom);
        replaceBoard(defaultBoard(), std::nullopt);
        noteEdit(true, false);
    });
}

void Studio::open()
{
    if (refuse(Input::Document))
        return;
    {
        ChangeScope scope(this);
        commitCanvas();
    }
    if (!m_dialogs)
        return;
    const std::optional<QString> path =
            m_dialogs->openPanel(panelFolder(), FileTypes::board.nameFilter());
    if (!path || path->isEmpty())
        return;
    noteFolder(*path);
    openFile(*path);
}

void Studio::openFile(const QString &path)
{
    if (refuse(Input::Document))
        return;
    ChangeScope scope(this);
    // Committed now, on the board it was drawn on; until the read ends the board shown takes
    // no further stroke.
    commitCanvas();
    // Size and content are checked before the save question: a board that cannot be
    // opened must not cost the user a save.
    const auto progress = std::make_shared<RecoveryRead>();
    const QString name = escapedForDisplay(displayName(path));
    runJob(
            Job::Open,
            [progress, path](std::stop_token stop) {
                progress->result.emplace(readBoardFile(
                        path, firstImageFault,
                        [&progress, &stop](std::size_t done, std::size_t all) {
                            progress->total = all;
                            progress->checked = std::max<std::size_t>(progress->checked, done);
                            return !stop.stop_requested();
                        }));
            },
            [this, progress, path] { finishOpen(path, std::move(*progress->result)); },
            [progress, name] { return readingStatus(name, progress->checked, progress->total); });
}

void Studio::finishOpen(const QString &path, Result<Board> read)
{
    ChangeScope scope(this);
    if (!read) {
        if (m_dialogs)
            m_dialogs->errorAlert(openFailure(read.error(), path));
        return;
    }
    commitCanvas();
    confirmReplace([this, board = std::move(read).value(), path]() mutable {
        ChangeScope inner(this);
        replaceBoard(std::move(board), path);
        removeTemporariesFor(path, leftoverAge);
        noteEdit(true, false);
    });
}

QString Studio::readingStatus(const QString &name, std::size_t checked, std::size_t total)
{
    const QString opening = QStringLiteral("Opening %1…").arg(name);
    if (total == 0)
        return opening;
    // One arg() call: a name holding "%2" must not take the count.
    return QStringLiteral("%1 %2 of %3 images checked")
            .arg(opening, QString::number(checked), QString::number(total));
}

void Studio::chooseCanvasSize()
{
    if (refuse(Input::BoardEdit))
        return;
    ChangeScope scope(this);
    commitCanvas();
    if (!m_dialogs)
        return;
    const QSizeF old = effectiveCanvasSize(m_board);
    const std::optional<std::pair<QString, QString>> answer = m_dialogs->canvasSize(
            QStringLiteral("Canvas size"),
            QStringLiteral("Choose a width and height from 512 to 8192 pixels. Content outside a "
                           "smaller canvas stays saved but will be hidden."),
            canvasSideText(old.width()), canvasSideText(old.height()));
    if (!answer)
        return;
    const std::optional<double> width = readCanvasSide(answer->first);
    if (!width)
        return;
    const std::optional<double> height = readCanvasSide(answer->second);
    if (!height)
        return;
    const QSizeF size(*width, *height);
    // Exactly: QSizeF's == would call a stored 2048.0000001 unchanged and keep it.
    if (size.width() == old.width() && size.height() == old.height())
        return;
    setCanvasSize(size);
    pushEdit(edit::ResizeCanvas { old, size });
    noteEdit(true, true);
}

} // namespace tavlo
