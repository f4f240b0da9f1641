// The recovery file read after start-up, on a helper thread: what arrives must be what a
// start that read it first gets, strokes drawn before it arrives go on top of it, and
// nothing else may change the board or the recovery file meanwhile (the file is then the
// only copy of the user's work).
#include "StudioFixture.h"
#include "model/Fixtures.h"
#include "support/FakeDialogs.h"
#include "support/ThreadStarts.h"

#include "model/BoardFormat.h"
#include "platform/BoardImageCheck.h"
#include "platform/FileLock.h"
#include "studio/BoardWriter.h"

#include <QFile>

#include <atomic>

namespace tavlo {
namespace {

constexpr int generousMs = 30000;

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// One board for the whole test program: its image's id is random.
const Board &boardWithContent()
{
    static const Board board = [] {
        Board b = defaultBoard();
        b.strokes = InkList { makeInk(1), makeInk(2), makeInk(3) };
        b.images = std::vector<BoardImage> { makeImage(10, 10, 40, 30, tinyPng(4, 3)) };
        return b;
    }();
    return board;
}

// The strokes of the history's entries, which are all strokes after a recovery.
std::vector<Ink> strokesOf(const std::vector<Edit> &history)
{
    std::vector<Ink> strokes;
    for (const Edit &entry : history)
        strokes.push_back(std::get<edit::Stroke>(entry).ink);
    return strokes;
}

// Counts the writes of a Studio's autosave writer; outlives the Studio, whose writer still
// runs a waiting write when it is destroyed.
struct WriteCount {
    std::shared_ptr<std::atomic<int>> writes = std::make_shared<std::atomic<int>>(0);
    void watch(Studio &studio)
    {
        studio.boardWriter().setObserver(
                [writes = writes](const BoardWriter::Report &) { ++*writes; });
    }
};

class BackgroundRecovery : public testing::Test
{
protected:
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("Tavlo/Recovery.tavlo"));
    FakeDialogs dialogs;

