/*
 * Drives a Studio through edits, starts and quits, and judges autosave and recovery by the files
 * left on disk and the status shown. An edit schedules a write with the BoardWriter; most tests
 * replace its timer with a ManualTimer and move the time by hand. The write itself still happens
 * on the writer's own thread, so a test must wait for a report, flush, or destroy the Studio
 * before it reads the file. WriteLog collects those reports, while writeBoard and readBoard go
 * through the real board format. Tests of start-up prepare the folder first and only then
 * construct the Studio.
 */
#include "ManualTimer.h"
#include "StudioFixture.h"
#include "model/Fixtures.h"
#include "platform/BoardImageCheck.h"
#include "support/AddressSpaceCap.h"
#include "support/FakeDialogs.h"

#include "model/BoardFormat.h"
#include "platform/AtomicFile.h"
#include "studio/BoardWriter.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace tavlo {
namespace {

using std::chrono::milliseconds;

// Both texts are compared word for word with what the Studio shows. The limit counts decimal
// megabytes: 160,000,000 bytes are still read.
const QString tooLarge = QStringLiteral("This board is larger than the 160 MB limit.");
const QString autosaveFailed = QStringLiteral("Autosave failed — use Save");

// Makes the parent folder first, so tests can name paths in folders that do not exist yet. A
// failed open ends only this helper, not the test that called it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void writeBoard(const QString &path, const Board &board)
{
    Result<QByteArray> bytes = encodeBoard(board);
    ASSERT_TRUE(bytes.ok()) << bytes.error().message.toStdString();
    writeFile(path, bytes.value());
}

// Gives nothing both for a file that cannot be opened and for one that does not decode. Compared
// with a Board, nothing is unequal, so a missing file fails the expectation.
std::optional<Board> readBoard(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Result<Board> board = decodeBoard(file.readAll(), firstImageFault);
    if (!board)
        return std::nullopt;
    return board.value();
}

// Records every write of a Studio's autosave writer.
class WriteLog
{
public:
    explicit WriteLog(Studio &studio)
    {
        // The callback runs while the test thread may be reading, so both sides take the mutex.
        studio.boardWriter().setObserver([this](const BoardWriter::Report &report) {
            std::lock_guard lock(m_mutex);
            m_reports.push_back(report);
        });
    }
    // Hands out a copy made under the lock, which the caller can then index while further reports
    // arrive.
    std::vector<BoardWriter::Report> reports()
    {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }
    std::size_t count() { return reports().size(); }

private:
    std::mutex m_mutex;
    std::vector<BoardWriter::Report> m_reports;
};

// A Studio whose autosave waits on a clock the test moves.
class AutosaveTest : public StudioTest
{
protected:
    // The base fixture has already built the studio when this initialiser runs, so the manual
    // clock is in place before a test makes its first edit.
    ManualTimer &clock = ManualTimer::installIn(studio->boardWriter());
};

// The default location comes from the XDG data home.
TEST(RecoveryLocation, DefaultsToTavloFolderInTheDataHome)
{
    QTemporaryDir home;
    const QByteArray old = qgetenv("XDG_DATA_HOME");
    // The variable has to be set before the Studio is built, because a Studio given no path works
    // out its location from the environment. The inner block destroys the Studio before the old
    // value returns.
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    {
        Studio studio;
        EXPECT_EQ(studio.recoveryPath(), home.filePath(QStringLiteral("Tavlo/Recovery.tavlo")));
        // The folder is there as soon as the Studio starts, before anything has been written into
        // it.
        EXPECT_TRUE(QFileInfo(home.filePath(QStringLiteral("Tavlo"))).isDir());
    }
    qputenv("XDG_DATA_HOME", old);
}

TEST_F(AutosaveTest, WithoutARecoveryFileTheStudioStartsFreshAndWritesNothing)
{
    EXPECT_EQ(studio->name(), QStringLiteral("Untitled board"));
    EXPECT_FALSE(studio->isDirty());
    EXPECT_EQ(studio->inputStatus(), QStringLiteral("Mouse / trackpad · tablet ready"));
    EXPECT_TRUE(studio->undoHistory().empty());
    EXPECT_TRUE(QFileInfo(QFileInfo(recoveryPath).absolutePath()).isDir());
    // This is well past the 400 ms autosave delay, so a write scheduled by the start itself would
    // have come due.
    clock.advance(milliseconds(1000));
    EXPECT_FALSE(clock.isWaiting());
    studio.reset(); // nothing was handed to the writer, so nothing can still come
    EXPECT_FALSE(QFileInfo::exists(recoveryPath));
}

// Settings alone are not content: without strokes or images the name stays that of a new board,
// and there is nothing to ask about at closing.
TEST(Recovery, AnEmptyRecoveredBoardKeepsItsSettingsButIsNotDirty)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Recovery.tavlo"));
    Board board;
    board.dark = true;
    board.canvasWidth = 1024;
    board.canvasHeight = 768;
    writeBoard(path, board);
    Studio studio(path);
    EXPECT_EQ(studio.board(), board);
    EXPECT_EQ(studio.name(), QStringLiteral("Untitled board"));
    EXPECT_FALSE(studio.isDirty());
    EXPECT_TRUE(studio.undoHistory().empty());
}

