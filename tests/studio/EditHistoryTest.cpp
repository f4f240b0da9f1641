/*
 * Drives a Studio through its edit commands and checks what they leave behind: the board, the undo
 * and redo histories, the dirty flag and the change flags that tell a view what to draw again. The
 * tests act on the fixture's `studio` and read `changedParts`, `signalCount` and the fake
 * `canvas`, which holds the stroke in progress and the selection. A recorded edit adds one entry
 * to the undo history; undo and redo move entries between the two histories, last in, first out.
 * Two tables of cases cover the change flags and the clamping of nudges.
 */
#include "StudioFixture.h"
#include "support/FakeDialogs.h"

#include <gmock/gmock.h>

namespace tavlo {
namespace {

std::vector<QUuid> ids(const Board &board)
{
    std::vector<QUuid> out;
    for (const BoardImage &image : board.imageList())
        out.push_back(image.id);
    return out;
}

// An id that is not on the board gives a null rectangle, so a lost image fails a comparison
// instead of crashing the test.
QRectF rectOf(const Board &board, const QUuid &id)
{
    for (const BoardImage &image : board.imageList())
        if (image.id == id)
            return QRectF(image.x, image.y, image.width, image.height);
    return {};
}

TEST_F(StudioTest, FinishAppendsRecordsAndPatchesTheCacheWithoutInvalidating)
{
    studio->redo(); // nothing to redo
    EXPECT_FALSE(studio->isDirty());
    changedParts = {};
    const Ink ink = makeInk(7, Tool::Eraser, 0);
    studio->finish(ink);
    ASSERT_EQ(studio->board().strokes.size(), 1u);
    EXPECT_EQ(studio->board().strokes[0], ink);
    ASSERT_EQ(studio->undoHistory().size(), 1u);
    EXPECT_EQ(std::get<edit::Stroke>(studio->undoHistory()[0]).ink, ink);
    EXPECT_TRUE(studio->isDirty());
    // A view that caches ink draws the one stroke instead of building the layer again.
    EXPECT_TRUE(changedParts & Studio::Change::Appended);
    EXPECT_FALSE(changedParts & Studio::Change::Ink);
}

// Undo has the canvas commit a stroke in progress before it takes an entry back, so one call is
// logged even with an empty history. No change signal may follow.
TEST_F(StudioTest, UndoWithNothingToUndoChangesNothing)
{
    studio->undo();
    EXPECT_FALSE(studio->isDirty());
    EXPECT_EQ(signalCount, 0);
    EXPECT_EQ(canvas.calls, QStringList { QStringLiteral("commit") });
    // Nothing was scheduled: the writer has nothing to do, so the folder stays empty.
    studio.reset();
    EXPECT_FALSE(QFileInfo::exists(recoveryPath));
}

// The pending stroke is committed first and becomes the newest entry, and the undo then takes that
// one back. Stroke 1 stays on the board and stroke 2 waits in redo.
TEST_F(StudioTest, UndoDuringAStrokeRemovesThatStroke)
{
    studio->finish(makeInk(1));
    canvas.pending = makeInk(2);
    studio->undo();
    ASSERT_EQ(studio->board().strokes.size(), 1u);
    EXPECT_EQ(studio->board().strokes[0], makeInk(1));
    ASSERT_EQ(studio->redoHistory().size(), 1u);
    EXPECT_EQ(std::get<edit::Stroke>(studio->redoHistory()[0]).ink, makeInk(2));
    EXPECT_TRUE(changedParts & Studio::Change::Ink);
}

// Two strokes, two undos and one redo leave stroke 1 in the undo history and stroke 2 in redo,
// because the entry undone last is redone first.
TEST_F(StudioTest, UndoRedoMoveSingleEntriesAndANewEditEmptiesRedo)
{
    studio->finish(makeInk(1));
    studio->finish(makeInk(2));
    studio->undo();
    studio->undo();
    studio->redo();
    EXPECT_EQ(studio->board().strokes, InkList { makeInk(1) });
    EXPECT_EQ(studio->undoHistory().size(), 1u);
    EXPECT_EQ(studio->redoHistory().size(), 1u);

    studio->finish(makeInk(3));
    EXPECT_TRUE(studio->redoHistory().empty());
    EXPECT_EQ(studio->board().strokes, (InkList { makeInk(1), makeInk(3) }));
}

TEST_F(StudioTest, ClearBoardRecordsOnlyWhenThereIsSomethingToClear)
{
    studio->clearBoard();
    EXPECT_TRUE(studio->undoHistory().empty());
    EXPECT_FALSE(studio->isDirty());

    // Strokes with images absent: undo brings the strokes back and images stay present.
    studio->finish(makeInk(1));
    studio->finish(makeInk(2));
    ASSERT_FALSE(studio->board().images);
    // No image on the board has this id: the clear drops the selection whatever it points at.
    canvas.selected = QUuid::createUuid();
    studio->clearBoard();
    EXPECT_TRUE(studio->board().strokes.empty());
    // `images` is an optional list: this line checks that it exists, the next that it is empty.
    // Clearing turns an absent list into an empty one, and undo does not turn it back.
    ASSERT_TRUE(studio->board().images);
    EXPECT_TRUE(studio->board().images->empty());
    EXPECT_FALSE(canvas.selected);

    studio->undo();
    EXPECT_EQ(studio->board().strokes, (InkList { makeInk(1), makeInk(2) }));
    ASSERT_TRUE(studio->board().images);
    EXPECT_TRUE(studio->board().images->empty());

    studio->redo();
    EXPECT_TRUE(studio->board().strokes.empty());
    ASSERT_TRUE(studio->board().images);
    EXPECT_TRUE(studio->board().images->empty());
}

TEST_F(StudioTest, ClearBoardWithOnlyImagesRestoresThemInOrder)
{
    const BoardImage a = makeImage(0, 0, 10, 10), b = makeImage(5, 5, 10, 10);
    studio->addImage(a);
    studio->addImage(b);
    studio->clearBoard();
    EXPECT_TRUE(studio->board().imageList().empty());
    studio->undo();
    EXPECT_EQ(studio->board().imageList(), (std::vector<BoardImage> { a, b }));
}

// One row of the table: `act` runs on a fresh Studio, and `dropsCache` says whether Change::Ink
// must be set afterwards, which makes a view build its ink layer again.
struct FlagCase {
    const char *name;
    std::function<void(Studio &)> act;
    bool dropsCache;
};

// GoogleTest finds this function by the argument's type and prints the row's name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const FlagCase &row, std::ostream *out)
{
    *out << row.name;
}

class ChangedFlags : public StudioTest, public testing::WithParamInterface<FlagCase>
{ };

TEST_P(ChangedFlags, EachOperationMarksDirtyAndInvalidatesAsItShould)
{
    GetParam().act(*studio);
    EXPECT_TRUE(studio->isDirty());
    EXPECT_EQ(bool(changedParts & Studio::Change::Ink), GetParam().dropsCache);
}

// Adding a stroke or touching only images must leave the ink cache alone; undoing or redoing a
// stroke, clearing, and changing dark or grid must drop it. The last argument builds test names
// from the rows, so row names must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
        Table, ChangedFlags,
        testing::Values(FlagCase { "finish", [](Studio &s) { s.finish(makeInk(1)); }, false },
                        FlagCase { "undo",
                                   [](Studio &s) {
                                       s.finish(makeInk(1));
                                       s.undo();
                                   },
                                   true },
                        FlagCase { "redo",
                                   [](Studio &s) {
                                       s.finish(makeInk(1));
                                       s.undo();
                                       s.redo();
                                   },
                                   true },
                        FlagCase { "clear",
                                   [](Studio &s) {
                                       s.addImage(makeImage(0, 0, 5, 5));
                                       s.clearBoard();
                                   },
                                   true },
                        FlagCase { "dark", [](Studio &s) { s.setDark(true); }, true },
                        FlagCase { "grid", [](Studio &s) { s.setGrid(false); }, true },
                        FlagCase { "nudge",
                                   [](Studio &s) {
                                       const BoardImage image = makeImage(10, 10, 5, 5);
                                       s.addImage(image);
                                       s.nudgeImage(image.id, 1, 0);
                                   },
                                   false },
                        FlagCase { "addImage", [](Studio &s) { s.addImage(makeImage(0, 0, 5, 5)); },
                                   false },
                        FlagCase {
                                "recordEdit",
                                [](Studio &s) {
                                    s.recordEdit(edit::MoveImage { QUuid::createUuid(), {}, {} });
                                },
                                false }),
        [](const auto &row) { return std::string(row.param.name); });

TEST_F(StudioTest, DarkAndGridRecordOnlyRealChanges)
{
    studio->setDark(false); // absent counts as false: nothing recorded, stays absent
    // `dark` is an optional, so this checks that it is absent; a stored false would fail here.
    EXPECT_FALSE(studio->board().dark);
    EXPECT_TRUE(studio->undoHistory().empty());
    studio->setGrid(true); // the default board has the grid on
    EXPECT_TRUE(studio->undoHistory().empty());
    EXPECT_FALSE(studio->isDirty());

    studio->setDark(true);
    EXPECT_EQ(studio->board().dark, true);
    studio->undo();
    // An absent value compares unequal to false, so this passes only if undo stored the old
    // setting explicitly.
    EXPECT_EQ(studio->board().dark, false); // stored present now
    studio->redo();
    EXPECT_EQ(studio->board().dark, true);

    studio->setGrid(false);
    EXPECT_FALSE(studio->board().grid);
    studio->undo();
    EXPECT_TRUE(studio->board().grid);
    EXPECT_EQ(studio->redoHistory().size(), 1u);
}

// Each removal stores the index the image had at that moment, not its original one. From a, b, c,
// b leaves index 1, and then c leaves index 1 as well. Undo puts c back at 1, giving a, c, and
// then b at 1, giving a, b, c.
TEST_F(StudioTest, RemovalsUndoneInReverseRestoreTheOriginalOrder)
{
    const BoardImage a = makeImage(0, 0, 5, 5), b = makeImage(0, 0, 5, 5),
                     c = makeImage(0, 0, 5, 5);
    studio->addImage(a);
    studio->addImage(b);
    studio->addImage(c);
    ASSERT_TRUE(studio->removeImage(b.id));
    ASSERT_TRUE(studio->removeImage(c.id));
    EXPECT_EQ(std::get<edit::RemoveImage>(studio->undoHistory().back()).index, 1u);
    studio->undo();
    EXPECT_EQ(ids(studio->board()), (std::vector<QUuid> { a.id, c.id }));
    studio->undo();
    EXPECT_EQ(ids(studio->board()), (std::vector<QUuid> { a.id, b.id, c.id }));
    studio->redo();
    EXPECT_EQ(ids(studio->board()), (std::vector<QUuid> { a.id, c.id }));
    EXPECT_FALSE(studio->removeImage(b.id));
}

// A stored index can lie past the end once the list has become shorter. Inserting into a vector
// there is undefined behaviour, so the position is limited to the current size.
TEST_F(StudioTest, UndoneRemovalIsInsertedAtAClampedPosition)
{
    const BoardImage a = makeImage(0, 0, 5, 5), b = makeImage(0, 0, 5, 5);
    studio->addImage(a);
    studio->addImage(b);
    studio->removeImage(b.id); // index 1
    studio->recordEdit(edit::AddImage { a }); // an unrelated entry on top
    studio->undo(); // undo of AddImage a removes every a
    EXPECT_TRUE(studio->board().imageList().empty());
    studio->undo(); // reinserts b at min(1, 0)
    EXPECT_EQ(ids(studio->board()), (std::vector<QUuid> { b.id }));
}

// Undo clears the selection only if the image it removes is the selected one; otherwise the canvas
// would keep the id of an image that is gone.
TEST_F(StudioTest, UndoingTheAdditionOfTheSelectedImageClearsTheSelection)
{
    const BoardImage a = makeImage(0, 0, 5, 5), b = makeImage(0, 0, 5, 5);
    studio->addImage(a);
    studio->addImage(b);
    canvas.selected = a.id;
    studio->undo(); // removes b: a stays selected
    EXPECT_EQ(canvas.selected, a.id);
    studio->undo();
    EXPECT_TRUE(studio->board().imageList().empty());
    ASSERT_TRUE(studio->board().images); // removal leaves the list present
    EXPECT_FALSE(canvas.selected);
    studio->redo();
    EXPECT_EQ(ids(studio->board()), std::vector<QUuid> { a.id });
}

// QRectF(50, 60, -20, -10) spans x from 30 to 50 and y from 50 to 60, so it is stored as 30, 50,
// 20, 10. `twin` shares the id and must not change. The call adds no undo entry: a caller that
// wants the change undoable has to record it separately.
TEST_F(StudioTest, UpdateImageNormalisesAndTouchesOnlyTheFirstWithThatId)
{
    BoardImage a = makeImage(0, 0, 5, 5);
    BoardImage twin = a;
    studio->addImage(a);
    studio->addImage(twin);
    const std::size_t entries = studio->undoHistory().size();
    const bool dirtyBefore = studio->isDirty();
    studio->updateImage(a.id, QRectF(50, 60, -20, -10));
    EXPECT_EQ(studio->board().imageList()[0].x, 30);
    EXPECT_EQ(studio->board().imageList()[0].y, 50);
    EXPECT_EQ(studio->board().imageList()[0].width, 20);
    EXPECT_EQ(studio->board().imageList()[0].height, 10);
    EXPECT_EQ(studio->board().imageList()[1], twin);
    EXPECT_EQ(studio->undoHistory().size(), entries);
    EXPECT_EQ(studio->isDirty(), dirtyBefore);
    studio->updateImage(QUuid::createUuid(), QRectF(1, 1, 1, 1)); // unknown id: nothing
}

struct NudgeCase {
    const char *name;
    QRectF image;
    QSizeF dxdy;
    std::optional<QPointF> to; // nothing: no move, nothing recorded
};

void PrintTo(const NudgeCase &row, std::ostream *out)
{
    *out << row.name;
}

class Nudge : public StudioTest, public testing::WithParamInterface<NudgeCase>
{ };

TEST_P(Nudge, ClampsThePositionIntoTheCanvas)
{
    // The fresh board: 4096 by 4096.
    const NudgeCase &c = GetParam();
    BoardImage image = makeImage(c.image.x(), c.image.y(), c.image.width(), c.image.height());
    studio->addImage(image);
    const std::size_t before = studio->undoHistory().size();
    const bool moved = studio->nudgeImage(image.id, c.dxdy.width(), c.dxdy.height());
    EXPECT_EQ(moved, c.to.has_value());
    const QRectF now = rectOf(studio->board(), image.id);
    if (c.to) {
        // QPointF's == is fuzzy as well, so for tinyMove it is the return value and the extra
        // entry that show the move was made.
        EXPECT_EQ(now.topLeft(), *c.to);
        EXPECT_EQ(now.size(), c.image.size());
        EXPECT_EQ(studio->undoHistory().size(), before + 1);
    } else {
        EXPECT_EQ(now, c.image);
        EXPECT_EQ(studio->undoHistory().size(), before);
    }
}

// A position is limited to the range from 0 to canvas minus image size. For outsideIsPulledIn,
// 5000 + 1 is cut to 4096 - 100 = 3996. For widerThanCanvasPinsToZero the upper limit would be
// 4096 - 5000 = -904, so 0 has to win. For atLeftEdge, -1 is cut back to 0, where the image
// already is, so nothing moves and nothing is recorded.
INSTANTIATE_TEST_SUITE_P(
        Table, Nudge,
        testing::Values(
                NudgeCase { "plain", QRectF(10, 10, 100, 50), QSizeF(1, -1), QPointF(11, 9) },
                // Far below what QRectF's fuzzy == can tell apart, but a move all the same.
                NudgeCase { "tinyMove", QRectF(10, 10, 100, 50), QSizeF(1e-12, 0),
                            QPointF(10 + 1e-12, 10) },
                NudgeCase { "atLeftEdge", QRectF(0, 10, 100, 50), QSizeF(-1, 0), std::nullopt },
                NudgeCase { "outsideIsPulledIn", QRectF(5000, 10, 100, 50), QSizeF(1, 0),
                            QPointF(3996, 10) },
                NudgeCase { "widerThanCanvasPinsToZero", QRectF(-30, 10, 5000, 50), QSizeF(10, 0),
                            QPointF(0, 10) },
                NudgeCase { "bottomRight", QRectF(3990, 4040, 100, 50), QSizeF(10, 10),
                            QPointF(3996, 4046) }),
        [](const auto &row) { return std::string(row.param.name); });

// The limit comes from the board's current canvas, not the default one. The nudge asks for 3001,
// but a canvas 2400 wide allows 2400 - 100 = 2300. On the fresh board's 4096 the image would have
// gone to 3001.
TEST_F(StudioTest, NudgeClampsToASmallerCanvasInOneStep)
{
    FakeDialogs dialogs;
    studio->setDialogs(&dialogs);
    dialogs.canvasSizes.push_back(std::pair { QStringLiteral("2400"), QStringLiteral("1600") });
    studio->chooseCanvasSize();
    const BoardImage image = makeImage(3000, 10, 100, 50);
    studio->addImage(image);
    ASSERT_TRUE(studio->nudgeImage(image.id, 1, 0));
    EXPECT_EQ(rectOf(studio->board(), image.id), QRectF(2300, 10, 100, 50));
}

// Nudges are not merged: five steps of 1, 2 lead from 100, 100 to 105, 110 and leave six entries,
// the addition and the five steps. Five undos therefore leave the image on the board.
TEST_F(StudioTest, FiveNudgesAreFiveEntriesAndUndoReturnsToTheStart)
{
    const BoardImage image = makeImage(100, 100, 10, 10);
    studio->addImage(image);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(studio->nudgeImage(image.id, 1, 2));
    EXPECT_EQ(rectOf(studio->board(), image.id), QRectF(105, 110, 10, 10));
    EXPECT_EQ(studio->undoHistory().size(), 6u);
    for (int i = 0; i < 5; ++i)
        studio->undo();
    EXPECT_EQ(rectOf(studio->board(), image.id), QRectF(100, 100, 10, 10));
    EXPECT_FALSE(studio->nudgeImage(QUuid::createUuid(), 1, 1));
}

// The entry holds the old size first and the new size second. Neither is the fresh board's 4096 by
// 4096, so the sizes that undo and redo store can only come from the entry.
TEST_F(StudioTest, ResizeCanvasUndoAndRedoStoreBothSidesAndResizeTheView)
{
    studio->recordEdit(edit::ResizeCanvas { QSizeF(2400, 1600), QSizeF(1024, 768) });
    canvas.calls.clear();
    changedParts = {};
    studio->undo();
    EXPECT_EQ(studio->board().canvasWidth, 2400);
    EXPECT_EQ(studio->board().canvasHeight, 1600);
    EXPECT_TRUE(changedParts & Studio::Change::CanvasSize);
    studio->redo();
    EXPECT_EQ(effectiveCanvasSize(studio->board()), QSizeF(1024, 768));
}

} // namespace
} // namespace tavlo
