#include "DocumentFixture.h"

#include <QFileInfo>
#include <QTimer>

namespace tavlo {
namespace {

TEST_F(DocumentTest, SaveAsksForAFileOnceThenWritesThere)
{
    scribble();
    dialogs.savePanels.push_back(path("Sketch.tavlo"));
    ASSERT_TRUE(studio->save(false));
    settle();
    EXPECT_EQ(dialogs.log,
              QStringList { QStringLiteral("savePanel Untitled board.tavlo|") + boardFilter });
    EXPECT_EQ(studio->name(), QStringLiteral("Sketch"));
    EXPECT_EQ(studio->url(), path("Sketch.tavlo"));
    EXPECT_FALSE(studio->isDirty());
    EXPECT_EQ(studio->inputStatus(), QStringLiteral("Board saved"));
    EXPECT_EQ(readBoard(path("Sketch.tavlo")), studio->board());

    scribble(2);
    ASSERT_TRUE(studio->save(false));
    settle();
    EXPECT_EQ(dialogs.log.size(), 1); // no second panel
    EXPECT_EQ(readBoard(path("Sketch.tavlo"))->strokes.size(), 2u);
}

TEST_F(DocumentTest, SaveAsMovesTheBoardToTheNewFileAndLeavesTheOldOne)
{
    scribble(1);
    dialogs.savePanels = { path("A.tavlo"), path("B.tavlo") };
    ASSERT_TRUE(studio->save(false));
    settle();
    scribble(2);
    ASSERT_TRUE(studio->save(true));
    settle();
    EXPECT_EQ(dialogs.log.last(), QStringLiteral("savePanel A.tavlo|") + boardFilter);
    EXPECT_EQ(studio->url(), path("B.tavlo"));
    EXPECT_EQ(studio->name(), QStringLiteral("B"));
    scribble(3);
    ASSERT_TRUE(studio->save(false));
    settle();
    EXPECT_EQ(readBoard(path("A.tavlo"))->strokes.size(), 1u);
    EXPECT_EQ(readBoard(path("B.tavlo"))->strokes.size(), 3u);
}

TEST_F(DocumentTest, SaveThatIsCancelledOrFailsChangesNothing)
{
    scribble();
    canvas.pending = makeInk(9);
    EXPECT_FALSE(studio->save(false)); // panel cancelled
    EXPECT_EQ(studio->board().strokes.size(), 2u); // the stroke in progress was committed
    dialogs.savePanels.push_back(path("missing/folder/X.tavlo"));
    studio->save(false);
    settle();
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_FALSE(dialogs.errors[0].isEmpty());
    EXPECT_TRUE(studio->isDirty());
    EXPECT_FALSE(studio->url());
    EXPECT_EQ(studio->name(), QStringLiteral("Untitled board"));
    EXPECT_NE(studio->inputStatus(), QStringLiteral("Board saved"));
}

TEST_F(DocumentTest, SaveReportsABoardTooLargeToEncode)
{
    // Image bytes are not checked when the board is built in memory; enough of them make
    // the encoded board pass the write limit.
    const QByteArray bytes(25'000'000, 'x');
    for (int i = 0; i < 5; ++i)
        studio->addImage(makeImage(0, 0, 10, 10, bytes));
    dialogs.savePanels.push_back(path("Big.tavlo"));
    studio->save(false);
    settle();
    EXPECT_EQ(dialogs.errors, QStringList { tooLarge });
    EXPECT_FALSE(QFileInfo::exists(path("Big.tavlo")));
}

TEST_F(DocumentTest, OpenChecksTheFileBeforeAskingToSave)
{
    scribble();
    QFile big(path("Big.tavlo"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(160'000'001));
    big.close();
    QFile bad(path("Bad.tavlo"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(R"({"version":1,"strokes":[{"tool":"Pen","color":[0,0,0],"width":4,"angle":0)"
              R"(,"samples":[]}],"grid":true})");
    bad.close();

    dialogs.openPanels = { path("Big.tavlo"), path("Bad.tavlo"), path("Nowhere.tavlo") };
    studio->open();
    settle();
    studio->open();
    settle();
    studio->open();
    settle();
    ASSERT_EQ(dialogs.errors.size(), 3);
    EXPECT_EQ(dialogs.errors[0], tooLarge);
    EXPECT_EQ(dialogs.errors[1],
              QStringLiteral("This board has an unsupported format or invalid drawing data."));
    EXPECT_FALSE(dialogs.log.contains(saveQuestion));
    EXPECT_EQ(dialogs.log.first(), QStringLiteral("openPanel ") + boardFilter);
    EXPECT_EQ(studio->board().strokes.size(), 1u);

    studio->open(); // panel cancelled
    EXPECT_EQ(studio->board().strokes.size(), 1u);
}

TEST_F(DocumentTest, OpenReplacesTheBoardOnlyWhenConfirmed)
{
    Board file;
    file.grid = false;
    file.strokes = InkList { makeInk(5), makeInk(6) };
    writeBoard(path("Trip.tavlo"), file);
    scribble();
    studio->setZoom(2.5);
    studio->setInputStatus(QStringLiteral("status"));

    dialogs.openPanels = { path("Trip.tavlo"), path("Trip.tavlo") };
    dialogs.answers = { 2, 1 }; // Cancel, then Discard
    studio->open();
    settle();
    EXPECT_EQ(dialogs.log,
              (QStringList { QStringLiteral("openPanel ") + boardFilter, saveQuestion }));
    EXPECT_EQ(studio->board().strokes.size(), 1u);

    canvas.calls.clear();
    changedParts = {};
    studio->open();
    settle();
    EXPECT_EQ(studio->board(), file);
    EXPECT_EQ(effectiveCanvasSize(studio->board()), QSizeF(2400, 1600));
    EXPECT_EQ(studio->url(), path("Trip.tavlo"));
    EXPECT_EQ(studio->name(), QStringLiteral("Trip"));
    EXPECT_FALSE(studio->isDirty());
    EXPECT_TRUE(studio->undoHistory().empty());
    EXPECT_EQ(studio->zoom(), 2.5);
    EXPECT_EQ(studio->inputStatus(), QStringLiteral("status"));
    EXPECT_TRUE(changedParts & Studio::Change::CanvasSize);
    EXPECT_TRUE(changedParts & Studio::Change::Ink);
}

// A board named on the command line takes Open's path without the panel: a broken file is
// refused before any question, and a dirty board still asks before it goes.
TEST_F(DocumentTest, OpenFileFromTheCommandLineAsksLikeOpen)
{
    Board file;
    file.strokes = InkList { makeInk(7) };
    writeBoard(path("Named.tavlo"), file);
    scribble();

    studio->openFile(path("Missing.tavlo"));
    settle();
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_FALSE(dialogs.log.contains(saveQuestion));

    dialogs.answers = { 1 }; // Discard
    studio->openFile(path("Named.tavlo"));
    settle();
    EXPECT_TRUE(dialogs.log.contains(saveQuestion));
    EXPECT_FALSE(dialogs.log.join(QLatin1Char('\n')).contains(QStringLiteral("openPanel")));
    EXPECT_EQ(studio->board(), file);
    EXPECT_EQ(studio->name(), QStringLiteral("Named"));
    EXPECT_FALSE(studio->isDirty());
}

// Opening reads as a job: the status line shows the progress meanwhile and says what it said
// before afterwards, and a quit meanwhile writes the open board to the recovery file and
// abandons the reading.
TEST_F(DocumentTest, OpeningIsAJobAndAQuitMeanwhileKeepsTheOpenBoard)
{
    const Board large = slowBoard();
    writeBoard(path("Large.tavlo"), large);
    QStringList statuses;
    QObject::connect(studio.get(), &Studio::changed, [&] { statuses << studio->inputStatus(); });
    studio->setInputStatus(QStringLiteral("before"));

    studio->openFile(path("Large.tavlo"));
    EXPECT_EQ(studio->job(), Job::Open);
    settle();
    EXPECT_EQ(studio->board(), large);
    EXPECT_TRUE(statuses.contains(QStringLiteral("Opening Large…")));
    EXPECT_EQ(studio->inputStatus(), QStringLiteral("before"));

    scribble();
    const Board open = studio->board();
    studio->openFile(path("Large.tavlo"));
    studio->prepareToQuit();
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialogs.log.contains(saveQuestion));
    EXPECT_EQ(studio->board(), open);
    const std::optional<Board> recovered = readBoard(recoveryPath);
    ASSERT_TRUE(recovered);
    EXPECT_EQ(*recovered, open);
}

} // namespace
} // namespace tavlo
