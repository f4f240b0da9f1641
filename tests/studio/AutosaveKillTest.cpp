#include "KillBoard.h"

#include "model/BoardFormat.h"
#include "platform/AtomicFile.h"
#include "platform/BoardImageCheck.h"
#include "studio/RecoveryJournal.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <random>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace tavlo {
namespace {

// Tells the moment a file in a folder is created, written or renamed into it. Read straight
// from the kernel's queue, with no event loop in between, so a kill can land inside the
// write that was seen starting.
class FolderWrites
{
public:
    explicit FolderWrites(const QString &folder) : m_fd(inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        if (m_fd >= 0) {
            m_watch = inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                        IN_CREATE | IN_MODIFY | IN_MOVED_TO);
        }
    }
    ~FolderWrites()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderWrites(const FolderWrites &) = delete;
    FolderWrites &operator=(const FolderWrites &) = delete;

    bool isWatching() const { return m_watch >= 0; }

    // Returns once a file other than `ignored` is written to, or when `timeout` runs out.
    void waitForWrite(const QString &ignored, std::chrono::milliseconds timeout) const
    {
        const QDeadlineTimer deadline(timeout);
        alignas(inotify_event) char buffer[4096];
        while (!deadline.hasExpired()) {
            pollfd ready { m_fd, POLLIN, 0 };
            const int polled = ::poll(&ready, 1, int(deadline.remainingTime()));
            if (polled < 0 && errno != EINTR)
                return;
            const ssize_t length = polled > 0 ? ::read(m_fd, buffer, sizeof buffer) : 0;
            for (ssize_t at = 0; at < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->len == 0 || QFile::decodeName(event->name) != ignored)
                    return;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd;
    int m_watch = -1;
};

// A program that keeps editing is killed at random moments; every time, the recovery file
// with its journal must give back a whole board that existed at some moment, and nothing
// else may be left in the folder. Each run starts from the previous run's recovery file, so
// recovery is in the loop. The boards pass the size from which autosaves go to the journal,
// so most kills land among appends, and some in the checkpoint that starts each run.
TEST(AutosaveKill, RecoveryFileSurvivesSigkillAtAnyMoment)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Tavlo"));
    const QString path = QDir(folder).filePath(QStringLiteral("Recovery.tavlo"));
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> bursts(1, 8);
    int writtenRuns = 0;
    int journalRuns = 0;
    std::size_t largest = 0;
    // Made up front so that it can be watched from the first run on.
    ASSERT_TRUE(QDir().mkpath(folder));

    for (int run = 0; run < 24; ++run) {
        const FolderWrites writes(folder);
        ASSERT_TRUE(writes.isWatching());
        QProcess child;
        child.start(QStringLiteral(AUTOSAVE_CHILD), { path, QString::number(run) });
        ASSERT_TRUE(child.waitForStarted());
        if (run % 2 == 0) {
            // After a random number of the child's bursts of edits, wherever its writer is.
            const int wanted = bursts(random);
            int seen = 0;
            while (seen < wanted && child.waitForReadyRead(30'000))
                seen += int(child.readAllStandardOutput().count('\n'));
        } else {
            // Aim into a write: kill the moment a file in the folder is seen being written.
            // A writer that replaced the file in place would be caught half-way here. The
            // lock file is only opened, never written, but is left out to be sure.
            writes.waitForWrite(QStringLiteral("Recovery.tavlo.lock"), std::chrono::seconds(4));
        }
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished());

        QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot
                                                     | QDir::Hidden | QDir::System);
        // A kill between creating the temporary file and renaming it leaves that file behind;
        // nothing can remove it at that moment, and the next start clears it. The lock file
        // stays by design. The board itself must still be whole.
        entries.removeIf([](const QString &name) {
            return isTemporaryFor(name, QStringLiteral("Recovery.tavlo"))
                    || isTemporaryFor(name, QStringLiteral("Recovery.tavlo.journal"))
                    || name == QLatin1String("Recovery.tavlo.lock");
        });
        if (entries.isEmpty())
            continue;
        if (entries.removeAll(QStringLiteral("Recovery.tavlo.journal")) > 0)
            ++journalRuns;
        ASSERT_EQ(entries, QStringList { QStringLiteral("Recovery.tavlo") }) << "run " << run;

        // A kill inside a long write can leave a record cut short: the board is then the one
        // of the record before, which existed too.
        bool lost = false;
        Result<Board> board = readRecoveryFile(path, &lost, firstImageFault);
        ASSERT_TRUE(board.ok()) << "run " << run << ": " << board.error().message.toStdString();
        const InkList &strokes = board.value().strokes;
        ASSERT_LE(strokes.size(), std::size_t(killBoardMaxStrokes));
        for (std::size_t i = 0; i < strokes.size(); ++i)
            ASSERT_EQ(strokes[i], killInk(int(i))) << "run " << run << ", stroke " << i;
        ++writtenRuns;
        largest = std::max(largest, strokes.size());
    }
    // The loop must have exercised something: several writes and a board that grew.
    EXPECT_GE(writtenRuns, 10);
    EXPECT_GE(largest, 5u);
    EXPECT_GE(journalRuns, 3);
}

} // namespace
} // namespace tavlo
