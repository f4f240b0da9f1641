#pragma once

#include "base/Error.h"
#include "ink/ExportFormat.h"
#include "model/Board.h"
#include "studio/JobRule.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace tavlo {

class BackgroundJob;
class Studio;

// The commands that read, write or render the board as a whole: New Board, Open, Save, Save
// As, Export, Copy and the read of the recovery file after start. Each long one is a job: its
// work goes to a helper thread, the event loop turns on, and it ends in a continuation on the
// main thread; one job runs at a time. Part of the Studio, which it acts on: what a command
// changes is reported through the Studio's change log, so the Studio's changed() still says
// each command's outcome once.
class DocumentCommands
{
public:
    explicit DocumentCommands(Studio &studio);
    ~DocumentCommands();
    DocumentCommands(const DocumentCommands &) = delete;
    DocumentCommands &operator=(const DocumentCommands &) = delete;

    // The long command running, if any.
    Job job() const { return m_job; }
    // The folder a save or open panel starts in: the board's own, else the last folder a
    // board or an export went to or came from in this run, else the documents folder.
    QString panelFolder() const;

    bool save(bool asCopy);
    void confirmReplace(std::function<void()> replace);
    void newBoard();
    void open();
    void openFile(const QString &path);
    void exportAs(ExportFormat format);
    void copyImage();

    // The recovery file is to be read by recoverInBackground(): until its board is installed
    // the Studio counts as recovering.
    void expectRecovery() { m_job = Job::Recovery; }
    void recoverInBackground();

    // The quit has begun: the end of a job still running is dropped from now on. A read of
    // the recovery file is finished here when strokes drawn meanwhile must go with it.
    void quit();
    // The quit was called off: jobs end as usual again.
    void stayOpen() { m_quitting = false; }
    // Save As at quit, written before this returns: the process ends right after it, and a
    // failure must be seen while the board is still here. True when written.
    bool saveBeforeQuit();
    // Drops a job still running without its end: the Studio is going.
    void abandon();

private:
    struct BoardRead;

    // Starts `work` as the job `kind`; `done` runs on the main thread once it returned,
    // unless the application quits first. `status`, when given, is the status line meanwhile.
    void runJob(Job kind, const std::function<void(std::stop_token)> &work,
                std::function<void()> done, std::function<QString()> status = {});
    // `work` as the job `kind`, told to stop rendering (RenderStop.h) when the application
    // quits, with `busy` in the status line; `done` once it ended on its own.
    void renderJob(Job kind, const QString &busy, std::function<void()> work,
                   std::function<void()> done);
    void setJob(Job kind);
    // The job's own status text, unless another operation has said something since.
    void showJobStatus(const QString &text);
    void endJob();
    bool startSave(bool asCopy, Job kind, std::function<void()> then);
    void finishOpen(const QString &path, Result<Board> read);
    void replaceBoard(Board board, std::optional<QString> url);
    // Remembers the folder of a file a panel chose or a board came from, for panelFolder().
    void noteFolder(const QString &path);
    // The status line while a board is read: "Opening NAME…", then the images checked.
    static QString readingStatus(const QString &name, std::size_t checked, std::size_t total);

    Studio &m_studio;
    Job m_job = Job::None;
    std::unique_ptr<BackgroundJob> m_running;
    QString m_statusBeforeJob;
    QString m_jobStatus;
    std::shared_ptr<BoardRead> m_recoveryRead;
    bool m_quitting = false;
    QString m_lastFolder;
};

} // namespace tavlo
