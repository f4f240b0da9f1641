// The window shows before the recovered board has been read: what is drawn meanwhile goes
// on top of it when it arrives, and a board handed over by a second start waits for it.
#include "canvas/Canvas.h"
#include "interface/MainWindow.h"
#include "interface/OpenQueue.h"
#include "model/BoardFormat.h"
#include "platform/FileLock.h"
#include "studio/Studio.h"
#include "support/FakeDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace tavlo {
namespace {

constexpr int generousMs = 30000;

Ink inkAt(double y)
{
    Ink ink;
    ink.setSamples(SampleVector { { 10, y, 1 }, { 200, y, 1 } });
    return ink;
}

void writeBoard(const QString &path, const Board &board)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(encodeBoard(board).value());
}

class StartupTest : public testing::Test
{
protected:
    QTemporaryDir dir;
    QString recovery = dir.filePath(QStringLiteral("Tavlo/Recovery.tavlo"));
    FakeDialogs dialogs;
    Board recovered = [] {
        Board board = defaultBoard();
        board.strokes = InkList { inkAt(100), inkAt(200), inkAt(300) };
        return board;
    }();

    void SetUp() override { writeBoard(recovery, recovered); }

    std::unique_ptr<Studio> startLater()
    {
        auto studio = std::make_unique<Studio>(recovery, nullptr, Studio::RecoveryLoad::Later);
        studio->setDialogs(&dialogs);
        return studio;
    }
};

void drag(QWidget *canvas)
{
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(300, 300));
    for (int x = 310; x <= 400; x += 10)
        QTest::mouseMove(canvas, QPoint(x, 300 + x % 20));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(400, 300));
}

TEST_F(StartupTest, AStrokeDrawnBeforeTheRecoveredBoardArrivesStaysOnTopOfIt)
{
    std::unique_ptr<Studio> studio = startLater();
    auto window = std::make_unique<MainWindow>(studio.get());
    QSignalSpy painted(window.get(), &MainWindow::firstPainted);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(painted.count() == 1 || painted.wait(generousMs));

    drag(window->canvas());
    ASSERT_EQ(studio->board().strokes.size(), 1u);
    const Ink drawn = *studio->board().strokes.begin();

    studio->recoverInBackground();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !studio->isRecovering(); }, generousMs));
    Board expected = recovered;
    expected.strokes.push_back(drawn);
    EXPECT_EQ(studio->board(), expected);
    EXPECT_EQ(studio->undoHistory().size(), 4u);
    EXPECT_EQ(dialogs.beeps, 0);
    EXPECT_EQ(painted.count(), 1);

    window.reset();
}

// A board handed over by a second start (or named on the command line) while the recovered
// board is read used to be refused with a beep by a busy Open; it now waits and then takes
// Open's path, save question included, since the recovered board has unsaved changes.
TEST_F(StartupTest, ABoardHandedOverMeanwhileOpensAfterTheRecoveredOne)
{
    const QString handed = dir.filePath(QStringLiteral("Handed.tavlo"));
    Board other = defaultBoard();
    other.strokes = InkList { inkAt(50) };
    writeBoard(handed, other);
    dialogs.answers = { 1 }; // Discard

    std::unique_ptr<Studio> studio = startLater();
    OpenQueue queue(studio.get(), nullptr);
    queue.add(handed);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialogs.log.isEmpty());
    EXPECT_FALSE(studio->url());

    studio->recoverInBackground();
    ASSERT_TRUE(QTest::qWaitFor([&] { return studio->url().has_value(); }, generousMs));
    EXPECT_EQ(dialogs.log,
              QStringList { QStringLiteral("question Save this board before continuing?") });
    EXPECT_EQ(studio->url(), handed);
    EXPECT_EQ(studio->board(), other);
    EXPECT_EQ(studio->name(), QStringLiteral("Handed"));
}

} // namespace
} // namespace tavlo
