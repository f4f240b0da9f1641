// The view's caches must show exactly what drawing afresh shows.
#include "canvas/ImageBitmaps.h"
#include "canvas/InkCache.h"
#include "canvas/PaperCache.h"
#include "ink/InkRaster.h"
#include "ink/Renderer.h"
#include "platform/PngWriter.h"
#include "support/ThreadStarts.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QPainter>
#include <QTransform>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tavlo {
namespace {

struct PaperCase {
    const char *name;
    double scale;
    bool dark;
    bool grid;
};

class PaperTiles : public ::testing::TestWithParam<PaperCase>
{ };

// Tiles drawn one by one (dots cut at tile seams, the fractional right and bottom edge of
// the canvas) equal one direct drawing of the same pixels.
TEST_P(PaperTiles, EqualDirectDrawing)
{
    const PaperCase c = GetParam();
    Board board = defaultBoard();
    board.canvasWidth = 1000.5;
    board.canvasHeight = 700.25;
    board.grid = c.grid;
    if (c.dark)
        board.dark = true;
    const QRect device(QPoint(0, 0),
                       QSizeF(1000.5 * c.scale, 700.25 * c.scale).toSize() + QSize(2, 2));
    const QRect region = device.adjusted(37, 11, 0, 0); // starts inside a tile

    QImage cached(region.size(), QImage::Format_ARGB32_Premultiplied);
    cached.fill(Qt::transparent);
    PaperCache cache;
    cache.draw(board, c.scale, cached, region.topLeft(), region);

    QImage direct(region.size(), QImage::Format_ARGB32_Premultiplied);
    direct.fill(Qt::transparent);
    {
        QPainter painter(&direct);
        const QTransform toImage = QTransform::fromScale(c.scale, c.scale)
                * QTransform::fromTranslate(-region.left(), -region.top());
        painter.setTransform(toImage);
        Renderer::paper(board, painter, toImage.inverted().mapRect(QRectF(direct.rect())));
    }
    EXPECT_EQ(cached, direct);
}

INSTANTIATE_TEST_SUITE_P(Table, PaperTiles,
                         ::testing::Values(PaperCase { "zoom1", 1, false, true },
                                           PaperCase { "fit", 0.253125, false, true },
                                           PaperCase { "odd", 1.7, true, true },
                                           PaperCase { "zoom3NoGrid", 3, false, false }),
                         [](const auto &param) { return std::string(param.param.name); });

TEST(PaperTiles, FollowTheBoardsLookAndStayWithinTheirBudget)
{
    Board board = defaultBoard();
    const QRect rect(0, 0, 64, 64);
    QImage light(rect.size(), QImage::Format_ARGB32_Premultiplied);
    PaperCache cache;
    cache.draw(board, 1, light, {}, rect);
    board.dark = true;
    QImage dark(rect.size(), QImage::Format_ARGB32_Premultiplied);
    cache.draw(board, 1, dark, {}, rect);
    EXPECT_EQ(light.pixelColor(40, 40), QColor(Qt::white));
    EXPECT_EQ(dark.pixelColor(40, 40), QColor(Qt::black));

    cache.setBudgetBytes(4 * 256 * 256 * 4);
    QImage wide(4096, 256, QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x < 4096; x += 256)
        cache.draw(board, 1, wide, {}, QRect(x, 0, 256, 256));
    EXPECT_LE(cache.memoryBytes(), 4 * 256 * 256 * 4);
}

Ink line(Tool tool, QPointF from, QPointF to, double width)
{
    Ink ink;
    ink.tool = tool;
    ink.width = width;
    SampleVector samples;
    for (int i = 0; i <= 40; ++i) {
        const QPointF p = from + (to - from) * (i / 40.0);
        samples.push_back({ p.x(), p.y(), 1 });
    }
    ink.setSamples(std::move(samples));
    return ink;
}

int maxChannelDifference(const QImage &a, const QImage &b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            worst = std::max({ worst, std::abs(qAlpha(p) - qAlpha(q)), std::abs(qRed(p) - qRed(q)),
                               std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)) });
        }
    }
    return worst;
}

