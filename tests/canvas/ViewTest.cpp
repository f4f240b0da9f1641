#include "CanvasFixture.h"

#include "canvas/ViewGeometry.h"

#include <QBuffer>
#include <QKeyEvent>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

namespace tavlo {
namespace {

// ---------------------------------------------------------------------------------------
// Pure arithmetic

struct PanCase {
    const char *name;
    double magnification;
    QPointF drag;
    QPointF expectedOriginShift;
};

class PanArithmetic : public ::testing::TestWithParam<PanCase>
{ };

TEST_P(PanArithmetic, BoardFollowsThePointer)
{
    const PanCase &c = GetParam();
    ViewGeometry view;
    view.board = QSizeF(4096, 4096);
    view.viewport = QSizeF(800, 600);
    view.magnification = c.magnification;
    const QPointF start(1000, 1000);
    const QPointF origin = view.pannedOrigin(start, QPointF(400, 300), QPointF(400, 300) + c.drag);
    EXPECT_NEAR(origin.x() - start.x(), c.expectedOriginShift.x(), 1e-9);
    EXPECT_NEAR(origin.y() - start.y(), c.expectedOriginShift.y(), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Table, PanArithmetic,
                         ::testing::Values(PanCase { "zoom2", 2, { 100, 0 }, { -50, 0 } },
                                           PanCase { "zoomHalf", 0.5, { 100, 0 }, { -200, 0 } },
                                           PanCase { "zoom1Diagonal", 1, { -30, 40 }, { 30, -40 } },
                                           PanCase { "zoom4Vertical", 4, { 0, -100 }, { 0, 25 } }),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(ViewGeometry, NeverOverscrollsAndCentresASmallBoard)
{
    ViewGeometry view;
    view.board = QSizeF(2400, 1600);
    view.viewport = QSizeF(1000, 700);
    view.magnification = 1;
    EXPECT_EQ(view.constrained({ -50, -50 }), QPointF(0, 0));
    EXPECT_EQ(view.constrained({ 5000, 5000 }), QPointF(1400, 900));
    // At 0.25 the board (600 × 400) is smaller than the viewport on both axes: centred, and
    // panning cannot move it off centre.
    view.magnification = 0.25;
    const QPointF centred((2400 - 4000) / 2.0, (1600 - 2800) / 2.0);
    EXPECT_EQ(view.constrained({ 0, 0 }), centred);
    EXPECT_EQ(view.pannedOrigin(centred, { 0, 0 }, { 300, -200 }), centred);
}

TEST(ViewGeometry, MagnifyKeepsTheAnchorPointInPlace)
{
    ViewGeometry view;
    view.board = QSizeF(4096, 4096);
    view.viewport = QSizeF(800, 600);
    view.origin = QPointF(1000, 1000);
    const QPointF anchor = view.toBoard({ 200, 150 });
    view.magnifyAt(2, { 200, 150 });
    EXPECT_NEAR(view.toView(anchor).x(), 200, 1e-9);
    EXPECT_NEAR(view.toView(anchor).y(), 150, 1e-9);
}

TEST(ViewGeometry, FitUsesTheSmallerRatioWithAMargin)
{
    ViewGeometry view;
    view.board = QSizeF(2400, 1600);
    view.viewport = QSizeF(1000, 700);
    EXPECT_NEAR(*view.fitMagnification(), 0.4, 1e-12);
    view.board = QSizeF(0, 1600);
    EXPECT_FALSE(view.fitMagnification());
}

TEST(WheelMagnification, StepsAndLimits)
{
    struct Case {
        double current, delta;
        bool precise;
        double expected;
    };
    for (const Case &c : { Case { 1, 1, false, std::exp(0.1) }, Case { 1, 10, true, std::exp(0.1) },
                           Case { 2, -1, false, 2 * std::exp(-0.1) }, Case { 3.9, 5, false, 4 },
                           Case { 0.11, -3, false, 0.1 } })
        EXPECT_NEAR(wheelMagnification(c.current, c.delta, c.precise), c.expected, 1e-12);
}

// Where the ring's halo is most opaque along the image's middle row, in device pixels from
// the left edge.
int ringEdge(const QPixmap &ring)
{
    const QImage image = ring.toImage();
    const int row = image.height() / 2;
    int best = 0;
    for (int x = 0; x < image.width() / 2; ++x) {
        if (qAlpha(image.pixel(x, row)) > qAlpha(image.pixel(best, row)))
            best = x;
    }
    return best;
}

// The ring's centre in the image, in its pixels: the mean position of its ink, weighted by
// opacity (the ring is round, so its ink is centred on its middle).
QPointF ringCentre(const QPixmap &ring)
{
    const QImage image = ring.toImage();
    double sum = 0, x = 0, y = 0;
    for (int row = 0; row < image.height(); ++row) {
        for (int column = 0; column < image.width(); ++column) {
            const double alpha = qAlpha(image.pixel(column, row));
            sum += alpha;
            x += alpha * (column + 0.5);
            y += alpha * (row + 0.5);
        }
    }
    return sum > 0 ? QPointF(x / sum, y / sum) : QPointF(-1, -1);
}

TEST(RingCursor, DiameterIsLimitedAndTheHotSpotIsTheRingsCentre)
{
    struct Case {
        double diameter, ratio;
        int pixels; // the image's side in device pixels
    };
    // Width 20 at zoom 0.25 is 5 points: drawn at the minimum 8, in a 12-pixel image. Width
    // 100 at zoom 4 is 400 points: capped at 160. On a HiDPI screen the same ring has more
    // pixels. A ring of odd size gets an even image, so its centre is a pixel corner.
    for (const Case &c : { Case { 20 * 0.25, 1, 12 }, Case { 100 * 4, 1, 164 }, Case { 40, 1, 44 },
                           Case { 40, 2, 88 }, Case { 20 * 0.25, 2, 24 }, Case { 40, 1.5, 66 },
                           Case { 41, 1, 46 }, Case { 41, 1.5, 68 }, Case { 41, 2, 90 } }) {
        const QCursor cursor = ViewNavigation::ringCursor(c.diameter, c.ratio);
        const QPixmap ring = cursor.pixmap();
        EXPECT_EQ(ring.size(), QSize(c.pixels, c.pixels)) << c.diameter << " @" << c.ratio;
        EXPECT_EQ(ring.devicePixelRatio(), c.ratio);
        // The window system puts the image's pixel named by the hot spot under the pointer:
        // that pixel's corner must be the ring's centre, or the ring shows beside the spot
        // the eraser erases.
        const QPointF centre = ringCentre(ring);
        EXPECT_NEAR(cursor.hotSpot().x(), centre.x(), 0.01) << c.diameter << " @" << c.ratio;
        EXPECT_NEAR(cursor.hotSpot().y(), centre.y(), 0.01) << c.diameter << " @" << c.ratio;
        // The ring is drawn at the screen's scale, its halo 2 logical pixels in from the edge:
        // not the ratio-1 drawing left in a corner of a larger image.
        EXPECT_NEAR(ringEdge(ring), 2 * c.ratio, 1) << c.diameter << " @" << c.ratio;
    }
}

// ---------------------------------------------------------------------------------------
// The host and the canvas together

class ViewTest : public CanvasFixture
{
protected:
    void key(QEvent::Type type, int code, const QString &text = {},
             Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false,
             ulong timestamp = 0)
    {
        QKeyEvent event(type, code, modifiers, text, autoRepeat);
        event.setTimestamp(timestamp);
        QApplication::sendEvent(canvas, &event);
        lastKeyAccepted = event.isAccepted();
    }
    // A primary-button report at a widget point (`buttons` empty once the button is up).
    void pointerAt(QEvent::Type type, QPointF widgetPoint,
                   Qt::MouseButtons buttons = Qt::LeftButton)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, widgetPoint, canvas->mapToGlobal(widgetPoint), button, buttons,
                          Qt::NoModifier);
        event.setTimestamp(++clock);
        QApplication::sendEvent(canvas, &event);
    }
    void wheel(QPointF boardPoint, QPoint angle, QPoint pixel = {})
    {
        const QPointF pos = at(boardPoint.x(), boardPoint.y());
        QWheelEvent event(pos, canvas->mapToGlobal(pos), pixel, angle, Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas, &event);
    }
    bool lastKeyAccepted = false;
};

TEST_F(ViewTest, SpaceDragPansByPointerDistanceOverZoom)
{
    studio->setZoom(2);
    QApplication::processEvents();
    const QPointF before = canvas->viewGeometry().origin;
    key(QEvent::KeyPress, Qt::Key_Space, QStringLiteral(" "));
    EXPECT_TRUE(canvas->isSpacePan());
    const QPointF start = canvas->viewGeometry().toBoard({ 400, 300 });
    press(start.x(), start.y());
    // 100 widget points to the left: the board follows, 50 board points at zoom 2.
    mouse(QEvent::MouseMove, canvas->widgetToBoard({ 300, 300 }));
    EXPECT_NEAR(canvas->viewGeometry().origin.x() - before.x(), 50, 0.51);
    EXPECT_TRUE(studio->board().strokes.empty());
    // Releasing Space mid-drag ends the pan at once.
    key(QEvent::KeyRelease, Qt::Key_Space, QStringLiteral(" "));
    const QPointF afterRelease = canvas->viewGeometry().origin;
    mouse(QEvent::MouseMove, canvas->widgetToBoard({ 200, 300 }));
    EXPECT_EQ(canvas->viewGeometry().origin, afterRelease);
    release(0, 0);
    EXPECT_TRUE(studio->board().strokes.empty());
}

TEST_F(ViewTest, SpaceKeyRepeatCommitsOnlyOnce)
{
    press(100, 100);
    move(150, 100);
    key(QEvent::KeyPress, Qt::Key_Space, QStringLiteral(" "));
    EXPECT_EQ(studio->board().strokes.size(), 1u);
    key(QEvent::KeyPress, Qt::Key_Space, QStringLiteral(" "), Qt::NoModifier, true);
    EXPECT_EQ(studio->undoHistory().size(), 1u);
    EXPECT_EQ(canvas->cursor().shape(), Qt::OpenHandCursor);
}

// A held key repeats as release and press pairs that share one timestamp. The toolkit flags
// most of them as repeats but misses some; only a release that is not followed at once by
// the press of its pair ends a Space-drag.
TEST_F(ViewTest, OnlyTheRealReleaseOfSpaceEndsASpaceDrag)
{
    enum Step {
        FlaggedRepeat, // release and press, both flagged as repeats
        UnflaggedRepeat, // release and press with one timestamp, neither flagged
        SpaceUp, // a release not flagged as a repeat
        SpaceDownAtThatTime, // a press with the last release's timestamp
        SpaceDownLater,
        Move,
        ButtonUp,
    };
    struct Row {
        const char *name;
        std::vector<Step> steps; // between the drag's first move and its last
        bool pans; // the last move still pans
        bool spaceMode;
    };
    const std::vector<Row> rows {
        { "flagged repeat", { FlaggedRepeat }, true, true },
        { "unflagged repeat", { UnflaggedRepeat }, true, true },
        { "repeats between moves",
          { UnflaggedRepeat, Move, UnflaggedRepeat, FlaggedRepeat },
          true,
          true },
        { "real release", { SpaceUp }, false, false },
        { "release, then a new press", { SpaceUp, SpaceDownLater }, false, true },
        { "a move between release and press", { SpaceUp, Move, SpaceDownAtThatTime }, false, true },
        { "button up between release and press",
          { SpaceUp, ButtonUp, SpaceDownAtThatTime },
          false,
          true },
    };
    studio->setZoom(2);
    QApplication::processEvents();
    ulong keyTime = 50'000;
    for (const Row &row : rows) {
        host->scrollToOrigin({ 1000, 1000 });
        key(QEvent::KeyPress, Qt::Key_Space, QStringLiteral(" "), Qt::NoModifier, false, ++keyTime);
        pointerAt(QEvent::MouseButtonPress, { 400, 300 });
        pointerAt(QEvent::MouseMove, { 380, 300 });
        Qt::MouseButtons buttons = Qt::LeftButton;
        for (Step step : row.steps) {
            const bool flagged = step == FlaggedRepeat;
            switch (step) {
            case FlaggedRepeat:
            case UnflaggedRepeat:
                ++keyTime;
                key(QEvent::KeyRelease, Qt::Key_Space, QStringLiteral(" "), Qt::NoModifier, flagged,
                    keyTime);
                key(QEvent::KeyPress, Qt::Key_Space, QStringLiteral(" "), Qt::NoModifier, flagged,
                    keyTime);
                break;
            case SpaceUp:
                key(QEvent::KeyRelease, Qt::Key_Space, QStringLiteral(" "), Qt::NoModifier, false,
                    ++keyTime);
                break;
            case SpaceDownAtThatTime:
            case SpaceDownLater:
                key(QEvent::KeyPress, Qt::Key_Space, QStringLiteral(" "), Qt::NoModifier, false,
                    step == SpaceDownLater ? keyTime += 40 : keyTime);
                break;
            case Move:
                pointerAt(QEvent::MouseMove, { 370, 300 }, buttons);
                break;
            case ButtonUp:
                pointerAt(QEvent::MouseButtonRelease, { 370, 300 }, Qt::NoButton);
                buttons = Qt::NoButton;
                break;
            }
        }
        const QPointF before = canvas->viewGeometry().origin;
        // 100 widget points left of the drag's start: 50 board points at zoom 2.
        pointerAt(QEvent::MouseMove, { 300, 300 }, buttons);
        const QPointF after = canvas->viewGeometry().origin;
        if (row.pans) {
            EXPECT_NEAR(after.x(), 1050, 0.51) << row.name;
            EXPECT_EQ(canvas->cursor().shape(), Qt::ClosedHandCursor) << row.name;
        } else {
            EXPECT_EQ(after, before) << row.name;
        }
        EXPECT_EQ(canvas->isSpacePan(), row.spaceMode) << row.name;
        EXPECT_TRUE(studio->board().strokes.empty()) << row.name;
        EXPECT_TRUE(studio->undoHistory().empty()) << row.name;
        canvas->resetInput();
    }
}

// At 10 % the 4096-point board is 410 pixels wide in the 800 × 600 view, with the host's
// grey margin around it. A press there is not on the board, whatever happens after it.
TEST_F(ViewTest, APressInTheMarginBesideASmallBoardDoesNothing)
{
    studio->setZoom(0.1);
    QApplication::processEvents();
    ASSERT_GT(at(0, 0).x(), 150);
    ASSERT_GT(at(0, 0).y(), 50);
    QImage picture(300, 300, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    QMimeData data;
    data.setData(QStringLiteral("image/png"), png);
    ASSERT_TRUE(canvas->insertImage(&data, QPointF(2048, 2048)));
    const std::optional<QUuid> selected = canvas->selectedImageID();
    ASSERT_TRUE(selected);
    const BoardImage image = studio->board().imageList().front();
    const std::size_t edits = studio->undoHistory().size();

    struct Row {
        const char *name;
        Tool tool;
        QPointF from, to; // board points; `from` is off the board
    };
    const Row rows[] {
        { "Pen, left", Tool::Pen, { -900, 2000 }, { -700, 2100 } },
        { "Pen, above, dragged onto the board", Tool::Pen, { 2000, -300 }, { 2000, 600 } },
        { "Pen, past the far corner", Tool::Pen, { 4400, 4300 }, { 4500, 4350 } },
        { "Highlighter, right", Tool::Highlighter, { 4700, 100 }, { 4800, 100 } },
        { "Eraser, below", Tool::Eraser, { 100, 4500 }, { 150, 4500 } },
        { "Select, left", Tool::Select, { -900, 2048 }, { -800, 2048 } },
        { "Select, dragged over the image", Tool::Select, { 2048, -300 }, { 2048, 2048 } },
    };
    for (const Row &row : rows) {
        studio->select(Tool::Select);
        press(2048, 2048); // selects the image again
        release(2048, 2048);
        studio->select(row.tool);
        drag(row.from, row.to, 4);
        EXPECT_TRUE(studio->board().strokes.empty()) << row.name;
        EXPECT_EQ(studio->undoHistory().size(), edits) << row.name;
        EXPECT_EQ(canvas->selectedImageID(), selected) << row.name;
        EXPECT_EQ(studio->board().imageList().front(), image) << row.name;
    }

    // On the board, the same presses act: at its very edge the Pen draws, and the Select
    // tool's press beside the image clears the selection.
    studio->select(Tool::Pen);
    press(0, 2000);
    release(0, 2000);
    EXPECT_EQ(studio->board().strokes.size(), 1u);
    studio->select(Tool::Select);
    press(100, 100);
    release(100, 100);
    EXPECT_FALSE(canvas->selectedImageID());
}

TEST_F(ViewTest, MiddleButtonPansWithAnyToolAfterCommitting)
{
    studio->setZoom(1);
    host->scrollToOrigin({ 500, 500 });
    press(600, 600);
    move(650, 600);
    mouse(QEvent::MouseButtonPress, { 700, 700 }, Qt::MiddleButton);
    EXPECT_EQ(studio->board().strokes.size(), 1u);
    EXPECT_TRUE(canvas->isPanning());
    const QPointF before = canvas->viewGeometry().origin;
    const QPointF pos = at(700, 700) + QPointF(40, 30);
    QMouseEvent moveEvent(QEvent::MouseMove, pos, canvas->mapToGlobal(pos), Qt::NoButton,
                          Qt::MiddleButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &moveEvent);
    EXPECT_NEAR(canvas->viewGeometry().origin.x(), before.x() - 40, 0.51);
    EXPECT_NEAR(canvas->viewGeometry().origin.y(), before.y() - 30, 0.51);
}

TEST_F(ViewTest, ControlWheelZoomsAtThePointerAndRebuildsOnceAfterwards)
{
    const QPointF anchor(300, 200);
    const QPointF widgetBefore = at(anchor.x(), anchor.y());
    const int generation = canvas->inkCache().generation();
    for (int i = 0; i < 10; ++i)
        wheel(anchor, { 0, 120 });
    EXPECT_NEAR(host->magnification(), std::exp(1.0), 1e-9);
    EXPECT_NEAR(studio->zoom(), host->magnification(), 1e-12);
    EXPECT_NEAR(at(anchor.x(), anchor.y()).x(), widgetBefore.x(), 1.0);
    EXPECT_NEAR(at(anchor.x(), anchor.y()).y(), widgetBefore.y(), 1.0);
    // No rebuild per step; one, 0.2 s after the last.
    EXPECT_EQ(canvas->inkCache().generation(), generation);
    EXPECT_TRUE(canvas->isInkRefreshPending());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !canvas->isInkRefreshPending(); }, 5000));
    EXPECT_EQ(canvas->inkCache().generation(), generation + 1);

