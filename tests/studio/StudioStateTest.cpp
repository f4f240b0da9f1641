/*
 * Checks the Studio's tool, width, zoom, colour and change-signal state directly through its
 * public calls, mostly without turning the event loop. The StudioTest fixture gives each test a
 * new Studio on a temporary folder, so no width, zoom or stroke carries over between tests. Its
 * fake canvas logs the calls it gets and passes a pending stroke back through finish(), which
 * makes the order of a tool switch observable. The fixture's signal count and part flags start
 * empty, and a test that first has to set something up clears them before the step it measures.
 */
#include "StudioFixture.h"

#include <gmock/gmock.h>

namespace tavlo {
namespace {

TEST_F(StudioTest, FreshStudioHasTheDocumentedDefaults)
{
    EXPECT_EQ(studio->tool(), Tool::Pen);
    EXPECT_EQ(studio->color(), QColor(0, 0, 0));
    EXPECT_EQ(studio->swatch(), 0);
    EXPECT_EQ(studio->width(), 4);
    EXPECT_EQ(studio->angle(), 40);
    EXPECT_TRUE(studio->pressure());
    EXPECT_EQ(studio->board(), defaultBoard());
    EXPECT_EQ(studio->inputStatus(), QStringLiteral("Mouse / trackpad · tablet ready"));
    EXPECT_EQ(studio->name(), QStringLiteral("Untitled board"));
    EXPECT_FALSE(studio->isDirty());
    EXPECT_EQ(studio->zoom(), 1.0);
    EXPECT_EQ(studio->toolWidths(), Studio::defaultWidths());
    EXPECT_FALSE(studio->url());
    // Select and Pan lay down no ink, so they have no entry at all rather than a zero width.
    EXPECT_EQ(Studio::defaultWidths().count(Tool::Select), 0u);
    EXPECT_EQ(Studio::defaultWidths().count(Tool::Pan), 0u);
}

struct StepCase {
    double from;
    int direction;
    double to;
};

void PrintTo(const StepCase &row, std::ostream *out)
{
    *out << row.from << (row.direction > 0 ? " +1" : " -1");
}

class StepWidth : public StudioTest, public testing::WithParamInterface<StepCase>
{ };

// The step size is chosen from the exact width and only the result is rounded: 9.6 steps down by 1
// to 8.6, giving 9, whereas rounding first would make it 10, step by 2 and give 8.
TEST_P(StepWidth, StepsFromTheUnroundedWidthAndClamps)
{
    studio->setWidth(GetParam().from);
    // Drops the part that setWidth() signalled, so the check below sees the step alone. The rows
    // that stay at 60 or at 1 expect the Brush part too.
    changedParts = {};
    studio->stepWidth(GetParam().direction);
    EXPECT_EQ(studio->width(), GetParam().to);
    EXPECT_EQ(changedParts, Studio::Changes(Studio::Change::Brush)); // the cursor follows it
    // The remembered width changes only when the tool does.
    EXPECT_EQ(studio->toolWidths().at(Tool::Pen), 4);
}

// The rows straddle the changes of step: 1 below 10, 2 from 10, 4 from 30. So 29.5 still moves by
// 2, and 31.5 rounds to 32. Results are held within 1 to 60, as with 58 + 4 and 100 - 4.
INSTANTIATE_TEST_SUITE_P(Table, StepWidth,
                         testing::Values(StepCase { 4, +1, 5 }, StepCase { 4, -1, 3 },
                                         StepCase { 9.6, -1, 9 }, StepCase { 10, +1, 12 },
                                         StepCase { 10, -1, 8 }, StepCase { 29.5, +1, 32 },
                                         StepCase { 30, +1, 34 }, StepCase { 30, -1, 26 },
                                         StepCase { 58, +1, 60 }, StepCase { 60, +1, 60 },
                                         StepCase { 1, -1, 1 }, StepCase { 0.5, -1, 1 },
                                         StepCase { 100, -1, 60 }, StepCase { 2.5, +1, 4 }));

TEST_F(StudioTest, ZoomStepsStayWithinTheirBounds)
{
    // Each step in multiplies by 1.25; the seventh would reach about 4.77 and stops at 4.
    const std::vector<double> in { 1.25,         1.5625,         1.953125, 2.44140625,
                                   3.0517578125, 3.814697265625, 4.0,      4.0 };
    for (double expected : in) {
        studio->zoomIn();
        EXPECT_DOUBLE_EQ(studio->zoom(), expected);
    }
    studio->setZoom(1.0);
    for (int i = 0; i < 10; ++i)
        studio->zoomOut();
    // Ten steps of 0.8 from 1.0. The next would give about 0.086, so it lands on the lower limit
    // of 0.1 exactly.
    EXPECT_DOUBLE_EQ(studio->zoom(), 0.1073741824);
    studio->zoomOut();
    EXPECT_EQ(studio->zoom(), 0.1);
    studio->zoomOut();
    EXPECT_EQ(studio->zoom(), 0.1);

    // A zoom set elsewhere beyond the limit comes back on the next step either way.
    studio->setZoom(5.0);
    // setZoom() itself does not clamp. From 5.0 a step out reaches 4.0 by its own factor, while a
    // step in would be 6.25 and is cut to 4.0.
    studio->zoomOut();
    EXPECT_EQ(studio->zoom(), 4.0);
    studio->setZoom(5.0);
    studio->zoomIn();
    EXPECT_EQ(studio->zoom(), 4.0);
}

TEST_F(StudioTest, EachDrawingToolRemembersItsWidth)
{
    studio->select(Tool::Chisel);
    EXPECT_EQ(studio->width(), 12);
    studio->setWidth(20);
    // Leaving Chisel stores its 20 and loads the pen's own 4.
    studio->select(Tool::Pen);
    EXPECT_EQ(studio->width(), 4);
    studio->select(Tool::Chisel);
    EXPECT_EQ(studio->width(), 20);
}

TEST_F(StudioTest, WidthChangedUnderSelectIsDroppedOnTheNextSwitch)
{
    studio->select(Tool::Select);
    EXPECT_EQ(studio->width(), 4);
    // Select took over the pen's 4 and has nowhere to store the 9, so the pen must still come back
    // as 4.
    studio->setWidth(9);
    studio->select(Tool::Highlighter);
    EXPECT_EQ(studio->width(), 28);
    studio->select(Tool::Pen);
    EXPECT_EQ(studio->width(), 4);
    EXPECT_EQ(studio->toolWidths().count(Tool::Select), 0u);
}

TEST_F(StudioTest, SelectCommitsTheStrokeWithTheOldToolFirst)
{
    canvas.pending = makeInk(1, Tool::Pen);
    studio->select(Tool::Eraser);
    ASSERT_EQ(studio->board().strokes.size(), 1u);
    EXPECT_EQ(studio->board().strokes[0].tool, Tool::Pen);
    EXPECT_EQ(canvas.calls.first(), QStringLiteral("commit"));
    // Both flags are required, but others may be set too, since the committed stroke changes the
    // board as well.
    EXPECT_TRUE(changedParts.testFlags(Studio::Change::Tool | Studio::Change::Brush));
    EXPECT_EQ(studio->tool(), Tool::Eraser);
}

TEST_F(StudioTest, DisplayedColorTurnsBlackInkWhiteOnDarkPaperOnly)
{
    const QColor black(0, 0, 0);
    const QColor grey(128, 128, 128);
    // Nearly black but not pure black, so the swap has to work by darkness rather than by equality
    // with black.
    const QColor slate = QColor::fromRgbF(0.121f, 0.159f, 0.231f);
    EXPECT_EQ(studio->displayedColor(black), black);
    EXPECT_EQ(studio->displayedColor(slate), slate);
    studio->setDark(true);
    EXPECT_EQ(studio->displayedColor(black), QColor(255, 255, 255));
    EXPECT_EQ(studio->displayedColor(slate), QColor(255, 255, 255));
    EXPECT_EQ(studio->displayedColor(grey), grey);
    // An invalid QColor has zero red, green and blue, so it counts as black.
    EXPECT_EQ(studio->displayedColor(QColor()), QColor(255, 255, 255));
}

TEST_F(StudioTest, OneOperationEmitsOneSignalAndNoChangeEmitsNone)
{
    studio->finish(makeInk(1));
    EXPECT_EQ(signalCount, 1);
    studio->setWidth(studio->width());
    studio->undo();
    studio->undo(); // nothing left: no signal
    EXPECT_EQ(signalCount, 2);
    studio->select(Tool::Chisel);
    // A switch changes both tool and width, yet adds just one signal.
    EXPECT_EQ(signalCount, 3);
}

TEST_F(StudioTest, NoCanvasStepRunsWithoutACanvas)
{
    studio->setCanvas(nullptr);
    studio->finish(makeInk(1));
    studio->select(Tool::Chisel);
    studio->undo();
    studio->redo();
    // The redo put the stroke back, so there is something to clear here.
    studio->clearBoard();
    EXPECT_TRUE(canvas.calls.isEmpty());
    EXPECT_TRUE(studio->board().strokes.empty());
}

// A view that is a QObject and forgets to detach must not be called after it is gone.
class ObjectCanvas : public QObject, public FakeCanvas
{
public:
    using FakeCanvas::FakeCanvas;
};

TEST_F(StudioTest, ACanvasThatIsDestroyedIsForgotten)
{
    auto view = std::make_unique<ObjectCanvas>(studio.get());
    studio->setCanvas(view.get());
    EXPECT_EQ(studio->canvas(), view.get());
    view.reset();
    EXPECT_EQ(studio->canvas(), nullptr);
    studio->finish(makeInk(1)); // would touch freed memory if the link survived
    EXPECT_EQ(studio->board().strokes.size(), 1u);
}

} // namespace
} // namespace tavlo
