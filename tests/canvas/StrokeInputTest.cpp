/*
 * Sends mouse, tablet, proximity and window events to the canvas and checks three results: the
 * samples stored in the board, the status text and the pixels shown. The input helpers, the clock
 * and the studio and canvas come from the fixture. A stroke runs from a press through moves to a
 * release, and the tests read it back with lastStroke() once it has been stored. Positions are
 * given in board points, so the same numbers serve for input, for stored samples and for the pixel
 * checks.
 */
#include "CanvasFixture.h"

#include <QKeyEvent>

#include <algorithm>

namespace tavlo {
namespace {

using Pointer = QPointingDevice::PointerType;

class StrokeInputTest : public CanvasFixture
{ };

// No move comes between press and release, so the second sample can only come from ending the
// stroke. The pixel 20 points to the right must stay white, which keeps the mark a dot.
TEST_F(StrokeInputTest, ClickWithoutMovementStoresTwoIdenticalSamplesAndDrawsADot)
{
    press(100, 100);
    release(100, 100);
    ASSERT_EQ(studio->board().strokes.size(), 1u);
    const Ink &ink = lastStroke();
    ASSERT_EQ(ink.sampleCount(), 2u);
    EXPECT_EQ(ink.sampleList()[0], ink.sampleList()[1]);
    EXPECT_EQ(ink.tool, Tool::Pen);
    EXPECT_LT(shownAt(100, 100).lightness(), 60);
    EXPECT_EQ(shownAt(120, 100), QColor(Qt::white));
}

TEST_F(StrokeInputTest, DragBecomesSmoothedStrokeWithMouseFullPressure)
{
    drag({ 50, 50 }, { 250, 90 });
    ASSERT_EQ(studio->board().strokes.size(), 1u);
    const SampleVector &samples = lastStroke().sampleList();
    // The drag is about 204 points long, so one sample per two points gives roughly 100; 50 is a
    // loose lower bound that leaves the smoothing some freedom.
    EXPECT_GT(samples.size(), 50u); // about one sample per two points
    for (const Sample &s : samples)
        EXPECT_EQ(s.pressure, 1);
    EXPECT_DOUBLE_EQ(samples.front().x, 50);
    EXPECT_NEAR(samples.back().x, 250, 1e-9); // the tail reaches the true end point
    EXPECT_EQ(studio->undoHistory().size(), 1u);
    // (150, 70) is the midpoint of the drag, so dark ink there shows that the stroke is drawn
    // between its ends too.
    EXPECT_LT(shownAt(150, 70).lightness(), 60);
}

TEST_F(StrokeInputTest, DuplicateAndTinyMovesAddNothing)
{
    press(100, 100);
    move(110, 100);
    // The same timestamp again (a tablet report doubling a drag) is dropped.
    const QPointF pos = at(140, 100);
    // Built by hand so that it can carry the current clock value. Its position lies 30 points
    // further on, so distance alone would not rule it out.
    QMouseEvent repeat(QEvent::MouseMove, pos, canvas->mapToGlobal(pos), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
    repeat.setTimestamp(clock);
    QApplication::sendEvent(canvas, &repeat);
    move(110.1, 100); // closer than 0.15 points to the last raw sample
    release(110.1, 100);
    const SampleVector &samples = lastStroke().sampleList();
    // Had the repeated event been accepted, samples would run past 110.1 towards 140. The 1e-9
    // only absorbs rounding.
    for (const Sample &s : samples)
        EXPECT_LE(s.x, 110.1 + 1e-9);
}

TEST_F(StrokeInputTest, SamplesAreClampedToTheCanvasEdge)
{
    studio->setZoom(0.25); // the whole 4096 board and beyond is reachable
    QApplication::processEvents();
    press(4000, 100);
    move(4300, -50);
    move(4500, -80);
    release(4500, -80);
    for (const Sample &s : lastStroke().sampleList()) {
        EXPECT_LE(s.x, 4096);
        EXPECT_GE(s.y, 0);
    }
    // The last sample is held at the edge on each axis separately: x goes from 4500 to 4096 and y
    // from -80 to 0.
    EXPECT_DOUBLE_EQ(lastStroke().sampleList().back().x, 4096);
    EXPECT_DOUBLE_EQ(lastStroke().sampleList().back().y, 0);
}

TEST_F(StrokeInputTest, ShiftTurnsTheStrokeIntoAStraightLineThatStaysStraight)
{
    press(100, 100);
    move(120, 140);
    move(140, 100);
    // From here the stroke is just its start and the current point, so the detour through (120,
    // 140) disappears and two samples remain at the end.
    move(300, 200, Qt::ShiftModifier);
    move(320, 210); // Shift released: still straight
    release(330, 220);
    const SampleVector &samples = lastStroke().sampleList();
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].x, 100);
    EXPECT_EQ(samples[0].y, 100);
    EXPECT_EQ(samples[1].x, 330);
    EXPECT_EQ(samples[1].y, 220);
    EXPECT_EQ(samples[0].pressure, samples[1].pressure);
}

TEST_F(StrokeInputTest, TabletPressureReachesTheNibAndTheStatus)
{
    tablet(QEvent::TabletPress, 100, 100, 0.42);
    EXPECT_EQ(studio->inputStatus(), QStringLiteral("Tablet pen · pressure 42%"));
    // The reading stays at 0.42 throughout, so smoothing has nothing to change and each stored
    // pressure can be compared with that one value.
    for (int i = 1; i <= 20; ++i)
        tablet(QEvent::TabletMove, 100 + 5 * i, 100, 0.42);
    // A pointer-up with pressure 0 keeps the smoothed pressure at the end.
    tablet(QEvent::TabletRelease, 205, 100, 0.0);
    const SampleVector &samples = lastStroke().sampleList();
    ASSERT_GT(samples.size(), 20u);
    EXPECT_DOUBLE_EQ(samples.front().pressure, 0.42);
    EXPECT_NEAR(samples.back().pressure, 0.42, 1e-6);
    for (const Sample &s : samples)
        EXPECT_NEAR(s.pressure, 0.42, 1e-6);
}

TEST_F(StrokeInputTest, PressureReadingsAreLimitedAndIgnoredWhenSwitchedOff)
{
    struct Case {
        double reading;
        bool pressureSwitch;
        double stored;
    };
    // Readings are held between 0.01 and 1: 0.005 and 0 become 0.01, and 1.2 becomes 1. With the
    // switch off, 0.6 is stored as full pressure.
    for (const Case &c : { Case { 0.005, true, 0.01 }, Case { 0.0, true, 0.01 },
                           Case { 1.2, true, 1.0 }, Case { 0.6, false, 1.0 } }) {
        studio->setPressure(c.pressureSwitch);
        tablet(QEvent::TabletPress, 100, 300, c.reading);
        tablet(QEvent::TabletRelease, 100, 300, 0);
        EXPECT_DOUBLE_EQ(lastStroke().sampleList().front().pressure, c.stored) << c.reading;
    }
    // The status reports the pen's pressure even with the switch off.
    EXPECT_EQ(studio->inputStatus(), QStringLiteral("Tablet pen · pressure 60%"));
}

// A pen without a pressure sensor reports 0 all along with the tip down; once such reports
// were dropped and only the first dot was drawn.
TEST_F(StrokeInputTest, TabletDragsAtPressureZeroDrawLikeTheMouse)
{
    struct Case {
        const char *name;
        bool pressureSwitch;
        double press, firstHalf, secondHalf; // readings at the press and along the drag
        double lowest, highest; // of the stored samples, about
    };
    for (const Case &c : { Case { "noSensor", true, 0, 0, 0, 0.01, 0.01 },
                           Case { "noSensorSwitchOff", false, 0, 0, 0, 1, 1 },
                           Case { "liftsToZeroMidway", true, 0.5, 0.5, 0, 0.01, 0.5 },
                           Case { "startsAtZero", true, 0, 0, 0.8, 0.01, 0.8 } }) {
        studio->setPressure(c.pressureSwitch);
        // Each case adds one stroke, so the rows fall at y 100, 140, 180 and 220 and the pixel
        // check below reads the ink of its own case.
        const double y = 100 + 40 * double(studio->board().strokes.size());
        tablet(QEvent::TabletPress, 100, y, c.press);
        // The reading changes after the tenth move, at x 200, halfway along the drag to x 300.
        for (int i = 1; i <= 20; ++i)
            tablet(QEvent::TabletMove, 100 + 10 * i, y, i <= 10 ? c.firstHalf : c.secondHalf);
        tablet(QEvent::TabletRelease, 300, y, 0);
        const SampleVector &samples = lastStroke().sampleList();
        ASSERT_GT(samples.size(), 20u) << c.name;
        EXPECT_NEAR(samples.back().x, 300, 1e-9) << c.name; // drawn to the end of the drag
        const auto [low, high] = std::minmax_element(
                samples.begin(), samples.end(),
                [](const Sample &a, const Sample &b) { return a.pressure < b.pressure; });
        // Smoothing approaches a new reading without reaching it exactly.
        EXPECT_GE(low->pressure, 0.01) << c.name;
        EXPECT_NEAR(low->pressure, c.lowest, 0.01) << c.name;
        EXPECT_NEAR(high->pressure, c.highest, 0.02) << c.name;
        // x 250 lies in the second half, after the reading has changed. The limit is 200 instead
        // of the 60 used in other tests, so a fainter mark at low pressure still passes.
        EXPECT_LT(shownAt(250, y).lightness(), 200) << c.name;
    }
}

TEST_F(StrokeInputTest, PressureStatusIsRebuiltAtMostFiveTimesASecond)
{
    tablet(QEvent::TabletPress, 100, 100, 0.5);
    // Only 100 ms after the press, so the text stays at 50% and the 90% reading is never shown.
    // The next move brings the total to 250 ms, past the 200 ms interval, and its 70% appears.
    tablet(QEvent::TabletMove, 110, 100, 0.9, Pointer::Pen, 100);
    EXPECT_EQ(studio->inputStatus(), QStringLiteral("Tablet pen · pressure 50%"));
    tablet(QEvent::TabletMove, 120, 100, 0.7, Pointer::Pen, 150);
    EXPECT_EQ(studio->inputStatus(), QStringLiteral("Tablet pen · pressure 70%"));
    tablet(QEvent::TabletRelease, 120, 100, 0);
}

TEST_F(StrokeInputTest, EraserEndErasesAndAMouseClickDrawsWithTheToolAgain)
{
    proximity(true, Pointer::Eraser);
    EXPECT_EQ(studio->inputStatus(), QStringLiteral("Tablet eraser detected"));
    EXPECT_TRUE(canvas->isEraserEnd());
    tablet(QEvent::TabletPress, 100, 100, 0.3, Pointer::Eraser);
    tablet(QEvent::TabletMove, 150, 100, 0.3, Pointer::Eraser);
    tablet(QEvent::TabletRelease, 150, 100, 0, Pointer::Eraser);
    EXPECT_EQ(lastStroke().tool, Tool::Eraser);
    // The eraser end has a minimum width of its own, well above the 4 that the mouse stroke gets
    // below.
    EXPECT_GE(lastStroke().width, 20);
    proximity(false, Pointer::Eraser);
    EXPECT_EQ(studio->inputStatus(), QStringLiteral("Mouse / trackpad · tablet ready"));

    proximity(true, Pointer::Pen);
    EXPECT_EQ(studio->inputStatus(), QStringLiteral("Tablet pen detected · pressure ready"));
    EXPECT_FALSE(canvas->isEraserEnd());

    // The eraser end in proximity, but the stroke comes from the mouse.
    proximity(true, Pointer::Eraser);
    // What matters is the device that draws: a mouse press uses the selected tool even while the
    // eraser end is still reported near.
    press(300, 300);
    release(300, 300);
    EXPECT_EQ(lastStroke().tool, Tool::Pen);
    EXPECT_EQ(lastStroke().width, 4);
}

TEST_F(StrokeInputTest, EraserClearsCachedInkButNotPaper)
{
    drag({ 100, 100 }, { 300, 100 });
    EXPECT_LT(shownAt(200, 100).lightness(), 60);
    studio->select(Tool::Eraser);
    // Crosses the line at (200, 100). That spot must turn white like the paper, while (120, 100),
    // outside the eraser's path, keeps its ink.
    drag({ 200, 60 }, { 200, 140 });
    EXPECT_EQ(shownAt(200, 100), QColor(Qt::white));
    EXPECT_LT(shownAt(120, 100).lightness(), 60);
    // Erasing is itself a stroke on the board, so undoing it must bring the covered ink back on
    // screen.
    studio->undo();
    EXPECT_LT(shownAt(200, 100).lightness(), 60);
}

TEST_F(StrokeInputTest, LeavingTheWindowCommitsTheStrokeAndResetsInput)
{
    proximity(true, Pointer::Pen);
    press(100, 100);
    move(200, 100);
    ASSERT_TRUE(canvas->isDrawing());
    // Sent straight to the canvas while the button is still down, so the stroke has to be stored
    // without a release.
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(canvas, &deactivate);
    EXPECT_FALSE(canvas->isDrawing());
    EXPECT_EQ(studio->board().strokes.size(), 1u);
    EXPECT_FALSE(canvas->isPenNear());
    EXPECT_EQ(studio->inputStatus(), QStringLiteral("Mouse / trackpad · tablet ready"));
    // The rest of the drag draws nothing.
    move(300, 100);
    release(300, 100);
    EXPECT_EQ(studio->board().strokes.size(), 1u);
}

TEST_F(StrokeInputTest, UndoDuringAStrokeRemovesThatStroke)
{
    press(100, 100);
    move(200, 150);
    // No release comes first: undo itself has to end the drawing, and the unfinished stroke must
    // not stay on the board.
    studio->undo();
    EXPECT_FALSE(canvas->isDrawing());
    EXPECT_TRUE(studio->board().strokes.empty());
    // The midpoint of the stroke is white again, so the live ink has gone from the screen as well
    // as from the board.
    EXPECT_EQ(shownAt(150, 125), QColor(Qt::white));
}

} // namespace
} // namespace tavlo
