#include "studio/Studio.h"

#include "model/BoardFormat.h"
#include "model/BoardReader.h"
#include "model/ShownText.h"
#include "platform/AtomicFile.h"
#include "platform/BoardImageCheck.h"
#include "platform/DataFolder.h"
#include "platform/Dialogs.h"
#include "studio/BackgroundJob.h"
#include "studio/CanvasSize.h"
#include "studio/RecoveryWriter.h"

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

Status Studio::writeBoardFile(const QString &path, const Board &board) const
{
    return RecoveryWriter::write(board, path);
}

bool Studio::save(bool asCopy)
{
    if (refuseWhileRecovering())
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
    const Status written = writeBoardFile(*target, m_board);
    if (!written) {
        if (m_dialogs)
            m_dialogs->errorAlert(written.error().message);
        return false;
    }
    removeTemporariesFor(*target, leftoverAge);
    m_url = *target;
    m_name = displayName(*target);
    m_isDirty = false;
    m_inputStatus = QStringLiteral("Board saved");
    if (!written.value().warning.isEmpty())
        m_inputStatus += QStringLiteral(" · ") + written.value().warning;
    touch(Change::Document | Change::StatusLine);
    return true;
}

bool Studio::confirmReplace()
{
    if (!m_isDirty)
        return true;
    if (!m_dialogs)
        return false;
    const int answer = m_dialogs->question(
            QStringLiteral("Save this board before continuing?"),
            QStringLiteral("Your latest changes have not been saved to a named .tavlo file."),
            { QStringLiteral("Save"), QStringLiteral("Discard"), QStringLiteral("Cancel") });
    switch (answer) {
    case 0:
        return save(false);
    case 1:
        return true;
    default:
        return false;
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
    if (refuseWhileRecovering())
        return;
    ChangeScope scope(this);
    commitCanvas();
    if (!confirmReplace())
        return;
    m_zoom = 1.0;
    touch(Change::Zoom);
    replaceBoard(defaultBoard(), std::nullopt);
    noteEdit(true, false);
}

void Studio::open()
{
    if (refuseWhileRecovering())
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
    if (refuseWhileRecovering())
        return;
    if (m_opening) {
        if (m_dialogs)
            m_dialogs->beep();
        return;
    }
    {
        ChangeScope scope(this);
        commitCanvas();
    }
    // Size and content are checked before the save question: a board that cannot be
    // opened must not cost the user a save. The reading shows its progress as changes of
    // its own, so the operation's one change comes after it.
    std::optional<Result<Board>> reading = readWhileResponsive(path);
    if (!reading)
        return;
    ChangeScope scope(this);
    Result<Board> &read = *reading;
    if (!read) {
        if (m_dialogs)
            m_dialogs->errorAlert(openFailure(read.error(), path));
        return;
    }
    if (!confirmReplace())
        return;
    replaceBoard(std::move(read).value(), path);
    removeTemporariesFor(path, leftoverAge);
    noteEdit(true, false);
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

std::optional<Result<Board>> Studio::readWhileResponsive(const QString &path)
{
    std::atomic<std::size_t> checked { 0 };
    std::atomic<std::size_t> total { 0 };
    std::optional<Result<Board>> result;
    const QString previousStatus = m_inputStatus;
    const QString name = escapedForDisplay(displayName(path));
    m_opening = true;
    BackgroundJob job(
            [&](std::stop_token stop) {
                result.emplace(readBoardFile(path, firstImageFault,
                                             [&](std::size_t done, std::size_t all) {
                                                 total = all;
                                                 checked = std::max<std::size_t>(checked, done);
                                                 return !stop.stop_requested();
                                             }));
            },
            [&] {
                ChangeScope scope(this);
                m_inputStatus = readingStatus(name, checked, total);
                touch(Change::StatusLine);
            });
    if (!job.isRunning()) {
        m_opening = false;
        return readBoardFile(path, firstImageFault); // no thread to spare: read here, as before
    }
    job.waitUnless([this] { return m_quitting; });
    job.requestStop();
    job.finish(); // quick once stopped: an image in progress at most
    m_opening = false;
    {
        ChangeScope scope(this);
        m_inputStatus = previousStatus;
        touch(Change::StatusLine);
    }
    if (m_quitting)
        return std::nullopt;
    return result;
}

void Studio::chooseCanvasSize()
{
    if (refuseWhileRecovering())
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
