#include "InkFixtures.h"
#include "Reference.h"
#include "ink/BoardPng.h"
#include "platform/PngWriter.h"

#include <gtest/gtest.h>

using namespace tavlo;

namespace {

using inktest::decodePng;

// The largest canvas: a 268 MB bitmap, encoded and read back (Qt refuses that size unless
// its allocation limit is raised).
TEST(BoardPngLarge, LargestCanvasRoundTrips)
{
    Board board = defaultBoard();
    board.canvasWidth = 8192;
    board.canvasHeight = 8192;
    Ink ink;
    ink.color = { 1, 0, 0, 1 };
    ink.width = 30;
    ink.setSamples({ { 100, 100, 1 }, { 8100, 8100, 1 } });
    board.strokes.push_back(ink);
    const std::optional<QByteArray> png = renderPNG(board);
    ASSERT_TRUE(png);
    const QImage decoded = decodePng(*png, 512);
    ASSERT_EQ(decoded.size(), QSize(8192, 8192));
    EXPECT_EQ(decoded.pixel(4100, 4100), qRgb(255, 0, 0));
    EXPECT_EQ(decoded.pixel(8000, 100), qRgb(255, 255, 255));
}

} // namespace
