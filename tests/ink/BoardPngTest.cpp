/*
 * Encodes boards and hand-made images as PNG, decodes the bytes again and compares sizes and
 * pixels, so the encoder is judged by what a reader gets back. The board tests go through
 * renderPNG and take renderBoardImage as the reference for its pixels; the writer tests call
 * encodePng directly. Input without a whole pixel must give an empty optional.
 */
#include "ink/BoardPng.h"
#include "InkFixtures.h"
#include "Reference.h"
#include "platform/PngWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace tavlo;

namespace {

using inktest::decodePng;

// Each side is settled on its own: an unset one takes its default of 2400 or 1600, a set one loses
// its fraction, so 300.9 becomes 300 and 32.5 becomes 32.
TEST(BoardPng, SizeIsTheEffectiveCanvasSizeInWholePixels)
{
    struct Row {
        std::optional<double> width, height;
        QSize size;
    };
    const Row rows[] = {
        { std::nullopt, std::nullopt, QSize(2400, 1600) },
        { 300.9, std::nullopt, QSize(300, 1600) },
        { 64, 32.5, QSize(64, 32) },
    };
    for (const Row &row : rows) {
        Board board;
        board.canvasWidth = row.width;
        board.canvasHeight = row.height;
        const std::optional<QByteArray> png = renderPNG(board);
        ASSERT_TRUE(png);
        EXPECT_EQ(decodePng(*png).size(), row.size);
    }
    Board empty;
    // Half a pixel drops to a width of zero, which leaves nothing to encode.
    empty.canvasWidth = 0.5;
    EXPECT_FALSE(renderPNG(empty));
}

TEST(BoardPng, EncodesExactlyTheRenderedPixels)
{
    Board board;
    board.canvasWidth = 97;
    board.canvasHeight = 61;
    board.grid = true;
    Ink ink;
    ink.tool = Tool::Highlighter;
    ink.color = { 0.9, 0.4, 0.1, 1 };
    ink.width = 18;
    ink.setSamples({ { 5, 5, 1 }, { 90, 55, 1 } });
    board.strokes.push_back(ink);

    const std::optional<QImage> rendered = renderBoardImage(board);
    ASSERT_TRUE(rendered);
    const std::optional<QByteArray> png = renderPNG(board);
    ASSERT_TRUE(png);
    const QImage decoded = decodePng(*png);
    ASSERT_FALSE(decoded.isNull());
    EXPECT_TRUE(decoded.hasAlphaChannel());
    // PNG stores straight alpha, so the decoded copy is premultiplied again first; QImage also
    // treats images of different formats as unequal.
    EXPECT_EQ(decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied), *rendered)
            << inktest::saveActual(decoded, QStringLiteral("board-png")).toStdString();
}

TEST(PngWriter, UnpremultipliesTranslucentPixels)
{
    QImage image(3, 1, QImage::Format_ARGB32);
    // Premultiplied, this pixel would hold red 128 at alpha 128; the decoded file must give 255
    // again.
    image.setPixel(0, 0, qRgba(255, 0, 0, 128));
    image.setPixel(1, 0, qRgba(10, 200, 30, 255));
    image.setPixel(2, 0, qRgba(0, 0, 0, 0));
    const std::optional<QByteArray> png = encodePng(image);
    ASSERT_TRUE(png);
    const QImage decoded = decodePng(*png).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(decoded.pixel(0, 0), qRgba(255, 0, 0, 128));
    EXPECT_EQ(decoded.pixel(1, 0), qRgba(10, 200, 30, 255));
    EXPECT_EQ(qAlpha(decoded.pixel(2, 0)), 0);
    EXPECT_FALSE(encodePng(QImage()));
}

// Tall images are compressed in blocks of rows on several threads and joined into one
// stream: every pixel must come back, across each join and in the short last block.
TEST(PngWriter, RowBlocksJoinIntoOneStream)
{
    // About 1.2 kB per row: four-megabyte blocks of 3,495 rows, the last one short.
    QImage image(300, 7500, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 random(3);
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Noise with runs, opaque or fully transparent so the round trip is exact.
            const QRgb value = (random() % 7 == 0) ? 0u : (random() | 0xff000000u);
            row[x] = x > 0 && random() % 3 == 0 ? row[x - 1] : value;
        }
    }
    const std::optional<QByteArray> png = encodePng(image);
    ASSERT_TRUE(png);
    // Threads may finish their blocks in any order, yet the same image must give the same bytes.
    EXPECT_EQ(encodePng(image), png);
    const QImage decoded = decodePng(*png).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(decoded.size(), image.size());
    // The joins fall after rows 3,494 and 6,989, which leaves 510 rows for the last block; the row
    // number in a failure shows whether a join is involved.
    for (int y = 0; y < image.height(); ++y)
        ASSERT_EQ(std::memcmp(decoded.constScanLine(y), image.constScanLine(y), 300 * 4), 0)
                << "row " << y;
}

} // namespace
