#include "InkFixtures.h"
#include "Reference.h"
#include "ink/InkRaster.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace tavlo;

namespace {

int maxDifference(const QImage &a, const QImage &b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({ worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                               std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q)) });
        }
    }
    return worst;
}

// A stroke built sample by sample, applied over a copy of the cached pixels, must look like
// the finished stroke drawn in one go; for the highlighter that means uniform, not darker
// where consecutive hulls overlap.
TEST(ActiveStroke, AppliesLikeTheFinishedStroke)
{
    std::mt19937 random(3);
    for (Tool tool : { Tool::Pen, Tool::Chisel, Tool::Highlighter, Tool::Eraser }) {
        const Ink ink = inktest::randomStroke(random, tool, 14, 60, 60, 120, 2.0, 120);
        const QTransform zoom = QTransform::fromScale(1.5, 1.5).translate(-10, -5);

        QImage cache(170, 170, QImage::Format_ARGB32_Premultiplied);
        cache.fill(QColor(40, 80, 120, 200));

        QImage expected = cache;
        rasterizeInk(ink, false, expected, zoom);

        Ink empty = ink;
        empty.samples.reset();
        ActiveStroke active(empty, false, zoom);
        QRect touched;
        for (const Sample &s : ink.sampleList())
            touched |= active.append(s);
        EXPECT_EQ(active.sampleCount(), int(ink.sampleCount()));
        EXPECT_TRUE(active.deviceBounds().contains(touched));

        // Applied in two halves into an image whose origin is offset, as a tile would be.
        QImage shown = cache.copy();
        QImage tile(170, 200, QImage::Format_ARGB32_Premultiplied);
        tile.fill(Qt::transparent);
        QPainter(&tile).drawImage(0, 30, cache);
        active.apply(tile, QPoint(0, -30), QRect(0, 0, 170, 85));
        active.apply(tile, QPoint(0, -30), QRect(0, 85, 170, 85));
        shown = tile.copy(0, 30, 170, 170);
        EXPECT_LE(maxDifference(shown, expected), 1)
                << int(tool) << " "
                << inktest::saveActual(shown, QStringLiteral("active-%1").arg(int(tool)))
                           .toStdString();
    }
}

TEST(ActiveStroke, AppendReportsTheChangedRectangle)
{
    Ink ink;
    ink.tool = Tool::Pen;
    ink.width = 10;
    ActiveStroke active(ink, false, QTransform::fromScale(2, 2));
    const QRect first = active.append({ 20, 20, 1 });
    EXPECT_TRUE(first.contains(QRect(30, 30, 20, 20))) << first.x() << "," << first.width();
    const QRect second = active.append({ 30, 20, 1 });
    // The new coverage: from the first nib's centre to the far edge of the second nib.
    EXPECT_TRUE(second.contains(QRect(40, 30, 30, 20)));
    EXPECT_FALSE(second.contains(QPoint(75, 40)));

    // Nothing outside the rectangle given to apply changes.
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    active.apply(image, QPoint(0, 0), QRect(0, 0, 50, 100));
    EXPECT_EQ(qAlpha(image.pixel(45, 40)), 255);
    EXPECT_EQ(qAlpha(image.pixel(55, 40)), 0);
}

} // namespace