// Undo of the last stroke redraws only what that stroke touched, from the strokes that
// meet it: the tiles must equal tiles built afresh, erasers and far strokes included.
TEST(InkTiles, UndoRedrawEqualsAFreshBuild)
{
    InkList strokes;
    for (int i = 0; i < 30; ++i)
        strokes.push_back(line(Tool::Pen, { 20.0 + i * 25, 30 }, { 40.0 + i * 20, 600 }, 6));
    strokes.push_back(line(Tool::Eraser, { 10, 300 }, { 900, 320 }, 30));
    strokes.push_back(line(Tool::Highlighter, { 100, 100 }, { 700, 500 }, 20));
    // Only its tip lies inside the corner of the area the undone stroke frees.
    strokes.push_back(line(Tool::Pen, { 615, 240 }, { 640, 230 }, 6));
    InkList before = strokes;
    strokes.push_back(line(Tool::Pen, { 50, 250 }, { 600, 350 }, 10));

    const QSizeF size(1000, 700);
    const double scale = 1.3;
    const QRect all(0, 0, 1300, 910);
    InkCache followed;
    followed.reset(scale);
    followed.ensure(all, size, strokes, false);
    ASSERT_TRUE(followed.follow(before, false));
    InkCache fresh;
    fresh.reset(scale);
    fresh.ensure(all, size, before, false);

    QImage a(all.size(), QImage::Format_ARGB32_Premultiplied);
    QImage b(all.size(), QImage::Format_ARGB32_Premultiplied);
    a.fill(Qt::transparent);
    b.fill(Qt::transparent);
    followed.copyTo(a, {}, all);
    fresh.copyTo(b, {}, all);
    // The rasterizer works in coordinates local to the area it fills, so a rounding step
    // may land one level apart; anything more is a stroke drawn wrongly or left out.
    EXPECT_LE(maxChannelDifference(a, b), 1);
}

struct ScaledCase {
    const char *name;
    double ratio; // new scale over the tiles' scale
};

void PrintTo(const ScaledCase &c, std::ostream *out)
{
    *out << c.name;
}

class InkTilesScaled : public ::testing::TestWithParam<ScaledCase>
{ };

// During a zoom gesture the view is laid from the tiles present, resampled, and the rest is
// drawn afresh. Each pixel must come from exactly one of the two: a pixel laid twice shows
// translucent ink darker along the seams, a pixel laid by neither shows a gap.
TEST_P(InkTilesScaled, AgreeWithAFreshBuildAcrossSeams)
{
    const double ratio = GetParam().ratio;
    InkList strokes;
    strokes.push_back(line(Tool::Highlighter, { 10, 300 }, { 990, 300 }, 60));
    strokes.push_back(line(Tool::Pen, { 500, 20 }, { 500, 680 }, 8));
    const QSizeF size(1000, 700);
    InkCache partial;
    partial.reset(1);
    partial.ensure(QRect(0, 0, 600, 700), size, strokes, false); // the left part only

    const double scale = ratio;
    InkCache fresh;
    fresh.reset(scale);
    const QRect all = fresh.deviceBoardRect(size);
    fresh.ensure(all, size, strokes, false);
    QImage shown(all.size(), QImage::Format_ARGB32_Premultiplied);
    QImage expected(all.size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    expected.fill(Qt::transparent);
    partial.blendScaled(shown, {}, all, scale, strokes, false);
    fresh.blendOnto(expected, {}, all);

    if (ratio == 1) {
        EXPECT_LE(maxChannelDifference(shown, expected), 1);
        return;
    }
    // Resampling blurs the edges of strokes; inside the highlighter's band it must not
    // change the ink, seams included (tiles end at every 256 old pixels).
    const int row = int(300 * scale);
    for (int x = int(20 * scale); x < int(980 * scale); ++x) {
        if (std::abs(x - 500 * scale) < 6 * scale + 2)
            continue; // the pen line crosses here
        const QRgb a = shown.pixel(x, row);
        const QRgb b = expected.pixel(x, row);
        ASSERT_LE(std::abs(qAlpha(a) - qAlpha(b)), 2) << "x " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, InkTilesScaled,
                         ::testing::Values(ScaledCase { "sameScale", 1 },
                                           ScaledCase { "zoomedOut", 0.37 },
                                           ScaledCase { "zoomedIn", 2.5 }),
                         [](const auto &param) { return std::string(param.param.name); });

QByteArray solidPng(QColor colour)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(colour);
    return *encodePng(image);
}

TEST(ImageBitmaps, ReusedWhileTheBytesAreTheSameAndForgottenWhenGone)
{
    ImageBitmaps bitmaps;
    BoardImage image { QUuid::createUuid(), solidPng(Qt::red), 0, 0, 8, 8 };
    const QImage first = bitmaps.bitmap(image, QSize(8, 8));
    EXPECT_EQ(first.pixelColor(1, 1), QColor(Qt::red));
    BoardImage moved = image; // a move shares the bytes
    moved.x = 100;
    EXPECT_EQ(bitmaps.bitmap(moved, QSize(8, 8)).cacheKey(), first.cacheKey());

    BoardImage replaced = image;
    replaced.png = solidPng(Qt::blue);
    EXPECT_EQ(bitmaps.bitmap(replaced, QSize(8, 8)).pixelColor(1, 1), QColor(Qt::blue));

    bitmaps.trim({});
    EXPECT_EQ(bitmaps.count(), 0);
}

// A 16-bit image in four quarters: red, green, blue and clear.
QByteArray quarteredPng16(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA64);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, QColor(255, 0, 0));
    painter.fillRect(width / 2, 0, width - width / 2, height / 2, QColor(0, 255, 0));
    painter.fillRect(0, height / 2, width / 2, height - height / 2, QColor(0, 0, 255));
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2,
                     QColor(0, 0, 0, 0));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Bitmaps are kept at the size they are shown at, in 8 bits, whatever the source; a large
