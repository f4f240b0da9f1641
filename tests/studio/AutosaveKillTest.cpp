#include "KillBoard.h"

#include "model/BoardFormat.h"
#include "platform/AtomicFile.h"
#include "platform/BoardImageCheck.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <tuple>

namespace tavlo {
namespace {

// A program that keeps editing is killed at random moments; every time, the recovery file
// must hold a whole board that existed at some moment, and nothing else may be left in the
// folder. Each run starts from the previous run's recovery file, so recovery is in the loop.
TEST(AutosaveKill, RecoveryFileSurvivesSigkillAtAnyMoment)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Tavlo"));
    const QString path = QDir(folder).filePath(QStringLiteral("Recovery.tavlo"));
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> bursts(1, 8);
    int writtenRuns = 0;
    std::size_t largest = 0;

    for (int run = 0; run < 24; ++run) {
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
            // Aim into a write: kill the moment anything in the folder is seen changing.
            // A writer that replaced the file in place would be caught half-way here.
            const auto state = [&] {
                const QFileInfo info(path);
                return std::tuple(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                                  info.size(), info.lastModified());
            };
            const auto before = state();
            QElapsedTimer timer;
            timer.start();
            while (state() == before && timer.elapsed() < 4000)
                QThread::usleep(300);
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
                    || name == QLatin1String("Recovery.tavlo.lock");
        });
        if (entries.isEmpty())
            continue;
        ASSERT_EQ(entries, QStringList { QStringLiteral("Recovery.tavlo") }) << "run " << run;

        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        Result<Board> board = decodeBoard(file.readAll(), firstImageFault);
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
}

} // namespace
} // namespace tavlo