TEST(Recovery, ARecoveredBoardWithContentIsDirtyAndItsStrokesUndoOneByOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Recovery.tavlo"));
    Board board = defaultBoard();
    board.strokes = InkList { makeInk(1), makeInk(2), makeInk(3) };
    board.images = std::vector<BoardImage> { makeImage(10, 10, 40, 30, tinyPng(4, 3)) };
    writeBoard(path, board);

    Studio studio(path);
    EXPECT_EQ(studio.board(), board);
    EXPECT_EQ(studio.name(), QStringLiteral("Recovered board"));
    EXPECT_TRUE(studio.isDirty());
    EXPECT_FALSE(studio.url());
    // One undo step per recovered stroke, oldest first, so index 2 holds the third stroke. The
    // image gets no step, which is why it is still there after three undos.
    ASSERT_EQ(studio.undoHistory().size(), 3u);
    EXPECT_EQ(std::get<edit::Stroke>(studio.undoHistory()[2]).ink, makeInk(3));
    studio.undo();
    EXPECT_EQ(studio.board().strokes, (InkList { makeInk(1), makeInk(2) }));
    studio.undo();
    studio.undo();
    EXPECT_TRUE(studio.board().strokes.empty());
    EXPECT_EQ(studio.board().imageList().size(), 1u);
}

// Whether a recovered board is dirty must not be derived from its undo history: an image leaves
// the history empty, yet the board has work in it.
TEST(Recovery, AnImageOnlyBoardCountsAsContent)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Recovery.tavlo"));
    Board board = defaultBoard();
    board.images = std::vector<BoardImage> { makeImage(10, 10, 40, 30, tinyPng(4, 3)) };
    writeBoard(path, board);
    Studio studio(path);
    EXPECT_EQ(studio.name(), QStringLiteral("Recovered board"));
    EXPECT_TRUE(studio.isDirty());
    EXPECT_TRUE(studio.undoHistory().empty());
}

TEST(Recovery, StartUpRemovesOnlyThisProgramsTemporaries)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Recovery.tavlo"));
    writeBoard(path, defaultBoard());
    // Left by a crash between writing and renaming.
    const QString ours = QStringLiteral(".Recovery.tavlo.tavlo-mark-partial-Ab12Cd");
    // Guards the test's own premise: if the naming scheme changed, the file below would no longer
    // stand for a leftover of this program.
    ASSERT_TRUE(isTemporaryFor(ours, QStringLiteral("Recovery.tavlo")));
    writeFile(dir.filePath(ours), "{\"ver");
    // A person's copies, one with the six characters that once passed for ours.
    writeFile(path + QStringLiteral(".backup"), "mine");
    writeFile(path + QStringLiteral(".bak"), "mine");
    Studio studio(path);
    // Hidden files are listed as well, since the leftover's name starts with a dot and would
    // otherwise go unnoticed. The lock file is expected because the Studio is still alive.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList { QStringLiteral("Recovery.tavlo"),
                             QStringLiteral("Recovery.tavlo.backup"),
                             QStringLiteral("Recovery.tavlo.bak"),
                             QStringLiteral("Recovery.tavlo.lock") }));
}