    std::unique_ptr<Studio> startLater()
    {
        auto studio = std::make_unique<Studio>(path, nullptr, Studio::RecoveryLoad::Later);
        studio->setDialogs(&dialogs);
        return studio;
    }
    static bool recovered(Studio &studio)
    {
        return waitUntil([&] { return !studio.isRecovering(); }, generousMs);
    }
};

struct FileCase {
    const char *name;
    std::function<void(const QString &path)> prepare;
};

void PrintTo(const FileCase &row, std::ostream *out)
{
    *out << row.name;
}

class BackgroundRecoveryOf : public BackgroundRecovery, public testing::WithParamInterface<FileCase>
{ };

// The read at construction is the oracle: every field a start sets must come out the same.
TEST_P(BackgroundRecoveryOf, InstallsWhatAStartThatReadFirstInstalls)
{
    GetParam().prepare(path);
    const bool exists = QFileInfo::exists(path);
    const QByteArray before = bytesOf(path);

    Board board;
    QString name, status;
    bool dirty = false;
    std::vector<Ink> undo;
    {
        Studio first(path);
        board = first.board();
        name = first.name();
        status = first.inputStatus();
        dirty = first.isDirty();
        undo = strokesOf(first.undoHistory());
    }

    std::unique_ptr<Studio> studio = startLater();
    FakeCanvas canvas(studio.get());
    studio->setCanvas(&canvas);
    Studio::Changes changedParts;
    QObject::connect(studio.get(), &Studio::changed,
                     [&](Studio::Changes parts) { changedParts |= parts; });
    EXPECT_EQ(studio->isRecovering(), exists);
    EXPECT_EQ(studio->board(), defaultBoard());
    studio->recoverInBackground();
    if (exists) {
        EXPECT_TRUE(studio->inputStatus().startsWith(QStringLiteral("Opening Recovered board…")))
                << studio->inputStatus().toStdString();
    }
    ASSERT_TRUE(recovered(*studio));

    EXPECT_EQ(studio->board(), board);
    EXPECT_EQ(studio->name(), name);
    EXPECT_EQ(studio->inputStatus(), status);
    EXPECT_EQ(studio->isDirty(), dirty);
    EXPECT_EQ(strokesOf(studio->undoHistory()), undo);
    EXPECT_TRUE(studio->redoHistory().empty());
    EXPECT_FALSE(studio->url());
    EXPECT_EQ(studio->zoom(), 1.0);
    EXPECT_EQ(bool(changedParts & Studio::Change::CanvasSize), exists);
    EXPECT_EQ(bytesOf(path), before);
    studio->setCanvas(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
        Table, BackgroundRecoveryOf,
        testing::Values(FileCase { "noFile", [](const QString &) {} },
                        FileCase { "strokesAndAnImage",
                                   [](const QString &path) {
                                       writeFile(path, encodeBoard(boardWithContent()).value());
                                   } },
                        FileCase { "emptyDarkSmallCanvas",
                                   [](const QString &path) {
                                       Board board;
                                       board.dark = true;
                                       board.canvasWidth = 1024;
                                       board.canvasHeight = 768;
                                       writeFile(path, encodeBoard(board).value());
                                   } },
                        FileCase { "invalidBoard",
                                   [](const QString &path) {
                                       writeFile(path, R"({"version":2,"strokes":[],"grid":true})");
                                   } }),
        [](const auto &row) { return std::string(row.param.name); });

// Every command but drawing that changes the board or the document, tried while the board
// is read. The read may end before the test looks, but the board only arrives through the
// event loop, which no command here turns, so each one meets the stand-in board.
TEST_F(BackgroundRecovery, WhileTheBoardIsReadNoOtherCommandChangesItNorTheRecoveryFile)
{
    const Board file = boardWithContent();
    writeFile(path, encodeBoard(file).value());
    const QByteArray before = bytesOf(path);
    const QString other = dir.filePath(QStringLiteral("Other.tavlo"));
    writeFile(other, encodeBoard(defaultBoard()).value());
    dialogs.savePanels = { other, other };
    dialogs.openPanels = { other };
    dialogs.answers = { 1, 1 };
    dialogs.canvasSizes = { std::pair(QStringLiteral("1024"), QStringLiteral("768")) };

    WriteCount count;
    {
        std::unique_ptr<Studio> studio = startLater();
        count.watch(*studio);
        FakeCanvas canvas(studio.get());
        studio->setCanvas(&canvas);
        studio->recoverInBackground();

        const QUuid id = QUuid::createUuid();
        const std::vector<std::pair<const char *, std::function<void()>>> commands {
            { "undo", [&] { studio->undo(); } },
            { "redo", [&] { studio->redo(); } },
            { "clearBoard", [&] { studio->clearBoard(); } },
            { "setDark", [&] { studio->setDark(true); } },
            { "setGrid", [&] { studio->setGrid(true); } },
            { "addImage", [&] { studio->addImage(makeImage(0, 0, 10, 10, tinyPng())); } },
            { "removeImage", [&] { studio->removeImage(id); } },
            { "nudgeImage", [&] { studio->nudgeImage(id, 1, 1); } },
            { "recordEdit",
              [&] {
                  studio->recordEdit(edit::Grid { false, true });
              } },
            { "save", [&] { studio->save(false); } },
            { "saveAsCopy", [&] { studio->save(true); } },
            { "newBoard", [&] { studio->newBoard(); } },
            { "open", [&] { studio->open(); } },
            { "openFile", [&] { studio->openFile(other); } },
            { "chooseCanvasSize", [&] { studio->chooseCanvasSize(); } },
            { "exportPng", [&] { studio->exportAs(ExportFormat::Png); } },
            { "copyImage", [&] { studio->copyImage(); } },
        };
        for (const auto &[name, command] : commands) {
            const int beeps = dialogs.beeps;
            command();
            EXPECT_EQ(dialogs.beeps, beeps + 1) << name;
            EXPECT_EQ(studio->board(), defaultBoard()) << name;
            EXPECT_TRUE(studio->undoHistory().empty()) << name;
            EXPECT_FALSE(studio->isDirty()) << name;
            EXPECT_FALSE(studio->url()) << name;
        }
        // Whatever calls the after-change hook or flushes meanwhile schedules and writes
        // nothing: the stand-in board would go over the user's.
        studio->noteEdit(true, true);
        studio->flush();
        EXPECT_EQ(dialogs.log, QStringList(qsizetype(commands.size()), QStringLiteral("beep")));
        EXPECT_TRUE(studio->isRecovering());

        ASSERT_TRUE(recovered(*studio));
        EXPECT_EQ(studio->board(), file);
        EXPECT_EQ(studio->undoHistory().size(), 3u);
        EXPECT_TRUE(studio->redoHistory().empty());
        EXPECT_EQ(studio->name(), QStringLiteral("Recovered board"));
        studio->setCanvas(nullptr);
    } // a write still waiting would run here
    EXPECT_EQ(*count.writes, 0);
    EXPECT_EQ(bytesOf(path), before);
    EXPECT_EQ(bytesOf(other), encodeBoard(defaultBoard()).value());
}

// A user who starts drawing at once loses nothing: the strokes wait on the stand-in, then
// go on top of the recovered board as undo steps of their own, and autosave takes over.
TEST_F(BackgroundRecovery, StrokesDrawnWhileTheBoardIsReadGoOnTopOfIt)
{
    writeFile(path, encodeBoard(boardWithContent()).value());
    std::unique_ptr<Studio> studio = startLater();
    FakeCanvas canvas(studio.get());
    studio->setCanvas(&canvas);
    studio->finish(makeInk(7));
    studio->recoverInBackground();
    studio->finish(makeInk(8));
    EXPECT_EQ(studio->board().strokes, (InkList { makeInk(7), makeInk(8) }));
    EXPECT_TRUE(studio->undoHistory().empty());
    EXPECT_FALSE(studio->isDirty());

    ASSERT_TRUE(recovered(*studio));
    Board expected = boardWithContent();
    expected.strokes = InkList { makeInk(1), makeInk(2), makeInk(3), makeInk(7), makeInk(8) };
    EXPECT_EQ(studio->board(), expected);
    EXPECT_EQ(strokesOf(studio->undoHistory()),
              std::vector<Ink>(expected.strokes.begin(), expected.strokes.end()));
    EXPECT_TRUE(studio->isDirty());
    EXPECT_EQ(studio->name(), QStringLiteral("Recovered board"));
    EXPECT_EQ(dialogs.beeps, 0);
    ASSERT_TRUE(waitUntil(
            [&] {
                return decodeBoard(bytesOf(path), firstImageFault).ok()
                        && decodeBoard(bytesOf(path), firstImageFault).value() == expected;
            },
            generousMs));

    studio->undo();
    studio->undo();
    studio->undo();
    studio->flush();
    expected.strokes = InkList { makeInk(1), makeInk(2) };
    EXPECT_EQ(decodeBoard(bytesOf(path), firstImageFault).value(), expected);
    studio->setCanvas(nullptr);
}

// Quitting while the board is read: the recovery file holds the user's work and nothing of
// the stand-in may reach it, neither at the quit nor when the read ends afterwards.
TEST_F(BackgroundRecovery, AQuitWhileTheBoardIsReadLeavesTheRecoveryFileByteForByte)
{
    writeFile(path, encodeBoard(boardWithContent()).value());
    const QByteArray before = bytesOf(path);

    WriteCount count;
    std::unique_ptr<Studio> studio = startLater();
    count.watch(*studio);
    studio->recoverInBackground();
    studio->prepareToQuit();
    QCoreApplication::processEvents();
    EXPECT_TRUE(studio->isRecovering());
    EXPECT_EQ(studio->board(), defaultBoard());
    studio->flush();
    studio.reset(); // waits for the reader
    QCoreApplication::processEvents();

    EXPECT_EQ(*count.writes, 0);
    EXPECT_EQ(bytesOf(path), before);
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList { QStringLiteral("Recovery.tavlo"),
                             QStringLiteral("Recovery.tavlo.lock") }));
}