    for (int i = 0; i < 30; ++i)
        wheel(anchor, { 0, 120 });
    EXPECT_DOUBLE_EQ(host->magnification(), 4);
    for (int i = 0; i < 80; ++i)
        wheel(anchor, { 0, -120 });
    EXPECT_DOUBLE_EQ(host->magnification(), 0.1);
}

TEST_F(ViewTest, StudioZoomIsAppliedOnlyBeyondTheTolerance)
{
    studio->setZoom(1.0005);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(host->magnification(), 1);
    studio->setZoom(1.002);
    EXPECT_DOUBLE_EQ(host->magnification(), 1.002);
}

TEST_F(ViewTest, PinchIsNotFoughtAndTheStudioTakesItsValueAtTheEnd)
{
    auto gesture = [this](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 0,
                                  QPointF(400, 300), QPointF(400, 300), QPointF(400, 300), value,
                                  QPointF());
        QApplication::sendEvent(canvas, &event);
    };
    gesture(Qt::BeginNativeGesture, 0);
    gesture(Qt::ZoomNativeGesture, 0.5);
    EXPECT_DOUBLE_EQ(host->magnification(), 1.5);
    studio->setInputStatus(QStringLiteral("any change")); // an update during the pinch
    EXPECT_DOUBLE_EQ(host->magnification(), 1.5);
    EXPECT_DOUBLE_EQ(studio->zoom(), 1);
    gesture(Qt::ZoomNativeGesture, 0.2);
    gesture(Qt::EndNativeGesture, 0);
    EXPECT_DOUBLE_EQ(studio->zoom(), 1.8);
    EXPECT_FALSE(host->isMagnifying());
}

