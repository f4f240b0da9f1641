#include "model/Board.h"

#include <gtest/gtest.h>

using namespace tavlo;

namespace {

Ink inkNumbered(int n)
{
    Ink ink;
    ink.width = n;
    ink.setSamples({ Sample { double(n), double(n), 1 } });
    return ink;
}

} // namespace

// A copy taken before edits (an undo entry, an autosave snapshot) must never see them,
// however the edits cross chunk boundaries.
TEST(InkList, CopiesAreIndependentAcrossChunkBoundaries)
{
    InkList list;
    std::vector<Ink> oracle;
    for (int i = 0; i < 600; ++i) {
        list.push_back(inkNumbered(i));
        oracle.push_back(inkNumbered(i));
    }
    const InkList snapshot = list;
    for (int i = 0; i < 300; ++i) {
        list.pop_back();
        oracle.pop_back();
    }
    for (int i = 0; i < 5; ++i) {
        list.push_back(inkNumbered(1000 + i));
        oracle.push_back(inkNumbered(1000 + i));
    }
    EXPECT_EQ(list.toVector(), oracle);
    ASSERT_EQ(snapshot.size(), 600u);
    for (int i = 0; i < 600; ++i)
        EXPECT_EQ(snapshot[std::size_t(i)].width, i);
}

TEST(InkList, CopyingABoardSharesSamples)
{
    Board board = defaultBoard();
    board.strokes.push_back(inkNumbered(1));
    const Board copy = board;
    EXPECT_EQ(copy.strokes[0].samples.get(), board.strokes[0].samples.get());
}

TEST(Board, EffectiveSizeFallsBackPerSide)
{
    Board board;
    board.canvasWidth = 3000;
    EXPECT_EQ(effectiveCanvasSize(board), QSizeF(3000, 1600));
    EXPECT_EQ(effectiveCanvasSize(defaultBoard()), QSizeF(4096, 4096));
}

TEST(Tool, RawValuesAreExactAndCaseSensitive)
{
    for (Tool tool : allTools)
        EXPECT_EQ(toolFromRawValue(rawValue(tool)), tool);
    for (const char *bad : { "pen", "", "Brush", "Pen " })
        EXPECT_FALSE(toolFromRawValue(bad).has_value()) << bad;
}
