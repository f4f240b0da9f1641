// Each part of the canvas on its own, without the widget: what the widget tests cannot see
// from outside (what a part tells its view, rules that no gesture through the window reaches).
#include "canvas/CanvasPainter.h"
#include "canvas/ImageInteraction.h"
#include "canvas/ScrollHost.h"
#include "canvas/StrokeInput.h"
#include "canvas/ViewGeometry.h"
#include "canvas/ViewNavigation.h"
#include "studio/Studio.h"

#include <QNativeGestureEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace tavlo {
namespace {

class PartsTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    Studio studio { dir.filePath(QStringLiteral("Recovery.tavlo")) };
};

// ---------------------------------------------------------------------------------------
// StrokeInput

// Records what the stroke input tells the view, as the canvas would show it.
struct RecordingView : LiveStrokeView {
    explicit RecordingView(const Studio &observed) : studio(observed) { }
    void liveStrokeStarted(const Ink &style) override
    {
        ++starts;
        EXPECT_EQ(style.sampleCount(), 0u);
        shown.clear();
    }
    void liveStrokeExtended(const Sample &sample) override { shown.push_back(sample); }
    void liveStrokeEnded() override
    {
        ++ends;
        strokesWhenEnded = studio.board().strokes.size();
    }
    void boardAreaChanged(const QRectF &rect) override { redrawn = redrawn.united(rect); }

    const Studio &studio;
    int starts = 0, ends = 0;
    std::size_t strokesWhenEnded = 0;
    SampleVector shown;
    QRectF redrawn;
};

PointerReport at(double x, double y, double t, bool shift = false)
{
    return PointerReport { QPointF(x, y), t, false, 1, shift };
}

TEST_F(PartsTest, StrokeInputShowsEverySampleItStoresAndRedrawsWhereItGoes)
{
    RecordingView view(studio);
    StrokeInput input(studio, view);
    input.commit(); // nothing drawn: nothing to hand over
    EXPECT_EQ(view.ends, 0);
    EXPECT_TRUE(studio.undoHistory().empty());

    input.start(at(100, 100, 1));
    for (int i = 1; i <= 30; ++i)
        input.extend(at(100 + 7 * i, 100 + 3 * i, 1 + i * 0.01), false);
    input.extend(at(310, 190, 2), true);
    const QRectF redrawn = view.redrawn;
    input.commit();

    ASSERT_EQ(studio.board().strokes.size(), 1u);
    EXPECT_EQ(view.shown, studio.board().strokes.back().sampleList());
    // The Studio has the stroke before the view lets its live copy go.
    EXPECT_EQ(view.ends, 1);
    EXPECT_EQ(view.strokesWhenEnded, 1u);
    // Every sample shown while drawing lies in the area redrawn, with its nib around it.
    const double half = studio.width() / 2;
    for (const Sample &s : view.shown) {
        if (&s == &view.shown.back())
            break; // the tail is laid at commit, with the whole stroke's bounds
        EXPECT_TRUE(redrawn.contains(QRectF(s.x - half, s.y - half, 2 * half, 2 * half)))
                << s.x << "," << s.y;
    }
    EXPECT_FALSE(input.isDrawing());
}

TEST_F(PartsTest, StrokeInputRedrawsAShiftLineFromScratchAndErasesTheFreehandPart)
{
    RecordingView view(studio);
    StrokeInput input(studio, view);
    input.start(at(100, 100, 1));
    input.extend(at(150, 40, 1.1), false); // a detour the line must wipe out
    input.extend(at(200, 100, 1.2), false);
    const SampleVector freehand = view.shown;
    view.redrawn = QRectF();
    input.extend(at(400, 100, 1.3, true), false);
    EXPECT_EQ(view.starts, 2);
    ASSERT_EQ(view.shown.size(), 2u);
    EXPECT_EQ(view.shown.front().x, 100);
    EXPECT_EQ(view.shown.back().x, 400);
    // The detour's pixels are drawn again, without it, as is the whole line.
    const double half = studio.width() / 2;
    for (const Sample &s : freehand)
        EXPECT_TRUE(view.redrawn.contains(QRectF(s.x - half, s.y - half, 2 * half, 2 * half)));
    EXPECT_GE(view.redrawn.right(), 400 + half);
}

TEST_F(PartsTest, StrokeInputResetForgetsTheEraserEndAndSaysReady)
{
    RecordingView view(studio);
    StrokeInput input(studio, view);
    input.proximity(true, true);
    EXPECT_TRUE(input.isEraserEnd());
    input.start(PointerReport { QPointF(50, 50), 1, true, 0.5, false });
    EXPECT_EQ(input.activeInk()->tool, Tool::Eraser);
    input.reset();
    EXPECT_EQ(studio.board().strokes.size(), 1u); // the stroke was kept, not dropped
    EXPECT_FALSE(input.isEraserEnd());
    EXPECT_FALSE(input.isPenNear());
    EXPECT_EQ(studio.inputStatus(), QStringLiteral("Mouse / trackpad · tablet ready"));
}

// ---------------------------------------------------------------------------------------
// ImageInteraction

BoardImage imageAt(QRectF rect)
{
    BoardImage image;
    image.id = QUuid::createUuid();
    image.png = QByteArray("\x89PNG", 4);
    image.x = rect.x();
    image.y = rect.y();
    image.width = rect.width();
    image.height = rect.height();
    return image;
}

