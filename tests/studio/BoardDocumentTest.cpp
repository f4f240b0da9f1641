#include "studio/BoardDocument.h"
#include "StudioFixture.h"

#include <functional>
#include <ostream>

namespace tavlo {
namespace {

// One kind of edit: `setup` lays what it acts on, `edit` makes and records it.
struct EditKindCase {
    const char *name;
    std::function<void(BoardDocument &)> setup;
    std::function<void(BoardDocument &)> edit;
    // The alternative of Edit the edit records.
    std::size_t kind;
};

void PrintTo(const EditKindCase &row, std::ostream *out)
{
    *out << row.name;
}

void drawn(BoardDocument &document, int n)
{
    document.appendStroke(makeInk(n));
    document.record(edit::Stroke { makeInk(n) });
}

void withImages(BoardDocument &document, int count)
{
    for (int i = 0; i < count; ++i)
        document.addImage(makeImage(100 + 60 * i, 100, 50, 40));
}

// What a user sees of a board: an absent image list and an empty one look the same, and so
// do light paper never set and light paper set.
void expectSameBoard(const Board &actual, const Board &expected)
{
    EXPECT_EQ(actual.strokes, expected.strokes);
    EXPECT_EQ(actual.imageList(), expected.imageList());
    EXPECT_EQ(actual.isDark(), expected.isDark());
    EXPECT_EQ(actual.grid, expected.grid);
    EXPECT_EQ(effectiveCanvasSize(actual), effectiveCanvasSize(expected));
}

class EditKind : public testing::TestWithParam<EditKindCase>
{ };

TEST_P(EditKind, UndoRestoresTheBoardBeforeAndRedoTheBoardAfter)
{
    const EditKindCase &row = GetParam();
    ChangeLog log;
    BoardDocument document(log);
    row.setup(document);
    const Board before = document.board();
    const std::size_t entries = document.undoHistory().size();
    row.edit(document);
    const Board after = document.board();
    ASSERT_EQ(document.undoHistory().size(), entries + 1);
    ASSERT_EQ(document.undoHistory().back().index(), row.kind);
    ASSERT_FALSE(after == before);

    // Twice: an entry that went back and forth still applies the same way.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(document.step(Direction::Undo));
        expectSameBoard(document.board(), before);
        EXPECT_EQ(document.undoHistory().size(), entries);
        EXPECT_EQ(document.redoHistory().size(), 1u);
        (void)log.take();
        ASSERT_TRUE(document.step(Direction::Redo));
        expectSameBoard(document.board(), after);
        EXPECT_TRUE(document.redoHistory().empty());
        EXPECT_TRUE(log.take().first & StudioChange::History);
    }
}

const auto noSetup = [](BoardDocument &) {};

INSTANTIATE_TEST_SUITE_P(
        EveryKind, EditKind,
        testing::Values(
                EditKindCase { "Stroke", [](BoardDocument &d) { drawn(d, 1); },
                               [](BoardDocument &d) { drawn(d, 2); }, 0 },
                EditKindCase { "Clear",
                               [](BoardDocument &d) {
                                   drawn(d, 1);
                                   drawn(d, 2);
                                   withImages(d, 2);
                               },
                               [](BoardDocument &d) { ASSERT_TRUE(d.clear()); }, 1 },
                // The board starts without an image list.
                EditKindCase { "AddImage", noSetup,
                               [](BoardDocument &d) { d.addImage(makeImage(5, 5, 30, 30)); }, 2 },
                // From the middle: undo puts it back where it stood, not on top.
                EditKindCase { "RemoveImage", [](BoardDocument &d) { withImages(d, 3); },
                               [](BoardDocument &d) {
                                   ASSERT_TRUE(d.removeImage(d.board().imageList()[1].id));
                               },
                               3 },
                EditKindCase { "MoveImage", [](BoardDocument &d) { withImages(d, 2); },
                               [](BoardDocument &d) {
                                   ASSERT_TRUE(d.nudgeImage(d.board().imageList()[1].id, 12, -7));
                               },
                               4 },
                EditKindCase {
                        "ResizeCanvas", noSetup,
                        [](BoardDocument &d) { ASSERT_TRUE(d.resizeCanvas(QSizeF(1024, 640))); },
                        5 },
                EditKindCase { "Dark", noSetup,
                               [](BoardDocument &d) { ASSERT_TRUE(d.setDark(true)); }, 6 },
                EditKindCase { "Grid", noSetup,
                               [](BoardDocument &d) { ASSERT_TRUE(d.setGrid(!d.board().grid)); },
                               7 }),
        [](const testing::TestParamInfo<EditKindCase> &row) { return row.param.name; });

} // namespace
} // namespace tavlo