// The second line of defence behind the single window: two editors of one recovery file
// overwrote each other's work, and a newcomer deleted the other's write in progress.
TEST(Recovery, ASecondStudioOnAFileInUseNeitherLoadsNorWritesNorDeletes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Tavlo/Recovery.tavlo"));
    Board board = defaultBoard();
    board.strokes = InkList { makeInk(1) };
    writeBoard(path, board);
    // Held by pointer so that the owner can be destroyed halfway through the test, which frees the
    // file for the next Studio.
    auto first = std::make_unique<Studio>(path);
    ASSERT_TRUE(first->ownsRecovery());
    // Stands for the first one's write in progress.
    const QString partial = QFileInfo(path).dir().filePath(
            QStringLiteral(".Recovery.tavlo.tavlo-mark-partial-Xy12Zw"));
    // Written only after the first Studio has started, because its start-up would have cleared the
    // file away.
    writeFile(partial, "{\"ver");

    {
        Studio second(path);
        WriteLog writes(second);
        EXPECT_FALSE(second.ownsRecovery());
        EXPECT_EQ(second.board(), defaultBoard());
        EXPECT_FALSE(second.isDirty());
        EXPECT_EQ(second.inputStatus(),
                  QStringLiteral("Recovery unavailable: the recovery file is in use by another "
                                 "tavlo-mark window"));
        second.finish(makeInk(7));
        // A flush writes before it returns, so a count of zero right after it shows that no write
        // was made, with no waiting needed.
        second.flush();
        EXPECT_EQ(writes.count(), 0u);
    }
    EXPECT_TRUE(QFileInfo::exists(partial));
    EXPECT_EQ(readBoard(path), board);

    // The owner goes on writing, and once it is gone the next Studio owns the file.
    first->finish(makeInk(2));
    first->flush();
    board.strokes.push_back(makeInk(2));
    EXPECT_EQ(readBoard(path), board);
    first.reset();
    // Taking over includes the clean-up: the new owner removes the partial file that the second
    // Studio had to leave alone.
    Studio next(path);
    EXPECT_TRUE(next.ownsRecovery());
    EXPECT_EQ(next.board(), board);
    EXPECT_FALSE(QFileInfo::exists(partial));
}

// One way for recovery to fail. The prepare function sets up the broken state at the path before
// any Studio exists.
struct FailureCase {
    const char *name;
    std::function<void(const QString &path)> prepare;
    // The status after start; empty: anything but the ready text and the size message.
    QString status;
};

// Lets GoogleTest print a case by its name instead of dumping the bytes of the struct.
void PrintTo(const FailureCase &row, std::ostream *out)
{
    *out << row.name;
}

class RecoveryFailure : public testing::TestWithParam<FailureCase>
{ };

TEST_P(RecoveryFailure, LeavesTheFreshBoardAndExplainsInTheStatus)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Tavlo/Recovery.tavlo"));
    GetParam().prepare(path);
    // In two cases there is no regular file at the path: a folder is in its place, or its parent
    // is a file. The size comparison at the end is skipped for them.
    const bool wasFile = QFileInfo(path).isFile();
    const qint64 sizeBefore = QFileInfo(path).size();
    Studio studio(path);
    EXPECT_EQ(studio.board(), defaultBoard());
    EXPECT_EQ(studio.name(), QStringLiteral("Untitled board"));
    EXPECT_FALSE(studio.isDirty());
    const QString status = studio.inputStatus();
    EXPECT_TRUE(status.startsWith(QStringLiteral("Recovery unavailable: ")))
            << status.toStdString();
    if (!GetParam().status.isEmpty()) {
        EXPECT_EQ(status, QStringLiteral("Recovery unavailable: ") + GetParam().status);
    } else {
        EXPECT_NE(status, QStringLiteral("Recovery unavailable: ") + tooLarge);
        // Where the wording is left open, some reason must still follow the prefix.
        EXPECT_GT(status.size(), QStringLiteral("Recovery unavailable: ").size());
    }
    // A failed load leaves the file as it was.
    if (wasFile) {
        EXPECT_EQ(QFileInfo(path).size(), sizeBefore);
    }
}

// Growing a file with resize writes no data, so a file of 160 MB is made quickly and reads back as
// zeros.
void sparseFile(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size));
}