// The canvas draws the board, its paper, the zoom and (with the Select tool) the selection
// frame; the brush, the status line and the document's name are drawn elsewhere.
TEST_F(ViewTest, RepaintsOnlyForThePartsOfAChangeItShows)
{
    struct Row {
        const char *name;
        std::function<void()> change;
        bool repaints;
    };
    const std::vector<Row> rows {
        { "status", [&] { studio->setInputStatus(QStringLiteral("busy")); }, false },
        { "colour", [&] { studio->setColor(Qt::red, std::nullopt); }, false },
        { "angle", [&] { studio->setAngle(20); }, false },
        { "pressure", [&] { studio->setPressure(false); }, false },
        { "grid", [&] { studio->setGrid(!studio->board().grid); }, true },
        { "stroke",
          [&] {
              Ink ink;
              ink.setSamples({ Sample { 100, 100, 0.5 }, Sample { 140, 120, 0.5 } });
              studio->finish(ink);
          },
          true },
        { "zoom", [&] { studio->setZoom(2); }, true },
        { "tool", [&] { studio->select(Tool::Select); }, true },
    };
    PaintLog log(canvas);
    for (const Row &row : rows) {
        log.settle();
        row.change();
        QApplication::processEvents();
        EXPECT_EQ(log.count > 0, row.repaints) << row.name;
    }
}

