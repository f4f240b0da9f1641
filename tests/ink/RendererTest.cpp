/*
 * Pins down Renderer, from the outline of a single nib stamp up to a whole board drawn into an
 * image. The first tests check geometry and colour values directly: path boxes, stamp counts,
 * bounds, the black test. The later ones paint into transparent images, largely through paperImage
 * and renderBoard at one pixel per board point, and read single pixels back, so board coordinates
 * double as pixel coordinates there. The board tests rely on the layering: paper at the bottom,
 * then images, then ink in list order, with a stroke in progress after the finished ones.
 */
#include "ink/Renderer.h"
#include "Reference.h"
#include "ink/InkRaster.h"

#include <QBuffer>
#include <QPainter>

#include <gtest/gtest.h>

using namespace tavlo;

namespace {

// The colour stays at Ink's default; tests that look at colour set it afterwards.
Ink makeInk(Tool tool, double width, SampleVector samples, double angle = 0)
{
    Ink ink;
    ink.tool = tool;
    ink.width = width;
    ink.angle = angle;
    ink.setSamples(std::move(samples));
    return ink;
}

TEST(Renderer, StampShapes)
{
    struct Row {
        Tool tool;
        double width, pressure, angle;
        double boxWidth, boxHeight;
    };
    // Pressure narrows the pen: 2.575 is 10 × (0.25 + 0.75 × 0.01). The highlighter and the eraser
    // keep their full width at pressures 0.2 and 0.1. Nib heights are fractions of the width, 0.22
    // for the chisel (4.4 of 20) and 0.48 for the highlighter (9.6 of 20), and a chisel at 90°
    // swaps the sides of its box.
    const Row rows[] = {
        { Tool::Pen, 10, 1, 0, 10, 10 },
        { Tool::Pen, 10, 0.01, 0, 2.575, 2.575 },
        { Tool::Chisel, 20, 1, 0, 20, 4.4 },
        { Tool::Chisel, 20, 1, 90, 4.4, 20 },
        { Tool::Highlighter, 20, 0.2, 0, 20, 9.6 },
        { Tool::Eraser, 24, 0.1, 30, 24, 24 },
    };
    for (const Row &row : rows) {
        const Ink ink = makeInk(row.tool, row.width, {}, row.angle);
        QPainterPath path;
        Renderer::stamp(Sample { 50, 60, row.pressure }, ink, path);
        const QRectF box = path.boundingRect();
        EXPECT_NEAR(box.width(), row.boxWidth, 1e-9) << int(row.tool) << " " << row.angle;
        EXPECT_NEAR(box.height(), row.boxHeight, 1e-9) << int(row.tool) << " " << row.angle;
        EXPECT_NEAR(box.center().x(), 50, 1e-9);
        EXPECT_NEAR(box.center().y(), 60, 1e-9);
    }
}

TEST(Renderer, ChiselTurnsClockwiseOnScreen)
{
    // At 45° the nib's right end points down-right in a y-down space.
    const Ink ink = makeInk(Tool::Chisel, 20, {}, 45);
    QPainterPath path;
    Renderer::stamp(Sample { 0, 0, 1 }, ink, path);
    // The nib is 20 long and 4.4 thick. (6, 6) lies 8.5 along its axis, within the half length of
    // 10; (6, -6) lies 8.5 across it, far beyond the half thickness of 2.2. Turning the other way
    // would swap the two answers.
    EXPECT_TRUE(path.contains(QPointF(6, 6)));
    EXPECT_FALSE(path.contains(QPointF(6, -6)));
}

TEST(Renderer, StampSpacing)
{
    struct Row {
        double width;
        Sample b;
        int stamps;
    };
    // The count is distance over spacing, rounded up: 0.5 / 0.4 = 1.25 gives 2. A zero distance
    // still gives one stamp, so a change of pressure in place is drawn.
    const Row rows[] = {
        { 40, { 100, 0, 1 }, 100 }, // spacing 1
        { 8, { 100, 0, 1 }, 250 }, // spacing floor 0.4
        { 8, { 0, 0, 0.5 }, 1 }, // the same place: one stamp at b
        { 8, { 0.5, 0, 1 }, 2 },
    };
    for (const Row &row : rows) {
        const Ink ink = makeInk(Tool::Pen, row.width, {});
        EXPECT_EQ(Renderer::stampCount({ 0, 0, 1 }, row.b, ink), row.stamps);
        QPainterPath path;
        Renderer::segment({ 0, 0, 1 }, row.b, ink, path);
        // One ellipse is a move and four curves.
        EXPECT_EQ(path.elementCount(), row.stamps * 13) << row.width;
    }
}

TEST(Renderer, PathBuiltIncrementallyEqualsMakePath)
{
    // The second and third samples share a place but differ in pressure, so a segment of zero
    // length is covered too.
    const SampleVector samples { { 5, 5, 0.3 }, { 9, 7, 0.5 }, { 9, 7, 0.9 }, { 30, 2, 1 } };
    for (Tool tool : { Tool::Pen, Tool::Chisel, Tool::Highlighter, Tool::Eraser }) {
        const Ink ink = makeInk(tool, 12, samples, 30);
        QPainterPath path;
        // QPainterPath starts with odd-even filling, under which overlapping stamps would cut
        // holes in each other. The rule is also part of path equality, so it must be set for the
        // comparison below.
        path.setFillRule(Qt::WindingFill);
        Renderer::stamp(samples[0], ink, path);
        for (std::size_t i = 1; i < samples.size(); ++i)
            Renderer::segment(samples[i - 1], samples[i], ink, path);
        const QPainterPath made = Renderer::makePath(ink);
        EXPECT_EQ(made.fillRule(), Qt::WindingFill);
        EXPECT_TRUE(made == path) << int(tool);
    }
    EXPECT_TRUE(Renderer::makePath(makeInk(Tool::Pen, 4, {})).isEmpty());
}

TEST(Renderer, Bounds)
{
    // The box fits a margin of width + 4 around the samples, plus 1 more on the right and bottom:
    // 50 - 10 = 40 and 50 + 10 + 1 = 61, a side of 21. The chisel's margin is 14, so x runs from
    // -14 to 20 + 14 + 1 = 35, a width of 49. The low pressure of its second sample does not
    // shrink the box.
    EXPECT_EQ(Renderer::bounds(makeInk(Tool::Pen, 6, { { 50, 50, 1 } })), QRectF(40, 40, 21, 21));
    EXPECT_EQ(Renderer::bounds(makeInk(Tool::Chisel, 10, { { 0, 10, 1 }, { 20, 5, 0.2 } })),
              QRectF(-14, -9, 49, 34));
    EXPECT_TRUE(Renderer::bounds(makeInk(Tool::Pen, 6, {})).isNull());
}

TEST(Renderer, BlackTest)
{
    struct Row {
        std::vector<double> color;
        bool black;
    };
    // Two colours count as black: pure black, where 0.000009 off passes and 0.00002 does not, and
    // a dark blue around (0.12, 0.16, 0.23), where 0.0015 off passes and 0.003 does not. Alpha
    // plays no part, and a colour with only two components is not black.
    const Row rows[] = {
        { { 0, 0, 0, 1 }, true },
        { { 0.000009, -0.000009, 0, 0.3 }, true },
        { { 0.00002, 0, 0, 1 }, false },
        { { 0.121, 0.161, 0.231, 1 }, true },
        { { 0.1215, 0.1585, 0.2285, 1 }, true },
        { { 0.13, 0.16, 0.23, 1 }, false },
        { { 0.12, 0.16, 0.233, 1 }, false },
        { { 0, 0 }, false },
        { { 1, 1, 1, 1 }, false },
    };
    for (const Row &row : rows)
        EXPECT_EQ(Renderer::isBlack(row.color), row.black)
                << row.color[0] << " " << row.color.size();
}

TEST(Renderer, FillColourIgnoresAlphaAndTurnsBlackWhiteOnDarkBoards)
{
    Ink ink = makeInk(Tool::Pen, 4, {});
    ink.color = { 0.2, 0.4, 0.6, 0.5 };
    EXPECT_EQ(Renderer::fillColor(ink, false).alpha(), 255);
    EXPECT_EQ(Renderer::fillColor(ink, true), Renderer::fillColor(ink, false));
    // This is the dark blue that BlackTest accepts, so it turns white on a dark board but keeps
    // its own shade on a light one.
    ink.color = { 0.121, 0.161, 0.231, 1 };
    EXPECT_EQ(Renderer::fillColor(ink, true), QColor(255, 255, 255));
    EXPECT_NE(Renderer::fillColor(ink, false), QColor(255, 255, 255));
    ink.color = { 0, 0, 0, 1 };
    EXPECT_EQ(Renderer::fillColor(ink, true), QColor(255, 255, 255));
    EXPECT_EQ(Renderer::fillColor(ink, false), QColor(0, 0, 0));
}

// Paper drawn into a transparent image larger than the canvas, to see where dots land.
QImage paperImage(const Board &board, QSize size, const std::optional<QRectF> &rect)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // Alpha 0 then means that nothing was painted there, which sets bare image apart from white
    // paper.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    Renderer::paper(board, painter, rect);
    return image;
}