// The first two cases sit on either side of the limit. One byte over is refused with the size
// message; exactly at the limit the failure must carry another message, which shows that the
// content was looked at.
INSTANTIATE_TEST_SUITE_P(
        Table, RecoveryFailure,
        testing::Values(FailureCase { "overTheSizeLimit",
                                      [](const QString &path) { sparseFile(path, 160'000'001); },
                                      tooLarge },
                        // Exactly at the limit the file is read; zeros are no board.
                        FailureCase { "atTheSizeLimitIsRead",
                                      [](const QString &path) { sparseFile(path, 160'000'000); },
                                      {} },
                        FailureCase {
                                "invalidBoard",
                                [](const QString &path) {
                                    // This is well-formed JSON, so it is refused as a board and
                                    // gets a fixed message. The notJson case stops in the middle
                                    // of an object, and its wording is left open.
                                    writeFile(path, R"({"version":2,"strokes":[],"grid":true})");
                                },
                                QStringLiteral("This board has an unsupported format or invalid "
                                               "drawing data.") },
                        FailureCase { "notJson",
                                      [](const QString &path) { writeFile(path, "{\"version\":"); },
                                      {} },
                        FailureCase { "unreadable",
                                      [](const QString &path) {
                                          // A folder where the file should be cannot be read as
                                          // one.
                                          QDir().mkpath(path);
                                      },
                                      {} },
                        FailureCase { "folderCannotBeCreated",
                                      [](const QString &path) {
                                          // The would-be folder is a regular file.
                                          writeFile(QFileInfo(path).absolutePath(), "x");
                                      },
                                      {} }),
        [](const auto &row) { return std::string(row.param.name); });

// Each change restarts the wait. The tenth comes at 270 ms, so the write is due at 670 ms. The
// loop ends at 300 ms, 369 more make 669 with nothing written, and one more reaches 670. A wait
// that counted from the first change would have ended at 400 ms.
TEST_F(AutosaveTest, TenQuickChangesMakeOneWriteFourTenthsAfterTheLast)
{
    WriteLog log(*studio);
    for (int i = 0; i < 10; ++i) {
        studio->finish(makeInk(i));
        clock.advance(milliseconds(30));
    }
    // 30 ms of the wait went by after the last change.
    clock.advance(milliseconds(369));
    EXPECT_TRUE(clock.isWaiting());
    EXPECT_EQ(log.count(), 0u);
    clock.advance(milliseconds(1));
    EXPECT_FALSE(clock.isWaiting());
    // The clock only decides when the board is handed over; the writer thread then needs real time
    // to finish.
    ASSERT_TRUE(waitUntil([&] { return log.count() >= 1; }));
    EXPECT_EQ(readBoard(recoveryPath), studio->board());
    // Writing the recovery file is not saving.
    EXPECT_TRUE(studio->isDirty());
    studio->setCanvas(nullptr);
    studio.reset(); // waits for anything handed to the writer
    // Read after the Studio is gone, so a second write that came late would be counted too.
    const auto reports = log.reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].status.ok());
    EXPECT_EQ(reports[0].strokeCount, 10u);
}

