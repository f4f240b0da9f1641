#include "Fixtures.h"

#include <QUuid>

using namespace tavlo;

// Undo entries and autosave snapshots copy whole boards; at the format's limits a copy must
// still share every image byte and every sample.
TEST(BoardValue, CopiesShareImageBytesAndSamples)
{
    Board board = defaultBoard();
    board.images.emplace();
    for (int i = 0; i < 100; ++i)
        board.images->push_back(
                { QUuid::createUuid(), QByteArray(1'000'000, char(i)), 0, 0, 10, 10 });
    for (int i = 0; i < 1000; ++i) {
        Ink ink;
        ink.setSamples(SampleVector(1000, Sample { 1, 2, 0.5 }));
        board.strokes.push_back(ink);
    }

    const Board copy = board;
    for (std::size_t i = 0; i < copy.images->size(); ++i)
        ASSERT_EQ((*copy.images)[i].png.constData(), (*board.images)[i].png.constData());
    for (std::size_t i = 0; i < copy.strokes.size(); ++i)
        ASSERT_EQ(copy.strokes[i].samples.get(), board.strokes[i].samples.get());

    // Editing the original leaves the copy alone.
    (*board.images)[0].x = 99;
    board.strokes.pop_back();
    EXPECT_EQ((*copy.images)[0].x, 0);
    EXPECT_EQ(copy.strokes.size(), 1000u);
}