TEST_F(ViewTest, CanvasSizeChangeResizesScrollsHomeAndRebuilds)
{
    host->scrollToOrigin({ 800, 800 });
    const int generation = canvas->inkCache().generation();
    canvas->resizeToBoard();
    EXPECT_EQ(canvas->viewGeometry().origin, QPointF(0, 0));
    EXPECT_GT(canvas->inkCache().generation(), generation);
}

TEST_F(ViewTest, ZoomToFitFitsTheWholeBoard)
{
    const std::optional<double> fit = canvas->fitZoom();
    ASSERT_TRUE(fit);
    const QSizeF content = host->contentSize();
    EXPECT_NEAR(*fit, std::min(content.width() / 4096, content.height() / 4096) * 0.96, 1e-12);
}

TEST_F(ViewTest, KeysFollowTheToolAndTheSelection)
{
    // With the Pen, arrows reach the default handling: the host scrolls.
    const double x0 = canvas->viewGeometry().origin.x();
    key(QEvent::KeyPress, Qt::Key_Right, {});
    EXPECT_GT(canvas->viewGeometry().origin.x(), x0);
    // "[" and "]" by character.
    key(QEvent::KeyPress, Qt::Key_BracketRight, QStringLiteral("]"));
    EXPECT_EQ(studio->width(), 5);
    key(QEvent::KeyPress, Qt::Key_BracketLeft, QStringLiteral("["));
    key(QEvent::KeyPress, Qt::Key_BracketLeft, QStringLiteral("["));
    EXPECT_EQ(studio->width(), 3);
    // Delete with nothing selected is still consumed.
    key(QEvent::KeyPress, Qt::Key_Delete, {});
    EXPECT_TRUE(lastKeyAccepted);
    // Select tool without a selection: arrows pass on too.
    studio->select(Tool::Select);
    const double x1 = canvas->viewGeometry().origin.x();
    key(QEvent::KeyPress, Qt::Key_Left, {});
    EXPECT_LT(canvas->viewGeometry().origin.x(), x1);
}