TEST_F(PartsTest, ImageHandleWinsOverAnImageOnTopOfIt)
{
    const BoardImage below = imageAt({ 100, 100, 100, 100 });
    const BoardImage above = imageAt({ 195, 195, 100, 100 }); // covers below's handle
    studio.addImage(below);
    studio.addImage(above);
    studio.select(Tool::Select);
    int repaints = 0;
    ImageInteraction images(studio, [&] { ++repaints; });

    images.begin({ 150, 150 });
    images.finish();
    ASSERT_EQ(images.selectedID(), below.id);
    EXPECT_GT(repaints, 0);
    images.begin({ 200, 200 }); // the handle, under the other image
    images.drag({ 250, 260 });
    images.finish();
    EXPECT_EQ(images.selectedID(), below.id);
    EXPECT_EQ(QSizeF(studio.board().imageList().front().width,
                     studio.board().imageList().front().height),
              QSizeF(160, 160));

    // Once the board no longer has the image, nothing acts on the stale selection.
    studio.undo();
    studio.undo();
    studio.undo();
    EXPECT_EQ(images.selectedImage(), nullptr);
    EXPECT_FALSE(images.nudge(1, 0));
    const std::size_t edits = studio.undoHistory().size();
    images.deleteSelection();
    EXPECT_EQ(studio.undoHistory().size(), edits);
}

// ---------------------------------------------------------------------------------------
// ViewNavigation

TEST_F(PartsTest, NavigationWithoutAHostLeavesTheViewAloneButKeepsTheCursor)
{
    QWidget surface;
    ViewGeometry view;
    ViewNavigation navigation(studio, nullptr, view, surface);
    const QPointF centre(100, 100);
    QWheelEvent wheel(centre, centre, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
    EXPECT_FALSE(navigation.wheel(&wheel)); // the wheel goes on to whoever scrolls
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 0,
                              centre, centre, centre, 0.5, QPointF());
    EXPECT_FALSE(navigation.gesture(&pinch));
    EXPECT_EQ(studio.zoom(), 1);

    navigation.setSpacePan(true);
    EXPECT_EQ(surface.cursor().shape(), Qt::OpenHandCursor);
    navigation.startPan({ 10, 10 });
    navigation.pan({ 60, 10 });
    EXPECT_EQ(view.origin, QPointF());
    EXPECT_EQ(surface.cursor().shape(), Qt::ClosedHandCursor);
    navigation.setSpacePan(false); // letting go of Space ends the pan too
    EXPECT_FALSE(navigation.isPanning());
    EXPECT_EQ(surface.cursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(navigation.cursorKey(), navigation.currentCursorKey());
}

// ---------------------------------------------------------------------------------------
// CanvasPainter

class PainterTest : public PartsTest
{
protected:
    QImage paint(CanvasPainter &painter)
    {
        QImage image(target.widgetSize, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        EXPECT_TRUE(painter.paint(p, image.rect()));
        return image;
    }
    PaintTarget target { QTransform::fromTranslate(-50, -50), QSize(400, 300), 1, 1 };
};

TEST_F(PainterTest, AFinishedStrokeLaidFromItsLiveCoverageEqualsARebuild)
{
    Ink first;
    first.width = 10;
    first.setSamples({ { 60, 60, 1 }, { 300, 200, 1 } });
    studio.finish(first);

    CanvasPainter painter(studio, [this] { return target; });
    paint(painter); // builds the tiles

    Ink live;
    live.width = 24;
    live.color = { 0.9, 0.2, 0.1, 1 };
    EXPECT_FALSE(painter.startLiveStroke(live));
    SampleVector samples;
    for (int i = 0; i <= 40; ++i) {
        samples.push_back({ 80.0 + 6 * i, 250.0 - 4 * i, 1 });
        painter.extendLiveStroke(samples.back());
    }
    const QImage drawing = paint(painter);
    const QRgb onLive = drawing.pixel(QPoint(140, 210) - QPoint(50, 50));
    EXPECT_GT(qRed(onLive), qGreen(onLive) + 100);

    live.setSamples(samples);
    studio.finish(live);
    painter.cacheAppended(true);
    painter.endLiveStroke();
    const QImage patched = paint(painter);
    painter.resetInkCache();
    EXPECT_EQ(patched, paint(painter));
    EXPECT_EQ(patched, drawing); // nothing moves when the live stroke becomes ink

    // A live stroke started at another zoom takes the tiles to that zoom with it.
    target.magnification = 2;
    EXPECT_TRUE(painter.startLiveStroke(live));
    EXPECT_EQ(painter.inkCache().scale(), 2);
}

TEST_F(PainterTest, ARectangleBesideTheBoardPaintsOnlyTheBackground)
{
    target.boardToWidget = QTransform::fromTranslate(300, 0); // the board starts at x 300
    studio.setDark(true);
    CanvasPainter painter(studio, [this] { return target; });
    QImage image(target.widgetSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    QPainter p(&image);
    EXPECT_FALSE(painter.paint(p, QRect(0, 0, 200, 300)));
    p.end();
    EXPECT_EQ(image.pixel(100, 100), ScrollHost::backgroundColor(true).rgb());
    EXPECT_EQ(image.pixel(250, 100), QColor(Qt::red).rgb());
}

} // namespace
} // namespace tavlo