bool dotAt(const QImage &image, int x, int y, QRgb paper)
{
    // A dot's square starts at the lattice point; its centre pixel is darker than paper.
    const QRgb pixel = image.pixel(x, y);
    // The alpha test keeps bare pixels beyond the canvas, which also differ from the paper colour,
    // from counting as dots.
    return qAlpha(pixel) > 0 && pixel != paper;
}

TEST(Renderer, GridLatticeOnA2400By1600Board)
{
    Board board;
    board.grid = true;
    const QImage image = paperImage(board, QSize(2450, 1650), std::nullopt);
    const QRgb white = qRgb(255, 255, 255);
    int columns = 0, rows = 0;
    // The loop runs past the canvas on purpose, so dots at 2412 or 2436 would be counted. Inside
    // it the last column is 12 + 99 × 24 = 2388, which makes 100; the last row is 12 + 66 × 24 =
    // 1596, which makes 67.
    for (int x = 12; x < 2450; x += 24)
        columns += dotAt(image, x, 12, white);
    for (int y = 12; y < 1650; y += 24)
        rows += dotAt(image, 12, y, white);
    EXPECT_EQ(columns, 100);
    EXPECT_EQ(rows, 67);
    EXPECT_TRUE(dotAt(image, 2388, 1596, white));
    EXPECT_EQ(image.pixel(2399, 1599), white);
    EXPECT_EQ(qAlpha(image.pixel(2400, 10)), 0);
    EXPECT_EQ(image.pixel(20, 20), white);
}