// The program's own timer, on the real clock: the write comes by itself.
TEST_F(StudioTest, TheProgramsTimerWritesTheBoardOnItsOwn)
{
    WriteLog log(*studio);
    studio->finish(makeInk(1));
    studio->finish(makeInk(2));
    // The 10 seconds are only the longest the test will wait. The exact delay is measured with the
    // manual clock, not here.
    ASSERT_TRUE(waitUntil([&] { return log.count() >= 1; }, 10'000));
    EXPECT_EQ(readBoard(recoveryPath), studio->board());
}

TEST_F(AutosaveTest, ChangedWithoutMarkDirtyStillDropsTheCacheAndSchedulesAWrite)
{
    WriteLog log(*studio);
    // The second argument leaves the board clean. No stroke was added either, so the write that
    // follows shows that the notice alone schedules it, without a comparison with the last written
    // board.
    studio->noteEdit(true, false);
    EXPECT_FALSE(studio->isDirty());
    EXPECT_EQ(changedParts, Studio::Changes(Studio::Change::Ink));
    clock.advance(milliseconds(400));
    ASSERT_TRUE(waitUntil([&] { return log.count() == 1; }));
    EXPECT_EQ(readBoard(recoveryPath), defaultBoard());
}

TEST_F(AutosaveTest, FlushCancelsTheWaitingWriteAndWritesTheFinalBoard)
{
    WriteLog log(*studio);
    studio->finish(makeInk(1));
    studio->finish(makeInk(2));
    studio->flush();
    // No waiting here: flush returns only after the write has been made and reported. The two
    // edits share that one write.
    EXPECT_EQ(log.count(), 1u);
    EXPECT_EQ(readBoard(recoveryPath), studio->board());
    EXPECT_FALSE(clock.isWaiting());
    clock.advance(milliseconds(1000));
    EXPECT_EQ(log.count(), 1u);
    EXPECT_TRUE(studio->isDirty());
}

TEST_F(StudioTest, PrepareToQuitCommitsTheStrokeInProgressFirst)
{
    // Stands for a stroke the pen has not finished. It is not on the board yet, so a quit that
    // wrote the board first would lose it.
    canvas.pending = makeInk(5);
    studio->prepareToQuit();
    const std::optional<Board> written = readBoard(recoveryPath);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->strokes, InkList { makeInk(5) });
}

TEST_F(StudioTest, AWriteScheduledBeforeTheStudioGoesStillHappens)
{
    studio->finish(makeInk(1));
    studio->setCanvas(nullptr);
    // The autosave delay has normally not passed yet, so destroying the Studio must see the
    // waiting write through. The file is read right afterwards without waiting.
    studio.reset();
    const std::optional<Board> written = readBoard(recoveryPath);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->strokes.size(), 1u);
}

TEST_F(AutosaveTest, FailingAutosavesAreReportedEachTimeWhileEditingGoesOn)
{
    FakeDialogs dialogs;
    studio->setDialogs(&dialogs);
    // Running as root, permissions stop nothing; a folder in the file's place makes every
    // replacement of it fail, as a read-only folder would.
    ASSERT_TRUE(QDir().mkpath(recoveryPath));

    WriteLog log(*studio);
    studio->finish(makeInk(1));
    clock.advance(milliseconds(400));
    ASSERT_TRUE(waitUntil([&] { return studio->inputStatus() == autosaveFailed; }));
    // This count is taken as soon as the status changes, so the observer must have heard of the
    // write by then.
    ASSERT_EQ(log.count(), 1u);
    EXPECT_FALSE(log.reports()[0].status.ok());

    // Overwrites the failure text; otherwise the wait below would succeed at once on the message
    // of the first failure.
    studio->setInputStatus(QStringLiteral("drawing"));
    studio->finish(makeInk(2));
    clock.advance(milliseconds(400));
    ASSERT_TRUE(waitUntil([&] { return studio->inputStatus() == autosaveFailed; }));
    EXPECT_EQ(studio->board().strokes.size(), 2u);

    // Save to a named file still works.
    const QString named = dir.filePath(QStringLiteral("Sketch.tavlo"));
    dialogs.savePanels.push_back(named);
    EXPECT_TRUE(studio->save(false));
    settle();
    EXPECT_EQ(readBoard(named), studio->board());

    // At quit a person is asked: back to the board, or the board saved elsewhere first.
    studio->finish(makeInk(3));
    // The answers are indexes into the buttons and are used in order. The first quit gets 1, Back
    // to Board, and is called off; the second gets 0, Save As…, and goes ahead once the board is
    // in the other file.
    dialogs.answers = { 1, 0 };
    EXPECT_FALSE(studio->prepareToQuit(Studio::Quitter::Person));
    EXPECT_EQ(dialogs.lastButtons,
              QStringList({ QStringLiteral("Save As…"), QStringLiteral("Back to Board") }));
    const QString elsewhere = dir.filePath(QStringLiteral("Elsewhere.tavlo"));
    dialogs.savePanels.push_back(elsewhere);
    EXPECT_TRUE(studio->prepareToQuit(Studio::Quitter::Person));
    EXPECT_EQ(readBoard(elsewhere), studio->board());
    EXPECT_EQ(readBoard(elsewhere)->strokes.size(), 3u);
    EXPECT_TRUE(dialogs.errors.isEmpty());
    // The quit did not clear away what blocks the recovery file.
    EXPECT_TRUE(QFileInfo(recoveryPath).isDir());
}

