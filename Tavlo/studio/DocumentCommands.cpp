#include "studio/DocumentCommands.h"

#include "model/BoardReader.h"
#include "model/ShownText.h"
#include "platform/AtomicFile.h"
#include "platform/BoardImageCheck.h"
#include "platform/DataFolder.h"
#include "platform/Dialogs.h"
#include "studio/BackgroundJob.h"
#include "studio/BoardWriter.h"
#include "studio/RecoveryJournal.h"
#include "studio/Studio.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <atomic>

namespace tavlo {

namespace {

// What a crash in a save left beside a board goes when the board is next saved or opened;
// a younger one may be another editor's save in progress.
constexpr std::chrono::seconds leftoverAge(60);

// The error as the reader words it, board messages first, then the file it is about: a
// person who opened it from a list or a file manager may not know which one it was.
QString openFailure(const Error &error, const QString &path)
{
    return QStringLiteral("%1\n\nFile: %2")
            .arg(error.shownText(), escapedForDisplay(QDir::toNativeSeparators(path)));
}

} // namespace

// A board file read on a helper thread: the helper writes `result` and the counts, the main
// thread reads `result` once the work has returned.
struct DocumentCommands::BoardRead {
    std::atomic<std::size_t> checked { 0 };
    std::atomic<std::size_t> total { 0 };
    std::optional<Result<Board>> result;
    bool lastChangesLost = false;
};

DocumentCommands::DocumentCommands(Studio &studio) : m_studio(studio) { }

DocumentCommands::~DocumentCommands() = default;

void DocumentCommands::abandon()
{
    m_running.reset();
}

QString DocumentCommands::panelFolder() const
{
    if (const std::optional<QString> &url = m_studio.m_document.url())
        return QFileInfo(*url).absolutePath();
    if (!m_lastFolder.isEmpty())
        return m_lastFolder;
    return documentsFolder();
}

void DocumentCommands::noteFolder(const QString &path)
{
    m_lastFolder = QFileInfo(path).absolutePath();
}

// ---- Jobs

void DocumentCommands::setJob(Job kind)
{
    if (m_job == kind)
        return;
    Studio::ChangeScope scope(&m_studio);
    m_job = kind;
    m_studio.touch(Studio::Change::Job);
}

void DocumentCommands::showJobStatus(const QString &text)
{
    // Anything else said meanwhile (an autosave failure, a save) stays until the job ends.
    QString &status = m_studio.m_inputStatus;
    if (status != m_jobStatus || status == text)
        return;
    Studio::ChangeScope scope(&m_studio);
    status = m_jobStatus = text;
    m_studio.touch(Studio::Change::StatusLine);
}

void DocumentCommands::runJob(Job kind, const std::function<void(std::stop_token)> &work,
                              std::function<void()> done, std::function<QString()> status)
{
    Studio::ChangeScope scope(&m_studio);
    m_statusBeforeJob = m_jobStatus = m_studio.m_inputStatus;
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
                Studio::ChangeScope ending(&m_studio);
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

void DocumentCommands::endJob()
{
    Studio::ChangeScope scope(&m_studio);
    m_running.reset();
    QString &status = m_studio.m_inputStatus;
    if (status == m_jobStatus && status != m_statusBeforeJob) {
        status = m_statusBeforeJob;
        m_studio.touch(Studio::Change::StatusLine);
    }
    m_jobStatus.clear();
    m_statusBeforeJob.clear();
    setJob(Job::None);
}

void DocumentCommands::quit()
{
    m_quitting = true;
    if (m_job == Job::Recovery && !m_studio.board().strokes.empty()) {
        // Strokes drawn while the board was read go to the file together with it, so the
        // read is waited for.
        std::optional<Result<Board>> read;
        bool lost = false;
        if (m_running && m_recoveryRead) {
            m_running->waitForWork();
            read = std::move(m_recoveryRead->result);
            lost = m_recoveryRead->lastChangesLost;
        }
        m_recoveryRead.reset();
        endJob();
        if (!read)
            read = m_studio.readRecovery(&lost);
        m_studio.completeRecovery(std::move(*read), lost);
    } else if (m_running && m_job != Job::Save) {
        m_running->requestStop();
    }
}

// ---- Save

bool DocumentCommands::save(bool asCopy)
{
    return startSave(asCopy, Job::Save, {});
}

bool DocumentCommands::saveBeforeQuit()
{
    Studio::ChangeScope scope(&m_studio);
    Dialogs *dialogs = m_studio.m_dialogs;
    const std::optional<QString> target = dialogs
            ? dialogs->saveFile(panelFolder(), m_studio.name(), FileTypes::board)
            : std::nullopt;
    if (!target || target->isEmpty())
        return false;
    noteFolder(*target);
    const Status written = BoardWriter::write(m_studio.board(), *target);
    if (!written) {
        dialogs->errorAlert(written.error().message);
        return false;
    }
    removeTemporariesFor(*target, leftoverAge);
    m_studio.m_document.saved(*target, false);
    m_studio.m_inputStatus = QStringLiteral("Board saved");
    m_studio.touch(Studio::Change::StatusLine);
    return true;
}

bool DocumentCommands::startSave(bool asCopy, Job kind, std::function<void()> then)
{
    if (m_studio.refuse(Input::Document))
        return false;
    Studio::ChangeScope scope(&m_studio);
    m_studio.commitCanvas();
    Dialogs *dialogs = m_studio.m_dialogs;
    std::optional<QString> target = m_studio.url();
    if (!target || asCopy) {
        target = dialogs ? dialogs->saveFile(panelFolder(), m_studio.name(), FileTypes::board)
                         : std::nullopt;
        if (!target || target->isEmpty())
            return false;
        noteFolder(*target);
    }
    const auto written = std::make_shared<Status>(Ok {});
    const std::uint64_t editsBefore = m_studio.m_document.editCount();
    runJob(
            kind,
            [written, path = *target, board = m_studio.board()](std::stop_token) {
                // Stopping halfway would leave the old file: a save always finishes.
                *written = BoardWriter::write(board, path);
            },
            [this, written, editsBefore, path = *target, then = std::move(then)] {
                Studio::ChangeScope ending(&m_studio);
                if (!*written) {
                    if (Dialogs *alerts = m_studio.m_dialogs)
                        alerts->errorAlert(written->error().message);
                    return;
                }
                removeTemporariesFor(path, leftoverAge);
                // An edit made while the file was written is not in it.
                m_studio.m_document.saved(path, m_studio.m_document.editCount() != editsBefore);
                QString status = QStringLiteral("Board saved");
                if (!written->value().warning.isEmpty())
                    status += QStringLiteral(" · ") + written->value().warning;
                m_studio.m_inputStatus = status;
                m_studio.touch(Studio::Change::StatusLine);
                if (then)
                    then();
            });
    return true;
}

// ---- Replacing the board

void DocumentCommands::confirmReplace(std::function<void()> replace)
{
    if (!m_studio.isDirty()) {
        replace();
        return;
    }
    Dialogs *dialogs = m_studio.m_dialogs;
    if (!dialogs)
        return;
    const int answer = dialogs->question(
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

void DocumentCommands::replaceBoard(Board board, std::optional<QString> url)
{
    if (url)
        noteFolder(*url);
    m_studio.m_document.replace(std::move(board), std::move(url));
    m_studio.clearSelection();
    m_studio.m_writer->checkpointNext();
}

void DocumentCommands::newBoard()
{
    if (m_studio.refuse(Input::Document))
        return;
    Studio::ChangeScope scope(&m_studio);
    m_studio.commitCanvas();
    confirmReplace([this] {
        Studio::ChangeScope inner(&m_studio);
        m_studio.m_zoom = 1.0;
        m_studio.touch(Studio::Change::Zoom);
        replaceBoard(defaultBoard(), std::nullopt);
        m_studio.noteEdit(true, false);
    });
}

// ---- Open

void DocumentCommands::open()
{
    if (m_studio.refuse(Input::Document))
        return;
    {
        Studio::ChangeScope scope(&m_studio);
        m_studio.commitCanvas();
    }
    Dialogs *dialogs = m_studio.m_dialogs;
    if (!dialogs)
        return;
    const std::optional<QString> path =
            dialogs->openPanel(panelFolder(), FileTypes::board.nameFilter());
    if (!path || path->isEmpty())
        return;
    noteFolder(*path);
    openFile(*path);
}

void DocumentCommands::openFile(const QString &path)
{
    if (m_studio.refuse(Input::Document))
        return;
    Studio::ChangeScope scope(&m_studio);
    // Committed now, on the board it was drawn on; until the read ends the board shown takes
    // no further stroke.
    m_studio.commitCanvas();
    // Size and content are checked before the save question: a board that cannot be
    // opened must not cost the user a save.
    const auto progress = std::make_shared<BoardRead>();
    const QString name = escapedForDisplay(BoardDocument::nameOf(path));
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

void DocumentCommands::finishOpen(const QString &path, Result<Board> read)
{
    Studio::ChangeScope scope(&m_studio);
    if (!read) {
        if (Dialogs *dialogs = m_studio.m_dialogs)
            dialogs->errorAlert(openFailure(read.error(), path));
        return;
    }
    m_studio.commitCanvas();
    confirmReplace([this, board = std::move(read).value(), path]() mutable {
        Studio::ChangeScope inner(&m_studio);
        replaceBoard(std::move(board), path);
        removeTemporariesFor(path, leftoverAge);
        m_studio.noteEdit(true, false);
    });
}

QString DocumentCommands::readingStatus(const QString &name, std::size_t checked, std::size_t total)
{
    const QString opening = QStringLiteral("Opening %1…").arg(name);
    if (total == 0)
        return opening;
    // One arg() call: a name holding "%2" must not take the count.
    return QStringLiteral("%1 %2 of %3 images checked")
            .arg(opening, QString::number(checked), QString::number(total));
}

// ---- The recovery read

void DocumentCommands::recoverInBackground()
{
    if (m_job != Job::Recovery || m_recoveryRead)
        return;
    m_recoveryRead = std::make_shared<BoardRead>();
    const std::shared_ptr<BoardRead> read = m_recoveryRead;
    // Recovery is already the job; runJob() starts its work.
    m_job = Job::None;
    runJob(
            Job::Recovery,
            [read, path = m_studio.m_recoverySource](std::stop_token stop) {
                read->result.emplace(readRecoveryFile(
                        path, &read->lastChangesLost, firstImageFault,
                        [&read, &stop](std::size_t checked, std::size_t total) {
                            read->total = total;
                            read->checked = std::max<std::size_t>(read->checked, checked);
                            return !stop.stop_requested();
                        }));
            },
            [this, read] {
                m_recoveryRead.reset();
                m_studio.completeRecovery(std::move(*read->result), read->lastChangesLost);
            },
            [read] {
                return readingStatus(BoardDocument::recoveredName(), read->checked, read->total);
            });
}

} // namespace tavlo