TEST(Renderer, PartialPaperKeepsTheLatticeAndDrawsNeighbouringDots)
{
    Board board;
    board.grid = true;
    const QImage image = paperImage(board, QSize(200, 200), QRectF(100, 100, 10, 10));
    int dots = 0;
    for (int y = 12; y < 200; y += 24) {
        for (int x = 12; x < 200; x += 24) {
            // Of the nine expected places only (108, 108) lies on the painted paper; at the other
            // eight any alpha must come from a dot. The lattice is counted from the canvas and not
            // from the rect, and one dot beyond the rect is drawn on each side.
            if (qAlpha(image.pixel(x, y)) > 0) {
                ++dots;
                EXPECT_TRUE(x == 84 || x == 108 || x == 132) << x;
                EXPECT_TRUE(y == 84 || y == 108 || y == 132) << y;
            }
        }
    }
    EXPECT_EQ(dots, 9);
    EXPECT_EQ(image.pixel(105, 105), qRgb(255, 255, 255));
    EXPECT_EQ(qAlpha(image.pixel(120, 120)), 0);
    // Wholly outside the canvas: nothing at all.
    const QImage outside = paperImage(board, QSize(50, 50), QRectF(3000, 3000, 10, 10));
    EXPECT_EQ(outside, paperImage(Board(), QSize(50, 50), QRectF(0, 0, 0, 0)));
    EXPECT_EQ(qAlpha(outside.pixel(12, 12)), 0);
}

