/*
 * Checks that edits appended to a journal beside the recovery file bring back exactly the board
 * they were made on. The first tests work on bytes alone: EditWalk makes a chain of random boards,
 * journalOf() writes one record per step, and replayJournal() must reproduce the board at any
 * record, stop at damage and refuse a journal of another checkpoint. JournalTest then runs a whole
 * Studio with a hand-moved clock, waits for the writer's reports, and starts new Studios on the
 * same files as after a crash. Its board is large, because small ones are written whole.
 */
#include "ManualTimer.h"
#include "StudioFixture.h"
#include "model/Fixtures.h"
#include "support/FakeDialogs.h"

#include "model/BoardFormat.h"
#include "platform/FileLock.h"
#include "studio/BoardWriter.h"
#include "studio/RecoveryJournal.h"
#include "studio/RecoveryStore.h"

#include <QFile>

#include <mutex>
#include <random>

namespace tavlo {
namespace {

using std::chrono::milliseconds;

const QString lastChangesLost =
        QStringLiteral("Recovered board — the last changes could not be recovered");

// A failed encode gives a fixed text, so value() is never read from a failed Result.
QByteArray encoded(const Board &board)
{
    Result<QByteArray> bytes = encodeBoard(board);
    return bytes ? bytes.value() : QByteArray("encode failed");
}

// A board's life as the Studio leads it: strokes drawn, undone and redone (the redone stroke
// is the very one undone), the board cleared and the clearing undone, images added, moved,
// resized and deleted, and the paper changed. Every state is kept.
class EditWalk
{
public:
    // The same seed gives the same choices, so a failing walk can be run again. Image ids come
    // from createUuid() and still differ between runs.
    explicit EditWalk(unsigned seed) : m_random(seed) { m_boards.push_back(defaultBoard()); }

    // Copies the newest board, makes one random edit and keeps the result. An edit that finds
    // nothing to work on, such as an undo without strokes, still adds a board, so boards()[k] is
    // always the state after k steps. The returned reference lasts only until the next step, which
    // may move the vector's storage.
    const Board &step()
    {
        Board board = m_boards.back();
        switch (pick(12)) {
        case 0:
        case 1:
        case 2: {
            Ink ink;
            ink.tool = Tool(2 + pick(4));
            // 1.0 / 3 has no exact decimal or binary form, so a journal that rounded its numbers
            // would fail the comparison.
            ink.color = { pick(11) / 10.0, 0.5, 1.0 / 3, 1 };
            ink.width = 0.5 + pick(60);
            ink.angle = pick(360) - 0.25;
            SampleVector samples(std::size_t(pick(40)));
            for (Sample &s : samples)
                s = Sample { pick(4000) / 3.0, pick(4000) * 0.1, pick(101) / 100.0 };
            ink.setSamples(std::move(samples));
            board.strokes.push_back(ink);
            m_undone.clear();
            break;
        }
        case 3:
            if (!board.strokes.empty()) {
                m_undone.push_back(board.strokes.back());
                board.strokes.pop_back();
            }
            break;
        case 4:
            if (!m_undone.empty()) {
                board.strokes.push_back(m_undone.back());
                m_undone.pop_back();
            }
            break;
        case 5:
            if (pick(3) == 0) {
                m_cleared = board.strokes;
                board.strokes.clear();
            } else if (m_cleared) {
                board.strokes = *m_cleared;
                m_cleared.reset();
            }
            break;
        case 6: {
            // Between 1 and 3000 random bytes, not a real PNG: replay has to return image data
            // byte for byte without decoding it.
            QByteArray png(pick(3000) + 1, Qt::Uninitialized);
            for (char &c : png)
                c = char(pick(256));
            if (!board.images)
                board.images.emplace();
            board.images->push_back(BoardImage { QUuid::createUuid(), png, double(pick(900)),
                                                 double(pick(900)), 10.0 + pick(90), 7.5 });
            break;
        }
        case 7:
        case 8:
            if (!board.imageList().empty()) {
                BoardImage &image = (*board.images)[std::size_t(pick(board.images->size()))];
                if (pick(2) == 0) {
                    image.x += pick(50) - 25.5;
                    image.y -= 3;
                } else {
                    image.width *= 1.25;
                    image.height += 1;
                }
            }
            break;
        case 9:
            // With no image to delete, the step switches between an absent list and a present but
            // empty one, two states that the replay must keep apart.
            if (!board.imageList().empty())
                board.images->erase(board.images->begin() + pick(board.images->size()));
            else
                board.images = pick(2) ? std::nullopt
                                       : std::optional<std::vector<BoardImage>>(std::in_place);
            break;
        case 10:
            board.canvasWidth = pick(4) == 0 ? std::nullopt : std::optional<double>(640 + pick(9));
            board.canvasHeight = 480.5;
            break;
        default:
            board.dark = pick(3) == 0 ? std::nullopt : std::optional<bool>(pick(2) == 1);
            board.grid = !board.grid;
            break;
        }
        m_boards.push_back(std::move(board));
        return m_boards.back();
    }

