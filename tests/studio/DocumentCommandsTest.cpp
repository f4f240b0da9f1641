#include "DocumentFixture.h"
#include "support/FailingFiles.h"

#include "platform/DataFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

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
    // The format's message first, then the file it is about.
    EXPECT_EQ(dialogs.errors[0], tooLarge + QStringLiteral("\n\nFile: ") + path("Big.tavlo"));
    EXPECT_EQ(dialogs.errors[1],
              QStringLiteral("This board has an unsupported format or invalid drawing data."
                             "\n\nFile: ")
                      + path("Bad.tavlo"));
    EXPECT_EQ(dialogs.errors[2],
              QStringLiteral("The file does not exist. It may have been moved, renamed or "
                             "deleted.\n\nFile: ")
                      + path("Nowhere.tavlo"));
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

// Panels used to start in the working folder, wherever the program was started from.
TEST_F(DocumentTest, PanelsStartInTheBoardsFolderThenTheLastOneUsedThenDocuments)
{
    QDir(dir.path()).mkpath(QStringLiteral("exports"));
    QDir(dir.path()).mkpath(QStringLiteral("boards"));
    const QString exports = path("exports"), boards = path("boards");
    writeBoard(path("boards/Trip.tavlo"), defaultBoard());

    studio->open(); // cancelled
    dialogs.savePanels.push_back(path("exports/Picture.png"));
    studio->exportPNG();
    settle();
    ASSERT_TRUE(QFileInfo::exists(path("exports/Picture.png")));
    studio->open(); // cancelled: after the export, its folder
    studio->openFile(path("boards/Trip.tavlo"));
    settle();
    ASSERT_EQ(studio->url(), path("boards/Trip.tavlo"));
    dialogs.savePanels.push_back(path("exports/Other.png"));
    studio->exportPNG(); // the board's folder, though the last panel chose another
    settle();
    studio->save(true); // cancelled: still the board's folder
    studio->newBoard();
    studio->open(); // cancelled: no board file now, so the last folder used
    EXPECT_EQ(dialogs.panelFolders,
              QStringList(
                      { documentsFolder(), documentsFolder(), exports, boards, boards, exports }));
}

// A folder sync that fails after the rename leaves the new file in place: the save is done,
// only its durability is not confirmed.
TEST_F(DocumentTest, ASaveWhoseFolderSyncFailsIsSavedWithAWarning)
{
    scribble();
    dialogs.savePanels.push_back(path("Sketch.tavlo"));
    tavloFailFiles(true, nullptr, nullptr);
    const bool saved = studio->save(false);
    settle();
    tavloFailFiles(false, nullptr, nullptr);
    EXPECT_TRUE(saved);
    EXPECT_TRUE(dialogs.errors.isEmpty());
    EXPECT_FALSE(studio->isDirty());
    EXPECT_EQ(studio->url(), path("Sketch.tavlo"));
    EXPECT_TRUE(studio->inputStatus().startsWith(QStringLiteral("Board saved · ")));
    EXPECT_TRUE(studio->inputStatus().contains(QStringLiteral("could not confirm")));
    EXPECT_EQ(readBoard(path("Sketch.tavlo")), studio->board());
}

// A crash during a save leaves its temporary beside the board; the next save or open of
// that board removes it, and nothing else: not another name's, not another user's, not one
// still being written.
TEST_F(DocumentTest, LeftoversOfACrashedSaveGoAtTheNextSaveOrOpen)
{
    const auto leave = [this](const char *name, int ageSeconds) {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("partial");
        file.close();
        const time_t then = ::time(nullptr) - ageSeconds;
        const utimbuf times { then, then };
        EXPECT_EQ(::utime(QFile::encodeName(path(name)).constData(), &times), 0);
    };
    const auto present = [this](const char *name) { return QFile::exists(path(name)); };
    const bool canChown = ::geteuid() == 0;
    for (const bool byOpen : { false, true }) {
        SCOPED_TRACE(byOpen ? "open" : "save");
        leave(".Sketch.tavlo.tavlo-mark-partial-Ab3dE9", 3600);
        leave(".Sketch.tavlo.tavlo-mark-partial-Zz9yY8", 0); // being written right now
        leave(".Sketch.tavlo.tavlo-mark-partial-Ab3dE9.kept", 3600);
        leave(".Other.tavlo.tavlo-mark-partial-Ab3dE9", 3600);
        if (canChown) {
            leave(".Sketch.tavlo.tavlo-mark-partial-Qq1wW2", 3600);
            ASSERT_EQ(::chown(QFile::encodeName(path(".Sketch.tavlo.tavlo-mark-partial-Qq1wW2"))
                                      .constData(),
                              ::geteuid() + 4242, ::getegid()),
                      0);
        }
        if (byOpen) {
            dialogs.answers = { 1 };
            studio->openFile(path("Sketch.tavlo"));
            settle();
            ASSERT_EQ(studio->url(), path("Sketch.tavlo"));
        } else {
            scribble();
            dialogs.savePanels.push_back(path("Sketch.tavlo"));
            ASSERT_TRUE(studio->save(false));
            settle();
        }
        EXPECT_FALSE(present(".Sketch.tavlo.tavlo-mark-partial-Ab3dE9"));
        EXPECT_TRUE(present(".Sketch.tavlo.tavlo-mark-partial-Zz9yY8"));
        EXPECT_TRUE(present(".Sketch.tavlo.tavlo-mark-partial-Ab3dE9.kept"));
        EXPECT_TRUE(present(".Other.tavlo.tavlo-mark-partial-Ab3dE9"));
        if (canChown) {
            EXPECT_TRUE(present(".Sketch.tavlo.tavlo-mark-partial-Qq1wW2"));
        }
        for (const QString &name : QDir(dir.path()).entryList(QDir::Hidden | QDir::Files)) {
            if (name.contains(QStringLiteral("partial")))
                QFile::remove(dir.filePath(name));
        }
    }
}

} // namespace
} // namespace tavlo