// "[" and "]" are matched by their characters whatever modifiers are held: with Ctrl the
// window system types a control code (Ctrl+[ is ESC, Ctrl+] is GS), but the key still names
// the character.
TEST_F(ViewTest, BracketsStepTheWidthWhateverModifiersAreHeld)
{
    struct Row {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
        const char *text;
        int direction; // of the width, 0 for none
    };
    const Row rows[] {
        { "Ctrl+[", Qt::Key_BracketLeft, Qt::ControlModifier, "\x1b", -1 },
        { "Ctrl+]", Qt::Key_BracketRight, Qt::ControlModifier, "\x1d", 1 },
        { "Alt+[", Qt::Key_BracketLeft, Qt::AltModifier, "[", -1 },
        // Shift types another character.
        { "Ctrl+Shift+]", Qt::Key_BraceRight, Qt::ControlModifier | Qt::ShiftModifier, "\x1d", 0 },
    };
    for (const Row &row : rows) {
        studio->setWidth(10);
        key(QEvent::KeyPress, row.key, QString::fromLatin1(row.text), row.modifiers);
        const double width = studio->width();
        EXPECT_EQ(width > 10 ? 1 : width < 10 ? -1 : 0, row.direction) << row.name;
        EXPECT_EQ(lastKeyAccepted, row.direction != 0) << row.name;
    }
}

