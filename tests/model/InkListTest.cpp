#include "model/Board.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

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

// Autosave reads and then drops its copy on the writer thread while the main thread goes
// on editing the same chunks. The copy must see the strokes as they were, and the owner's
// in-place edits after the copy is gone must not race with the copy's last reads.
TEST(InkList, ACopyReadAndDroppedOnAnotherThreadWhileTheOwnerEdits)
{
    InkList list;
    for (int i = 0; i < 300; ++i)
        list.push_back(inkNumbered(i));
    for (int round = 0; round < 40; ++round) {
        const std::size_t size = list.size();
        double expected = 0;
        for (const Ink &ink : list)
            expected += ink.width;
        auto copy = std::make_unique<InkList>(list);
        double seen = 0;
        // Relaxed on purpose: only the list itself may order the owner's edits after the
        // copy's reads.
        std::atomic<bool> dropped { false };
        std::thread reader([&seen, &dropped, copy = std::move(copy)]() mutable {
            for (const Ink &ink : *copy)
                seen += ink.width;
            copy.reset();
            dropped.store(true, std::memory_order_relaxed);
        });
        // Odd rounds edit while the copy may still be shared, even ones once it is gone, when
        // the owner changes its chunks in place.
        while (round % 2 == 0 && !dropped.load(std::memory_order_relaxed))
            std::this_thread::yield();
        // Both ends of the last chunk change: a pop, then pushes into the freed slot.
        list.pop_back();
        for (int i = 0; i < 3; ++i)
            list.push_back(inkNumbered(round + i));
        reader.join();
        EXPECT_EQ(seen, expected) << "round " << round << ", " << size << " strokes";
    }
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
