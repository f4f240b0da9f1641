// Power cuts at every moment of a named Save, of a small board's autosave and of a run of
// journal appends and checkpoints: for every state the disk may be left in, the next start
// must find the board as it was before the step or after it. Never a mix of the two, never
// nothing, never an error while a good board was on disk.
#include "CrashStates.h"
#include "StudioFixture.h"
#include "model/Fixtures.h"

#include "model/BoardFormat.h"
#include "model/BoardReader.h"
#include "platform/BoardImageCheck.h"
#include "studio/BoardWriter.h"
#include "studio/RecoveryJournal.h"
#include "studio/RecoveryStore.h"

#include <QDir>
#include <QFile>

#include <iostream>

namespace tavlo {
namespace {

Ink inkOf(int n, int samples)
{
    Ink ink = makeInk(n, Tool::Pen, samples);
    ink.color = { 0.25, n % 7 / 7.0, 0.5, 1 };
    return ink;
}

Board boardOf(int strokes, int samples)
{
    Board board = defaultBoard();
    for (int i = 0; i < strokes; ++i)
        board.strokes.push_back(inkOf(i, samples));
    return board;
}

// Puts the disk calls of this process under a recorder for the scope's lifetime.
class Recording
{
public:
    Recording() { setDiskCalls(&disk); }
    ~Recording() { setDiskCalls(nullptr); }
    Recording(const Recording &) = delete;
    Recording &operator=(const Recording &) = delete;
    RecordingDisk disk;
};

FolderState folderState(const QString &folder)
{
    FolderState state;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            state[name] = file.readAll();
    }
    return state;
}

void writeState(const QString &folder, const FolderState &state)
{
    QDir dir(folder);
    dir.removeRecursively();
    QDir().mkpath(folder);
    for (const auto &[name, content] : state) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
}

QString describe(const FolderState &state)
{
    QStringList parts;
    for (const auto &[name, content] : state)
        parts << QStringLiteral("%1 (%2 bytes)").arg(name).arg(content.size());
    return parts.join(QStringLiteral(", "));
}

// Runs `steps` (each gets its index), recording their disk calls, then checks every crash
// state at every point against `read`: the board read must be the one before the step in
// progress or the one after it. `boards[0]` is the board on disk before the first step,
// `boards[i + 1]` the one step i leaves. Returns the number of states checked.
std::size_t checkEveryCrash(const QString &folder, const std::vector<Board> &boards,
                            const std::function<void(int step, RecordingDisk &)> &run,
                            const std::function<std::optional<Board>(const QString &)> &read)
{
    const FolderState initial = folderState(folder);
    std::vector<DiskOp> ops;
    {
        Recording recording;
        for (int step = 0; step + 1 < int(boards.size()); ++step) {
            recording.disk.start(step);
            run(step, recording.disk);
            recording.disk.done(step);
        }
        ops = recording.disk.ops();
    }
    const QString scratch = folder + QStringLiteral("-crash");
    std::size_t states = 0;
    int done = -1;
    int started = -1;
    for (std::size_t point = 0; point <= ops.size(); ++point) {
        if (point > 0 && ops[point - 1].kind == DiskOp::Done)
            done = ops[point - 1].step;
        if (point > 0 && ops[point - 1].kind == DiskOp::Start)
            started = ops[point - 1].step;
        const Board &before = boards[std::size_t(done + 1)];
        const Board &after = boards[std::size_t(started + 1)];
        states += forEachCrashState(initial, ops, point, [&](const FolderState &state) {
            writeState(scratch, state);
            const std::optional<Board> board = read(scratch);
            ASSERT_TRUE(board) << "no board after call " << point << ": "
                               << describe(state).toStdString();
            ASSERT_TRUE(*board == before || *board == after)
                    << "after call " << point << ", the board is neither the one before step "
                    << started << " nor the one after it: " << describe(state).toStdString();
        });
        if (testing::Test::HasFatalFailure())
            return states;
    }
    QDir(scratch).removeRecursively();
    return states;
}

std::optional<Board> readWhole(const QString &path)
{
    Result<Board> board = readBoardFile(path, firstImageFault);
    return board ? std::optional<Board>(board.value()) : std::nullopt;
}

std::optional<Board> readRecovery(const QString &path)
{
    bool lost = false;
    Result<Board> board = readRecoveryFile(path, &lost, firstImageFault);
    return board ? std::optional<Board>(board.value()) : std::nullopt;
}

class CrashStateTest : public testing::Test
{
protected:
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("Tavlo"));
    QString file(const QString &name) const { return QDir(folder).filePath(name); }

    void SetUp() override { ASSERT_TRUE(QDir().mkpath(folder)); }
    static void report(const char *what, std::size_t states)
    {
        std::cout << what << ": " << states << " crash states checked\n";
        testing::Test::RecordProperty(what, int(states));
    }
};