// An autosave that runs out of memory fails as any other failed autosave does, and the
// recovery file stays as it was; the board in memory and the editing go on. In a child whose
// address space is capped a little above what it maps, so that the write cannot map the
// blocks it hands to the disk: no write before the cap has left it spare ones.
TEST_F(AutosaveTest, AnAutosaveOutOfMemoryKeepsTheOldFileAndSaysSo)
{
    if (!test::addressSpaceCapsWork)
        GTEST_SKIP() << "a sanitizer reserves more address space than any cap allows";
    // This style runs the test program afresh for the child. A plain fork would copy only the
    // calling thread, and the child needs a working writer thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs only in the child, where a failed expectation would not reach the parent. Findings are
    // counted instead and become the exit code, and only zero passes.
    const auto capped = [&] {
        Board old = defaultBoard();
        old.strokes.push_back(makeInk(7));
        // The studio has already started, so it does not load this board. Its own board stays
        // empty until the edit below, which is why one stroke is expected at the end.
        writeBoard(recoveryPath, old);
        QFile file(recoveryPath);
        if (!file.open(QIODevice::ReadOnly))
            std::_Exit(3);
        // Read before the cap, while there is still memory to spare for the reference copy.
        const QByteArray oldBytes = file.readAll();
        file.close();
        WriteLog log(*studio);
        // Leaves 4 MiB of room, since 4 << 20 is 4,194,304 bytes.
        if (!test::capAddressSpace(4 << 20))
            std::_Exit(2);
        studio->finish(makeInk(1));
        clock.advance(milliseconds(400));
        int wrong = 0;
        if (!waitUntil([&] { return studio->inputStatus() == autosaveFailed; }, 10'000)) {
            std::fprintf(stderr, "status: %s\n", qPrintable(studio->inputStatus()));
            ++wrong;
        }
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != oldBytes) {
            std::fprintf(stderr, "the recovery file changed\n");
            ++wrong;
        }
        const std::vector<BoardWriter::Report> reports = log.reports();
        // The status text is the same for every failed autosave, so the error itself has to be
        // checked to know that memory was the cause.
        if (reports.size() != 1 || reports[0].status.ok()
            || reports[0].status.error() != outOfMemoryError()) {
            std::fprintf(stderr, "the write did not run out of memory\n");
            ++wrong;
        }
        if (studio->board().strokes.size() != 1)
            ++wrong;
        // Leaves without running destructors or exit handlers, which would otherwise have to work
        // under the cap.
        std::_Exit(wrong);
    };
    EXPECT_EXIT(capped(), testing::ExitedWithCode(0), "");
}

TEST(RecoveryFolderTest, TheRecoveryFolderAndFileArePrivateToTheUser)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Tavlo"));
    const QString path = folder + QStringLiteral("/Recovery.tavlo");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Qt keeps one hex digit each for owner, user, group and others, so 0x7755 is rwxr-xr-x and
    // the file's 0x6644 is rw-r--r--. Both are set by hand so that the umask has no say, and
    // starting the Studio must take the group and other bits away.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::Permissions(0x7755)));
    ASSERT_TRUE(writeFileAtomically(path, encodeBoard(defaultBoard()).value()));
    ASSERT_TRUE(QFile::setPermissions(path, QFile::Permissions(0x6644)));
    Studio studio(path);
    // Both sets are listed because Qt reports the rights of the owner and those of the current
    // user separately, and here they are the same person.
    const auto owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
            | QFile::WriteUser | QFile::ExeUser;
    EXPECT_EQ(QFileInfo(folder).permissions(), owner);
    EXPECT_EQ(QFileInfo(path).permissions(), owner & ~(QFile::ExeOwner | QFile::ExeUser));
}