    const std::vector<Board> &boards() const { return m_boards; }

private:
    // `n` must not be 0, since it is the divisor; callers that pass a list's size check first that
    // the list is not empty.
    int pick(std::size_t n) { return int(m_random() % n); }

    std::mt19937 m_random;
    std::vector<Board> m_boards;
    std::vector<Ink> m_undone;
    std::optional<InkList> m_cleared;
};

// A journal of one record per step of a walk; `ends[k]` is where the record of step k ends.
struct WalkJournal {
    CheckpointId id { 1234, 5, 6 };
    // Members are initialised in the order they are declared: the header needs `id`, and `ends`
    // needs the header's size. Keep this order. ends[0] is thus the end of the header, before any
    // record.
    QByteArray bytes = journalHeader(id);
    std::vector<qsizetype> ends { bytes.size() };
};

// The walk must be new: after earlier steps, ends[k] and walk.boards()[k] would no longer belong
// together.
WalkJournal journalOf(EditWalk &walk, int steps)
{
    WalkJournal journal;
    for (int i = 0; i < steps; ++i) {
        // This has to be a copy, because step() adds to the vector and may leave a reference into
        // it dangling.
        const Board before = walk.boards().back();
        journal.bytes += journalRecord(before, walk.step());
        journal.ends.push_back(journal.bytes.size());
    }
    return journal;
}

TEST(RecoveryJournal, RandomEditsReplayToExactlyTheBoardOfEachRecord)
{
    for (unsigned seed = 1; seed <= 12; ++seed) {
        EditWalk walk(seed);
        const WalkJournal journal = journalOf(walk, 80);
        // A journal cut exactly at the end of a record is whole, only shorter, so it must not
        // count as damaged. k = 0 tests a header without records; the last k is 77 of 80.
        for (std::size_t k = 0; k < journal.ends.size(); k += 7) {
            const std::optional<JournalReplay> replay = replayJournal(
                    walk.boards().front(), journal.id,
                    std::span<const char>(journal.bytes.constData(), std::size_t(journal.ends[k])));
            ASSERT_TRUE(replay);
            EXPECT_FALSE(replay->damaged);
            EXPECT_EQ(replay->records, k);
            ASSERT_EQ(replay->board, walk.boards()[k]) << "seed " << seed << ", record " << k;
            ASSERT_EQ(encoded(replay->board), encoded(walk.boards()[k]));
        }
    }
}

TEST(RecoveryJournal, ADamagedRecordEndsTheReplayAtTheRecordBeforeIt)
{
    EditWalk walk(99);
    const WalkJournal journal = journalOf(walk, 30);
    const auto replayOf = [&](const QByteArray &bytes) {
        return replayJournal(walk.boards().front(), journal.id,
                             std::span<const char>(bytes.constData(), std::size_t(bytes.size())));
    };
    // Cut anywhere inside the last record: torn as a crash leaves it.
    const qsizetype lastStart = journal.ends[29];
    // The loop starts one byte into the last record, because a cut at `lastStart` itself would
    // leave 29 complete records and no damage. goodBytes must point to the end of those 29.
    for (qsizetype cut = lastStart + 1; cut < journal.bytes.size(); ++cut) {
        const std::optional<JournalReplay> replay = replayOf(journal.bytes.left(cut));
        ASSERT_TRUE(replay);
        EXPECT_TRUE(replay->damaged);
        ASSERT_EQ(replay->board, walk.boards()[29]) << "cut at " << cut;
        EXPECT_EQ(replay->goodBytes, std::size_t(lastStart));
    }
    // One byte changed in the 11th record, its length field included: the replay stops there.
    for (qsizetype at = journal.ends[10]; at < journal.ends[11]; at += 5) {
        QByteArray bytes = journal.bytes;
        bytes[at] = char(bytes[at] ^ 0x20);
        const std::optional<JournalReplay> replay = replayOf(bytes);
        ASSERT_TRUE(replay);
        EXPECT_TRUE(replay->damaged);
        ASSERT_EQ(replay->board, walk.boards()[10]) << "byte " << at;
    }
    // Zeros where the file was extended but its data never arrived.
    const std::optional<JournalReplay> zeros = replayOf(journal.bytes + QByteArray(4096, '\0'));
    // The zeros must count as damage and not as a run of empty records, while all 30 real records
    // before them are still applied.
    ASSERT_TRUE(zeros);
    EXPECT_TRUE(zeros->damaged);
    EXPECT_EQ(zeros->board, walk.boards().back());
}

TEST(RecoveryJournal, AJournalOfAnotherCheckpointIsIgnored)
{
    EditWalk walk(5);
    const WalkJournal journal = journalOf(walk, 5);
    const std::span<const char> bytes(journal.bytes.constData(), std::size_t(journal.bytes.size()));
    // Each id differs from the journal's in one field, so all three fields have to match. Changes
    // replayed on a checkpoint they were not made on would give a wrong board.
    for (const CheckpointId &other :
         { CheckpointId { 1235, 5, 6 }, CheckpointId { 1234, 4, 6 }, CheckpointId { 1234, 5, 7 } })
        EXPECT_FALSE(replayJournal(walk.boards().front(), other, bytes));
    QByteArray header = journal.bytes;
    header[9] = char(header[9] ^ 1);
    EXPECT_FALSE(journalCheckpoint(std::span<const char>(header.constData(), 28)));
    // An intact header that was cut short gives no checkpoint id either.
    EXPECT_FALSE(journalCheckpoint(bytes.first(27)));
}

// Strokes heavy enough that a few of them pass the size below which boards are written whole.
Ink heavyInk(int n)
{
    Ink ink = makeInk(n);
    SampleVector samples(20'000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = Sample { n + i * 0.25, i * 0.5, double(i % 100) / 100 };
    ink.setSamples(std::move(samples));
    return ink;
}

// Starts every test with a board of twelve heavy strokes already written whole, so that the next
// autosave can append.
class JournalTest : public StudioTest
{
protected:
    // Installed during construction, so the base fixture must already have made `studio` by then.
    // The writer owns the timer: after restart() this reference is dead and the new Studio runs on
    // its own timer, so autosave() must not be called again.
    ManualTimer &clock = ManualTimer::installIn(studio->boardWriter());
    std::mutex mutex;
    std::vector<BoardWriter::Report> reports;

    void SetUp() override
    {
        StudioTest::SetUp();
        studio->boardWriter().setObserver([this](const BoardWriter::Report &report) {
            std::lock_guard lock(mutex);
            reports.push_back(report);
        });
        for (int i = 0; i < 12; ++i)
            studio->finish(heavyInk(i));
        studio->flush();
        // If the threshold grew past this board, every write would be a whole one and the tests of
        // appending would lose their subject.
        ASSERT_GT(QFileInfo(recoveryPath).size(), qint64(RecoveryStore::smallBoardBytes));
    }

    BoardWriter::Report autosave()
    {
        // Counted before the clock moves, since the report may arrive before the wait begins.
        // There must be an unsaved change, or no report comes and the wait fails.
        const std::size_t before = count();
        clock.advance(milliseconds(400));
        EXPECT_TRUE(waitUntil([&] { return count() > before; }));
        std::lock_guard lock(mutex);
        return reports.back();
    }
    // Takes the mutex itself, so it must not be called with the lock held: std::mutex is not
    // recursive.
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return reports.size();
    }
    // Hidden files are listed too, so a leftover temporary file would fail the comparisons. Names
    // come sorted, as in the two lists below.
    QStringList folder() const
    {
        return QDir(QFileInfo(recoveryPath).absolutePath())
                .entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    // A start after a crash: the Studio goes without flush().
    std::unique_ptr<Studio> restart()
    {
        studio->setCanvas(nullptr);
        // The old Studio goes before the new one is made, so that two never work on the same
        // recovery file.
        studio.reset();
        return std::make_unique<Studio>(recoveryPath);
    }
};

const QStringList checkpointOnly { QStringLiteral("Recovery.tavlo"),
                                   QStringLiteral("Recovery.tavlo.lock") };
const QStringList withJournal { QStringLiteral("Recovery.tavlo"),
                                QStringLiteral("Recovery.tavlo.journal"),
                                QStringLiteral("Recovery.tavlo.lock") };

TEST_F(JournalTest, ALargeBoardsEditsAreAppendedAndTheNextStartReplaysThem)
{
    EXPECT_EQ(folder(), checkpointOnly);
    const QByteArray checkpoint = [&] {
        QFile file(recoveryPath);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();

    studio->finish(makeInk(100));
    BoardWriter::Report report = autosave();
    EXPECT_TRUE(report.status.ok());
    EXPECT_TRUE(report.appended);
    EXPECT_LT(report.bytes, 1000u);
    // Two undos take back the small stroke and one of the heavy ones, and a single autosave covers
    // both.
    studio->undo();
    studio->undo();
    EXPECT_TRUE(autosave().appended);
    studio->addImage(BoardImage { QUuid::createUuid(), tinyPng(), 10, 20, 30, 40 });
    studio->setDark(true);
    EXPECT_TRUE(autosave().appended);
    studio->nudgeImage(studio->board().images->front().id, 5, 0);
    EXPECT_TRUE(autosave().appended);
    EXPECT_EQ(folder(), withJournal);

    const Board board = studio->board();
    studio = restart();
    // The checkpoint itself was never touched.
    QFile file(recoveryPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), checkpoint);
    // Exactly as the recovery file alone would have come back.
    EXPECT_EQ(studio->board(), board);
    EXPECT_EQ(studio->name(), QStringLiteral("Recovered board"));
    EXPECT_TRUE(studio->isDirty());
    EXPECT_EQ(studio->inputStatus(), Studio::readyStatus());
    // Each recovered stroke becomes one undo entry, here 12 + 1 - 2 = 11. The image and the dark
    // setting get none, and the undone strokes cannot be redone.
    EXPECT_EQ(studio->undoHistory().size(), board.strokes.size());
    EXPECT_FALSE(studio->canRedo());

    // A normal quit folds the journal into the recovery file.
    studio->flush();
    EXPECT_EQ(folder(), checkpointOnly);
    studio = restart();
    EXPECT_EQ(studio->board(), board);
}

TEST_F(JournalTest, ADamagedJournalCostsOnlyTheChangesAfterItsLastGoodRecord)
{
    studio->finish(makeInk(100));
    autosave();
    const Board good = studio->board();
    studio->finish(makeInk(101));
    autosave();
    const QString journal = journalPathFor(recoveryPath);
    const qint64 size = QFileInfo(journal).size();
    // Cutting three bytes tears the last record, which holds stroke 101; the record of stroke 100
    // stays whole.
    ASSERT_TRUE(QFile::resize(journal, size - 3));

    // Read at construction, and read on a helper thread after the window showed.
    for (const Studio::RecoveryLoad load :
         { Studio::RecoveryLoad::Now, Studio::RecoveryLoad::Later }) {
        // The second round reads the files that the first one left and expects the same warning.
        // Recovering must therefore not replace the damaged journal by itself, before anything is
        // written.
        studio->setCanvas(nullptr);
        studio.reset();
        studio = std::make_unique<Studio>(recoveryPath, nullptr, load);
        studio->recoverInBackground();
        ASSERT_TRUE(waitUntil([&] { return !studio->isRecovering(); }, 10'000));
        EXPECT_EQ(studio->board(), good);
        EXPECT_EQ(studio->inputStatus(), lastChangesLost);
        EXPECT_EQ(studio->name(), QStringLiteral("Recovered board"));
        EXPECT_TRUE(studio->isDirty());
        EXPECT_EQ(studio->undoHistory().size(), good.strokes.size());
    }
}

// A new board shares nothing with the checkpoint, so it is written whole and the old journal goes.
// Were it left behind, the next start would have two files that do not belong together.
TEST_F(JournalTest, DocumentCommandsThatReplaceTheBoardWriteItWhole)
{
    studio->finish(makeInk(100));
    EXPECT_TRUE(autosave().appended);
    FakeDialogs dialogs;
    dialogs.answers.push_back(1); // Discard
    studio->setDialogs(&dialogs);
    studio->newBoard();
    const BoardWriter::Report report = autosave();
    EXPECT_FALSE(report.appended);
    EXPECT_EQ(folder(), checkpointOnly);
    studio = restart();
    EXPECT_EQ(studio->board(), defaultBoard());
    EXPECT_EQ(studio->name(), Studio::untitledName());
}

// The limit is the checkpoint's size divided by journalShare. Heavy strokes are appended until the
// writer chooses a whole write, which ends the loop; the bytes appended up to then must fit the
// limit. The bound of 40 ends the loop even if no such write comes, and the folder check then
// fails.
TEST_F(JournalTest, AJournalPastItsShareOfTheBoardIsFoldedIn)
{
    const std::uint64_t share = QFileInfo(recoveryPath).size() / RecoveryStore::journalShare;
    std::uint64_t appended = 0;
    for (int i = 0; i < 40; ++i) {
        studio->finish(heavyInk(50 + i));
        const BoardWriter::Report report = autosave();
        if (!report.appended)
            break;
        appended += report.bytes;
    }
    EXPECT_LE(appended, share);
    EXPECT_EQ(folder(), checkpointOnly);
    const Board board = studio->board();
    studio = restart();
    EXPECT_EQ(studio->board(), board);
}

// Uses StudioTest, not JournalTest, because the latter's board is already past the threshold. The
// folder is looked at only after the Studio and its writer are gone.
TEST_F(StudioTest, ASmallBoardIsAlwaysWrittenWhole)
{
    ManualTimer &clock = ManualTimer::installIn(studio->boardWriter());
    for (int i = 0; i < 5; ++i) {
        studio->finish(makeInk(i));
        clock.advance(milliseconds(400));
    }
    studio->setCanvas(nullptr);
    studio.reset();
    EXPECT_FALSE(QFileInfo::exists(journalPathFor(recoveryPath)));
}

} // namespace
} // namespace tavlo
