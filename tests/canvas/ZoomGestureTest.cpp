// Zooming out fast from 400 % once built every newly visible tile at the old scale: a
// gigabyte of tiles for the whole board, which the budget could not evict because all of it
// was visible. While a gesture runs the view must show the ink from the tiles it has, and
// build only what the new zoom needs once the gesture is over.
#include "CanvasFixture.h"

#include <QNativeGestureEvent>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

namespace tavlo {
namespace {

struct GestureCase {
    const char *name;
    bool pinch;
    double ratio;
};

void PrintTo(const GestureCase &c, std::ostream *out)
{
    *out << c.name;
}

class ZoomGesture : public CanvasFixture, public ::testing::WithParamInterface<GestureCase>
{
protected:
    // Two thick lines crossing at the centre of the 4096² board, from edge to edge, so every
    // part of the view shows ink at any zoom.
    void drawCross()
    {
        for (const auto &[from, to] : { std::pair { QPointF(0, 2048), QPointF(4096, 2048) },
                                        std::pair { QPointF(2048, 0), QPointF(2048, 4096) } }) {
            Ink ink;
            ink.width = 24;
            SampleVector samples;
            for (int i = 0; i <= 400; ++i) {
                const QPointF p = from + (to - from) * (i / 400.0);
                samples.push_back({ p.x(), p.y(), 1 });
            }
            ink.setSamples(std::move(samples));
            studio->finish(ink);
        }
    }

    void zoomOutStep()
    {
        const QPointF centre(canvas->width() / 2.0, canvas->height() / 2.0);
        if (GetParam().pinch) {
            nativeGesture(Qt::ZoomNativeGesture, std::exp(-0.1) - 1);
            return;
        }
        QWheelEvent wheel(centre, canvas->mapToGlobal(centre), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas, &wheel);
    }
    void nativeGesture(Qt::NativeGestureType type, double value)
    {
        const QPointF centre(canvas->width() / 2.0, canvas->height() / 2.0);
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 0, centre, centre,
                                  canvas->mapToGlobal(centre), value, QPointF());
        QApplication::sendEvent(canvas, &event);
    }

    // How dark the view shows board point (x, y): 0 for paper, 255 for black ink.
    int inkAt(const QImage &view, double x, double y) const
    {
        const QPoint pixel = (at(x, y) * GetParam().ratio).toPoint();
        return 255 - view.pixelColor(pixel).lightness();
    }
};

TEST_P(ZoomGesture, FromFourToATenthBuildsNothingUntilItEndsAndStillShowsTheInk)
{
    const double ratio = GetParam().ratio;
    ASSERT_NO_FATAL_FAILURE(showOnScreenOfRatio(ratio));
    drawCross();
    studio->setZoom(4);
    host->scrollToOrigin({ 2048 - 100, 2048 - 75 });
    canvas->grab();
    const InkCache &cache = canvas->inkCache();
    ASSERT_DOUBLE_EQ(cache.scale(), 4 * ratio);
    const qint64 atFourHundred = cache.memoryBytes();
    ASSERT_GT(atFourHundred, 0);

    if (GetParam().pinch)
        nativeGesture(Qt::BeginNativeGesture, 0);
    // e^-0.1 a step: 37 steps reach the 0.1 limit from 4.
    for (int step = 0; step < 40; ++step) {
        zoomOutStep();
        canvas->grab();
        ASSERT_LE(cache.memoryBytes(), atFourHundred) << "step " << step;
    }
    ASSERT_DOUBLE_EQ(host->magnification(), 0.1);
    EXPECT_DOUBLE_EQ(cache.scale(), 4 * ratio); // not rebuilt during the gesture
    // Ink where the tiles are (resampled) and far outside them (drawn afresh).
    const QImage during = canvas->grab().toImage();
    EXPECT_GT(inkAt(during, 2060, 2048), 200);
    EXPECT_GT(inkAt(during, 400, 2048), 200);
    EXPECT_GT(inkAt(during, 2048, 3500), 200);
    EXPECT_LT(inkAt(during, 1000, 1000), 5);

    if (GetParam().pinch)
        nativeGesture(Qt::EndNativeGesture, 0);
    else
        ASSERT_TRUE(QTest::qWaitFor([this] { return !canvas->isInkRefreshPending(); }, 5000));
    const QImage after = canvas->grab().toImage();
    EXPECT_DOUBLE_EQ(cache.scale(), 0.1 * ratio);
    // The whole board is 410 × 410 device pixels at ratio 1: what the new zoom needs is
    // the tiles covering it, no more.
    const int tilesAcross = int(std::ceil(4096 * 0.1 * ratio / InkCache::tileSize));
    EXPECT_LE(cache.memoryBytes(),
              qint64(tilesAcross) * tilesAcross * InkCache::tileSize * InkCache::tileSize * 4);
    EXPECT_LE(cache.memoryBytes(), InkCache::defaultBudgetBytes);
    EXPECT_GT(inkAt(after, 400, 2048), 200);
}

INSTANTIATE_TEST_SUITE_P(Table, ZoomGesture,
                         ::testing::Values(GestureCase { "wheelRatio1", false, 1 },
                                           GestureCase { "wheelRatio2", false, 2 },
                                           GestureCase { "pinchRatio1", true, 1 },
                                           GestureCase { "pinchRatio2", true, 2 }),
                         [](const auto &row) { return std::string(row.param.name); });

} // namespace
} // namespace tavlo