// one arrives later from the helper thread and the view is told.
TEST(ImageBitmaps, KeptAtTheShownSizeAndDecodedAsideWhenLarge)
{
    QObject context;
    int readyCalls = 0;
    ImageBitmaps bitmaps;
    bitmaps.setReadyCallback(&context, [&] { ++readyCalls; });
    const BoardImage image { QUuid::createUuid(), quarteredPng16(2000, 1000), 0, 0, 400, 200 };

    EXPECT_TRUE(bitmaps.bitmap(image, QSize(200, 100)).isNull()); // not in yet
    bitmaps.waitForDecodes();
    QImage shown = bitmaps.bitmap(image, QSize(200, 100));
    ASSERT_EQ(shown.size(), QSize(200, 100));
    EXPECT_EQ(shown.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(shown.pixelColor(50, 25), QColor(255, 0, 0));
    EXPECT_EQ(shown.pixelColor(150, 25), QColor(0, 255, 0));
    EXPECT_EQ(shown.pixelColor(50, 75), QColor(0, 0, 255));
    EXPECT_EQ(shown.pixelColor(150, 75).alpha(), 0);
    EXPECT_LE(bitmaps.memoryBytes(), 200 * 100 * 4);

    // A small change of zoom keeps the bitmap; a zoom past the source's size asks no more
    // than the source has; a much smaller view gets a smaller bitmap, the old one shown meanwhile.
    EXPECT_EQ(bitmaps.bitmap(image, QSize(205, 103)).cacheKey(), shown.cacheKey());
    EXPECT_EQ(bitmaps.bitmap(image, QSize(50, 25)).cacheKey(), shown.cacheKey());
    bitmaps.waitForDecodes();
    EXPECT_EQ(bitmaps.bitmap(image, QSize(50, 25)).size(), QSize(50, 25));
    bitmaps.bitmap(image, QSize(8000, 4000));
    bitmaps.waitForDecodes();
    EXPECT_EQ(bitmaps.bitmap(image, QSize(8000, 4000)).size(), QSize(2000, 1000));

    QCoreApplication::processEvents();
    EXPECT_EQ(readyCalls, 3);
}

// Large images are decoded on several helper threads at once, each bitmap right; a machine
// out of threads still shows every one, and with none to spare the view decodes on the spot.
TEST(ImageBitmaps, ManyLargeImagesComeInWhateverThreadsCanBeStarted)
{
    const QByteArray png = quarteredPng16(1200, 1000);
    for (const int allowedStarts : { -1, 0, 1 }) {
        SCOPED_TRACE(allowedStarts);
        std::optional<ThreadStartFailure> failure;
        if (allowedStarts >= 0)
            failure.emplace(allowedStarts);
        QObject context;
        ImageBitmaps bitmaps;
        bitmaps.setReadyCallback(&context, [] {});
        std::vector<BoardImage> images;
        for (int i = 0; i < 6; ++i)
            images.push_back(BoardImage { QUuid::createUuid(), png, 10.0 * i, 0, 120, 100 });
        for (const BoardImage &image : images) {
            const bool onTheSpot = !bitmaps.bitmap(image, QSize(120, 100)).isNull();
            EXPECT_EQ(onTheSpot, allowedStarts == 0);
        }
        bitmaps.waitForDecodes();
        for (const BoardImage &image : images) {
            const QImage shown = bitmaps.bitmap(image, QSize(120, 100));
            ASSERT_EQ(shown.size(), QSize(120, 100));
            EXPECT_EQ(shown.pixelColor(30, 25), QColor(255, 0, 0));
            EXPECT_EQ(shown.pixelColor(90, 25), QColor(0, 255, 0));
            EXPECT_EQ(shown.pixelColor(30, 75), QColor(0, 0, 255));
        }
        if (failure && (allowedStarts == 0 || workerCount() > 1)) {
            EXPECT_GT(failure->refusedStarts(), 0);
        }
        QCoreApplication::processEvents();
        EXPECT_TRUE(bitmaps.isIdle());
    }
}

} // namespace
} // namespace tavlo