TEST_F(ViewTest, CursorFollowsToolAndEraserSize)
{
    EXPECT_EQ(canvas->cursor().shape(), Qt::CrossCursor);
    studio->select(Tool::Select);
    EXPECT_EQ(canvas->cursor().shape(), Qt::ArrowCursor);
    studio->select(Tool::Pan);
    EXPECT_EQ(canvas->cursor().shape(), Qt::OpenHandCursor);
    studio->select(Tool::Eraser); // width 36 at zoom 1: a 40-pixel ring image
    EXPECT_EQ(canvas->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(canvas->cursor().pixmap().size(), QSize(40, 40));
    EXPECT_EQ(canvas->cursorKey(), canvas->currentCursorKey());

    // Moved to a HiDPI screen, the ring is rebuilt with the screen's pixels.
    ASSERT_NO_FATAL_FAILURE(showOnScreenOfRatio(2));
    EXPECT_EQ(canvas->cursor().pixmap().size(), QSize(80, 80));
    EXPECT_EQ(canvas->cursor().pixmap().devicePixelRatio(), 2);
    EXPECT_EQ(canvas->cursor().hotSpot(), QPoint(40, 40)); // the ring's centre
}

// ---------------------------------------------------------------------------------------
// The ink cache

TEST_F(ViewTest, FinishedStrokesPatchTheCacheAndOtherChangesRebuildIt)
{
    canvas->grab();
    const int generation = canvas->inkCache().generation();
    drag({ 100, 100 }, { 300, 100 });
    canvas->grab();
    EXPECT_EQ(canvas->inkCache().generation(), generation); // patched, not rebuilt
    EXPECT_LT(shownAt(200, 100).lightness(), 60);

    // Undo and redo rebuild only the stroke's own tiles; the picture must still be exact.
    drag({ 100, 200 }, { 300, 200 });
    studio->undo();
    EXPECT_EQ(shownAt(200, 200), QColor(Qt::white));
    EXPECT_LT(shownAt(200, 100).lightness(), 60);
    studio->undo();
    EXPECT_EQ(shownAt(200, 100), QColor(Qt::white));
    studio->redo();
    EXPECT_LT(shownAt(200, 100).lightness(), 60);
    EXPECT_EQ(shownAt(200, 200), QColor(Qt::white));
    EXPECT_EQ(canvas->inkCache().generation(), generation);

    studio->setDark(true); // black ink is redrawn white on black paper
    EXPECT_EQ(canvas->inkCache().generation(), generation + 1);
    EXPECT_EQ(shownAt(200, 100), QColor(Qt::white));
    EXPECT_EQ(shownAt(200, 160), QColor(Qt::black));
}

TEST_F(ViewTest, InkIsSharpAtHighZoom)
{
    drag({ 100, 100 }, { 300, 100 }); // width 4: y 98...102
    studio->setZoom(4);
    host->scrollToOrigin({ 150, 60 });
    // At zoom 4 the stroke's edge is 16 device pixels wide; one pixel inside it is solid
    // black, one pixel outside pure paper: no blur from a scaled-up layer.
    const QPointF inside = at(200, 101.75);
    const QPointF outside = at(200, 102.25);
    const QImage image = canvas->grab().toImage();
    EXPECT_LT(image.pixelColor(inside.toPoint()).lightness(), 10);
    EXPECT_GT(image.pixelColor(outside.toPoint()).lightness(), 245);
}

TEST_F(ViewTest, CacheMemoryStaysBoundedOnAHugeBoardAtZoomFour)
{
    studio->setZoom(4);
    QApplication::processEvents();
    for (double x = 0; x < 8192; x += 400) {
        for (double y = 0; y < 4096; y += 1200) {
            host->scrollToOrigin({ x, y });
            canvas->grab();
        }
    }
    EXPECT_LE(canvas->inkCache().memoryBytes(), InkCache::defaultBudgetBytes);
}

} // namespace
} // namespace tavlo