// Strokes drawn before the quit must reach the file with the board: the quit waits for the
// read, whether it had started or not (a quit before the window ever painted).
TEST_F(BackgroundRecovery, AQuitAfterDrawingWaitsForTheBoardAndWritesBoth)
{
    writeFile(path, encodeBoard(boardWithContent()).value());
    Board expected = boardWithContent();
    expected.strokes.push_back(makeInk(7));
    for (const bool started : { true, false }) {
        std::unique_ptr<Studio> studio = startLater();
        FakeCanvas canvas(studio.get());
        studio->setCanvas(&canvas);
        if (started)
            studio->recoverInBackground();
        canvas.pending = makeInk(7); // still under the pen at the quit
        studio->prepareToQuit();
        EXPECT_FALSE(studio->isRecovering()) << started;
        EXPECT_EQ(decodeBoard(bytesOf(path), firstImageFault).value(), expected) << started;
        studio->setCanvas(nullptr);
        studio.reset();
        writeFile(path, encodeBoard(boardWithContent()).value());
    }
}

TEST_F(BackgroundRecovery, WithoutAThreadToSpareTheBoardIsReadAtOnce)
{
    writeFile(path, encodeBoard(boardWithContent()).value());
    std::unique_ptr<Studio> studio = startLater();
    const ThreadStartFailure noThreads;
    studio->recoverInBackground();
    EXPECT_GE(noThreads.refusedStarts(), 1);
    EXPECT_FALSE(studio->isRecovering());
    EXPECT_EQ(studio->board(), boardWithContent());
    EXPECT_EQ(studio->inputStatus(), QStringLiteral("Mouse / trackpad · tablet ready"));
}

} // namespace
} // namespace tavlo