// Dots laid as one stamp (whole-pixel shift into an image) must match the ellipses the
// painter fills otherwise (here forced by a clip covering everything), to the bit,
// including dots cut by the image's edges.
TEST(Renderer, StampedDotsMatchPainterDots)
{
    for (const bool dark : { false, true }) {
        Board board;
        board.grid = true;
        board.dark = dark;
        board.canvasWidth = 300;
        board.canvasHeight = 200;
        const auto draw = [&](bool clipped) {
            QImage image(QSize(290, 205), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            // The shift puts the first dot column at device x = 12 - 13 = -1, so the image's left
            // edge cuts it. The pixel checked below is column 0, the first visible part of that
            // dot.
            painter.translate(-13, 4);
            if (clipped)
                painter.setClipRect(QRectF(-100, -100, 1000, 1000));
            Renderer::paper(board, painter, std::nullopt);
            return image;
        };
        const QImage stamped = draw(false);
        EXPECT_EQ(stamped, draw(true)) << "dark " << dark;
        EXPECT_NE(stamped.pixel(12 - 13 + 1, 12 + 4), stamped.pixel(5, 5)); // a dot is there
    }
}

TEST(Renderer, DarkPaperAndGreyDots)
{
    Board board;
    board.grid = true;
    board.dark = true;
    const QImage image = paperImage(board, QSize(40, 40), std::nullopt);
    EXPECT_EQ(image.pixel(5, 5), qRgb(0, 0, 0));
    const QRgb dot = image.pixel(12, 12);
    EXPECT_GT(qRed(dot), 40);
    EXPECT_LE(qRed(dot), 103);
}

// Renders a whole board at one pixel per point.
QImage renderBoard(const Board &board, const Ink *active = nullptr)
{
    const QSizeF size = effectiveCanvasSize(board);
    QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    Renderer::board(board, active, painter);
    return image;
}

Board smallBoard()
{
    Board board;
    board.canvasWidth = 120;
    board.canvasHeight = 80;
    return board;
}

TEST(Renderer, HighlighterIsUniformWithinAStrokeAndDarkensWhereTwoCross)
{
    Board board = smallBoard();
    // One stroke that doubles back over itself, and one crossing it.
    Ink first = makeInk(Tool::Highlighter, 20, { { 20, 40, 1 }, { 100, 40, 1 }, { 30, 42, 1 } });
    first.color = { 0, 0, 1, 1 };
    board.strokes.push_back(first);
    const QImage one = renderBoard(board);
    // Both pixels lie under the outward and the returning leg. Opacity applies once to the whole
    // stroke, not to each stamp, so red is 255 × 0.72, about 184, in both.
    const QRgb inside = one.pixel(60, 40);
    EXPECT_EQ(one.pixel(35, 41), inside);
    EXPECT_NEAR(qRed(inside), 255 - 71, 1); // white paper under 28 % blue
    EXPECT_EQ(qBlue(inside), 255);

    Ink second = makeInk(Tool::Highlighter, 20, { { 60, 5, 1 }, { 60, 75, 1 } }, 90);
    second.color = { 0, 0, 1, 1 };
    board.strokes.push_back(second);
    const QImage two = renderBoard(board);
    // A second layer leaves 0.72 of 184, about 132, so the drop is about 52 and a margin of 40 is
    // enough.
    EXPECT_LT(qRed(two.pixel(60, 40)), qRed(inside) - 40);
    // Both points are clear of the first stroke, above and below it, so each shows a single layer.
    EXPECT_EQ(two.pixel(60, 70), two.pixel(60, 12));
}

TEST(Renderer, StoredAlphaIsNotUsedForDrawing)
{
    Board board = smallBoard();
    Ink ink = makeInk(Tool::Pen, 10, { { 20, 20, 1 }, { 60, 20, 1 } });
    ink.color = { 1, 0, 0, 0.5 };
    board.strokes.push_back(ink);
    EXPECT_EQ(renderBoard(board).pixel(40, 20), qRgb(255, 0, 0));
}

TEST(Renderer, EraserClearsOnlyEarlierInkAndUndoBringsItBack)
{
    Board board = smallBoard();
    board.grid = true;
    Ink under = makeInk(Tool::Pen, 12, { { 10, 40, 1 }, { 110, 40, 1 } });
    under.color = { 1, 0, 0, 1 };
    // The eraser covers x from 30 to 50, and the later pen stroke only 37 to 43. Pixel x = 46
    // therefore shows erased ink, and x = 40 the ink laid over it.
    const Ink eraser = makeInk(Tool::Eraser, 20, { { 40, 10, 1 }, { 40, 70, 1 } });
    Ink over = makeInk(Tool::Pen, 6, { { 40, 20, 1 }, { 40, 60, 1 } });
    over.color = { 0, 0, 1, 1 };
    board.strokes.push_back(under);
    board.strokes.push_back(eraser);
    board.strokes.push_back(over);

    const QImage image = renderBoard(board);
    EXPECT_EQ(image.pixel(80, 40), qRgb(255, 0, 0)); // untouched ink
    EXPECT_EQ(image.pixel(46, 40), qRgb(255, 255, 255)); // erased down to the paper
    EXPECT_EQ(image.pixel(40, 40), qRgb(0, 0, 255)); // painted after the eraser
    // (36, 36) is a lattice point, 12 + 24, that the red stroke and the eraser both cover. Erasing
    // must act on the ink alone; clearing the finished picture would take the dot and the paper
    // with it.
    EXPECT_NE(image.pixel(36, 36), qRgb(255, 255, 255)); // the grid dot under the eraser stays

    // Undoing the eraser is the board without it.
    Board undone = smallBoard();
    undone.grid = true;
    undone.strokes.push_back(under);
    undone.strokes.push_back(over);
    EXPECT_EQ(renderBoard(undone).pixel(46, 40), qRgb(255, 0, 0));

    // An eraser in progress clears the same way.
    Board before = board;
    // Drops the later pen stroke and then the finished eraser, leaving just the red stroke for the
    // active eraser to clear.
    before.strokes.pop_back();
    before.strokes.pop_back();
    EXPECT_EQ(renderBoard(before, &eraser).pixel(46, 40), qRgb(255, 255, 255));
}

TEST(Renderer, DarkBoardDrawsBlackInkWhite)
{
    struct Row {
        std::array<double, 4> color;
        bool dark;
        QRgb expected;
    };
    // The third colour is just outside the range that counts as black, so it keeps its own value
    // even on a dark board.
    const Row rows[] = {
        { { 0, 0, 0, 1 }, true, qRgb(255, 255, 255) },
        { { 0.121, 0.161, 0.231, 1 }, true, qRgb(255, 255, 255) },
        { { 0.13, 0.16, 0.23, 1 }, true, QColor::fromRgbF(0.13f, 0.16f, 0.23f).rgb() },
        { { 0, 0, 0, 1 }, false, qRgb(0, 0, 0) },
    };
    for (const Row &row : rows) {
        Board board = smallBoard();
        board.dark = row.dark;
        Ink ink = makeInk(Tool::Chisel, 20, { { 20, 40, 1 }, { 90, 40, 1 } });
        ink.color = row.color;
        board.strokes.push_back(ink);
        EXPECT_EQ(renderBoard(board).pixel(50, 40), row.expected) << row.color[0];
    }
}

// Rows of different colour make a vertical flip show up.
QByteArray twoColourPng()
{
    // 2 × 2: a red top row over a blue bottom row.
    QImage image(2, 2, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(1, 0, qRgb(255, 0, 0));
    image.setPixel(0, 1, qRgb(0, 0, 255));
    image.setPixel(1, 1, qRgb(0, 0, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(Renderer, ImagesAreStretchedUprightBeneathInk)
{
    Board board = smallBoard();
    BoardImage picture;
    picture.png = twoColourPng();
    picture.x = 20;
    picture.y = 10;
    picture.width = 80;
    picture.height = 60;
    BoardImage broken;
    broken.png = QByteArray("not an image");
    broken.x = 0;
    broken.y = 0;
    broken.width = 120;
    broken.height = 80;
    // The undecodable image comes first and spans the whole board, so the picture after it must
    // still be drawn and the paper must stay visible around it.
    board.images = std::vector<BoardImage> { broken, picture };
    Ink ink = makeInk(Tool::Pen, 8, { { 60, 15, 1 }, { 60, 65, 1 } });
    ink.color = { 0, 1, 0, 1 };
    board.strokes.push_back(ink);
    const QImage image = renderBoard(board);
    // The picture covers y from 10 to 70 and its two rows meet at y = 40; the samples at 15 and 65
    // keep well away from that seam.
    EXPECT_EQ(image.pixel(30, 15), qRgb(255, 0, 0)); // top of the picture
    EXPECT_EQ(image.pixel(30, 65), qRgb(0, 0, 255)); // bottom
    EXPECT_EQ(image.pixel(60, 20), qRgb(0, 255, 0)); // ink above it
    EXPECT_EQ(image.pixel(10, 40), qRgb(255, 255, 255)); // the broken image is skipped
}

TEST(Renderer, StrokeDrawsOnAnyPainter)
{
    // A rotated painter cannot use the rasterizer; the shape is filled as a path instead.
    const Ink ink = makeInk(Tool::Pen, 10, { { 20, 0, 1 }, { 40, 0, 1 } });
    QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(30, 0);
    painter.rotate(90);
    Renderer::stroke(ink, false, painter);
    painter.end();
    // The transform sends (x, y) to (30 - y, x), so the stroke runs down x = 30 from y = 20 to 40.
    EXPECT_EQ(qAlpha(image.pixel(30, 30)), 255);
    EXPECT_EQ(qAlpha(image.pixel(10, 30)), 0);

    // A clipped raster painter touches nothing outside the clip.
    QImage clipped(60, 20, QImage::Format_ARGB32_Premultiplied);
    clipped.fill(Qt::transparent);
    QPainter clipping(&clipped);
    clipping.setClipRect(QRect(0, 0, 30, 20));
    Renderer::stroke(makeInk(Tool::Pen, 10, { { 5, 10, 1 }, { 55, 10, 1 } }), false, clipping);
    clipping.end();
    EXPECT_EQ(qAlpha(clipped.pixel(25, 10)), 255);
    // This pixel is on the stroke but beyond the clip's edge at x = 30.
    EXPECT_EQ(qAlpha(clipped.pixel(35, 10)), 0);
}

} // namespace