TEST_F(StudioTest, AQuitNobodyAnswersKeepsTheBoardThatCannotBeWrittenForTheNextStart)
{
    const QString state = dir.filePath(QStringLiteral("state"));
    const QByteArray oldState = qgetenv("XDG_STATE_HOME");
    // The fixture's studio already exists at this point, so the state folder has to be looked up
    // when the copy is written, not at start.
    qputenv("XDG_STATE_HOME", QFile::encodeName(state));
    FakeDialogs dialogs;
    studio->setDialogs(&dialogs);
    ASSERT_TRUE(QDir().mkpath(recoveryPath)); // every write of the recovery file fails

    studio->finish(makeInk(1));
    studio->finish(makeInk(2));
    // With nobody to answer, the quit must go ahead without a dialog, even though the recovery
    // file cannot be written. The board goes to the state folder instead.
    EXPECT_TRUE(studio->prepareToQuit(Studio::Quitter::Nobody));
    EXPECT_TRUE(dialogs.log.isEmpty()) << dialogs.log.join(QLatin1Char('\n')).toStdString();
    const Board atQuit = studio->board();
    studio->setCanvas(nullptr);
    studio.reset();
    const QFileInfo folder(dir.filePath(QStringLiteral("state/tavlo-mark")));
    // Masking out the owner's and user's bits leaves those of group and others, and none may be
    // set.
    EXPECT_EQ(folder.permissions()
                      & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                          | QFile::WriteUser | QFile::ExeUser),
              QFile::Permissions());

    // The next start, with the recovery folder mended, recovers that board and says where
    // it came from; once a quit writes the recovery file again the copy goes.
    ASSERT_TRUE(QDir(recoveryPath).removeRecursively());
    Studio next(recoveryPath);
    EXPECT_EQ(next.board(), atQuit);
    EXPECT_EQ(next.name(), QStringLiteral("Recovered board"));
    EXPECT_TRUE(next.inputStatus().startsWith(QStringLiteral("Recovered from ") + state))
            << next.inputStatus().toStdString();
    // This quit can write the recovery file again, and only then may the copy be removed; the two
    // checks below look at both halves.
    EXPECT_TRUE(next.prepareToQuit(Studio::Quitter::Nobody));
    EXPECT_TRUE(QDir(folder.absoluteFilePath()).isEmpty());
    EXPECT_EQ(readBoard(recoveryPath), atQuit);
    qputenv("XDG_STATE_HOME", oldState);
}

TEST_F(StudioTest, AFailureReportedAfterTheStudioIsGoneIsDropped)
{
    ASSERT_TRUE(QDir().mkpath(recoveryPath));
    studio->finish(makeInk(1));
    studio->setCanvas(nullptr);
    studio.reset(); // the write fails on the writer thread; nobody is told
    // Delivers whatever the writer posted to this thread. A report that still reached for the
    // destroyed Studio would bring the test down here, so arriving at the next line is the check.
    QCoreApplication::processEvents();
    SUCCEED();
}

// The boards are told apart by their stroke counts, 1 and 2. The first is cancelled, so the first
// report is 2. Then writeNow overtakes the waiting board and reports 2 again, without cancelling
// it, and the waiting board follows as 1 when its 50 ms are over.
TEST(BoardWriterTest, ACancelledWriteNeverRunsAndWritesKeepTheirOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.tavlo"));
    BoardWriter writer;
    ManualTimer &clock = ManualTimer::installIn(writer);
    std::mutex mutex;
    std::vector<std::size_t> written;
    writer.setObserver([&](const BoardWriter::Report &report) {
        std::lock_guard lock(mutex);
        written.push_back(report.strokeCount);
    });
    // The observer adds to the list from the writer thread, so even its size is read under the
    // lock.
    const auto count = [&] {
        std::lock_guard lock(mutex);
        return written.size();
    };
    Board one = defaultBoard();
    one.strokes.push_back(makeInk(1));
    Board two = one;
    two.strokes.push_back(makeInk(2));
    writer.schedule(one, nullptr, nullptr, path, milliseconds(100));
    writer.cancelPending();
    writer.schedule(two, nullptr, nullptr, path, milliseconds(100));
    clock.advance(milliseconds(100));
    ASSERT_TRUE(waitUntil([&] { return count() == 1; }));
    writer.schedule(one, nullptr, nullptr, path, milliseconds(50));
    EXPECT_TRUE(writer.writeNow(two, path).ok());
    clock.advance(milliseconds(50));
    ASSERT_TRUE(waitUntil([&] { return count() == 3; }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(written, (std::vector<std::size_t> { 2, 2, 1 }));
}

} // namespace
} // namespace tavlo