TEST_F(CrashStateTest, ANamedSaveLeavesTheOldBoardOrTheNew)
{
    const QString path = file(QStringLiteral("Sketch.tavlo"));
    // Large enough to go to the disk in more than one write.
    const std::vector<Board> boards { boardOf(3, 40), boardOf(9, 800) };
    ASSERT_TRUE(BoardWriter::write(boards[0], path).ok());
    const std::size_t states = checkEveryCrash(
            folder, boards,
            [&](int, RecordingDisk &) { ASSERT_TRUE(BoardWriter::write(boards[1], path).ok()); },
            [](const QString &at) {
                return readWhole(QDir(at).filePath(QStringLiteral("Sketch.tavlo")));
            });
    report("named save", states);
    EXPECT_GT(states, 20u);
}

TEST_F(CrashStateTest, ASmallBoardsAutosaveLeavesTheOldBoardOrTheNew)
{
    const QString path = file(QStringLiteral("Recovery.tavlo"));
    Board after = boardOf(4, 50);
    after.images = std::vector<BoardImage> { { QUuid::createUuid(), tinyPng(), 1, 2, 3, 4 } };
    const std::vector<Board> boards { boardOf(4, 50), after };
    ASSERT_TRUE(BoardWriter::write(boards[0], path).ok());
    RecoveryStore store;
    const std::size_t states = checkEveryCrash(
            folder, boards,
            [&](int, RecordingDisk &) {
                ASSERT_TRUE(store.save(boards[1], path, RecoveryStore::Kind::Autosave).ok());
                EXPECT_FALSE(store.lastWritten().appended);
            },
            [](const QString &at) {
                return readRecovery(QDir(at).filePath(QStringLiteral("Recovery.tavlo")));
            });
    report("small autosave", states);
    EXPECT_GT(states, 20u);
}

TEST_F(CrashStateTest, JournalAppendsAndCheckpointsLeaveABoardOfTheLastStepOrTheOneBefore)
{
    const QString path = file(QStringLiteral("Recovery.tavlo"));
    // Every board here counts as large, and the journal is folded in once it passes the
    // checkpoint's size.
    RecoveryStore store(0, 1);
    using Kind = RecoveryStore::Kind;
    struct Step {
        Board board;
        Kind kind;
        bool appended;
    };
    std::vector<Step> steps;
    Board board = boardOf(6, 30);
    const Board start = board;
    const auto add = [&](Kind kind, bool appended) { steps.push_back({ board, kind, appended }); };
    board.strokes.push_back(inkOf(10, 30));
    add(Kind::Autosave, false); // the first write of a run is whole
    board.strokes.push_back(inkOf(11, 30));
    add(Kind::Autosave, true); // the journal made, with its first record
    board.strokes.push_back(inkOf(12, 30));
    add(Kind::Autosave, true);
    board.strokes.pop_back();
    board.images = std::vector<BoardImage> { { QUuid::createUuid(), tinyPng(), 1, 2, 3, 4 } };
    add(Kind::Autosave, true);
    board.images->front().x = 40;
    board.dark = true;
    add(Kind::Autosave, true);
    board.strokes.push_back(inkOf(13, 900)); // past the journal's share: whole
    add(Kind::Autosave, false);
    board.strokes.push_back(inkOf(14, 30));
    add(Kind::Autosave, true);
    // Back to the board of the checkpoint on disk, as undo can: the journal beside it must
    // not be replayed over the new, identical checkpoint.
    board = steps.back().board;
    board.strokes.pop_back();
    add(Kind::Checkpoint, false);
    board.strokes.push_back(inkOf(15, 30));
    add(Kind::Autosave, true);
    add(Kind::Checkpoint, false); // a quit

    ASSERT_TRUE(BoardWriter::write(start, path).ok());
    // A journal left by an earlier run, of another checkpoint.
    {
        QFile stale(journalPathFor(path));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write(journalHeader(CheckpointId { 5, 6, 7 }) + journalRecord(start, Board()));
    }
    std::vector<Board> boards { start };
    for (const Step &step : steps)
        boards.push_back(step.board);
    const std::size_t states = checkEveryCrash(
            folder, boards,
            [&](int index, RecordingDisk &) {
                const Step &step = steps[std::size_t(index)];
                ASSERT_TRUE(store.save(step.board, path, step.kind).ok());
                EXPECT_EQ(store.lastWritten().appended, step.appended) << "step " << index;
            },
            [](const QString &at) {
                return readRecovery(QDir(at).filePath(QStringLiteral("Recovery.tavlo")));
            });
    report("journal appends and checkpoints", states);
    EXPECT_GT(states, 200u);
    EXPECT_EQ(folderState(folder).size(), 1u);
}

} // namespace
} // namespace tavlo
