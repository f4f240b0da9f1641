/*
 * Builds a ContentView on a studio with scripted dialogs and checks the wiring both ways: clicks,
 * keys and slider moves must reach the studio, and changes in the studio must show in the header,
 * sidebar and status bar. Tests of plain state leave the view hidden, while those that depend on
 * focus, real visibility, layout or painting call showActive first and process events before they
 * measure. Answers to file panels are queued in the fake dialogs before the click that asks for
 * them, and settle runs before the result is read.
 */
#include "interface/ContentView.h"
#include "interface/BrushPreview.h"
#include "interface/Header.h"
#include "interface/Sidebar.h"
#include "interface/StatusBar.h"
#include "interface/style/ChromeButton.h"
#include "interface/style/Divider.h"
#include "interface/style/SwitchRow.h"
#include "interface/style/Theme.h"
#include "interface/style/ToolButton.h"
#include "studio/StudioFixture.h"
#include "support/FakeDialogs.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

namespace tavlo {
namespace {

// Adds the view to the studio fixture. The studio and the view are tied by plain pointers, so the
// order of setup and teardown matters.
class ContentViewTest : public StudioTest
{
protected:
    // The studio is given the address of this object, so both panel answers and the log of
    // requests are reached through it.
    FakeDialogs dialogs;
    ContentView *view = nullptr;
    // Owns the view; `view` is the same object as a plain pointer and must not be used after
    // TearDown resets this.
    std::unique_ptr<ContentView> owner;

    void SetUp() override
    {
        // The base goes first, since the studio used in the next lines belongs to it.
        StudioTest::SetUp();
        studio->setDialogs(&dialogs);
        owner = std::make_unique<ContentView>(studio.get(), new QWidget);
        view = owner.get();
        view->resize(1280, 840);
    }
    void TearDown() override
    {
        // The view was built on the studio, so it has to go before the base fixture is torn down.
        owner.reset();
        StudioTest::TearDown();
    }

    // Keyboard focus and isVisible() need a window that is shown and active. A failed wait leaves
    // only this function, and the test itself goes on.
    void showActive()
    {
        view->show();
        QApplication::setActiveWindow(view);
        ASSERT_TRUE(QTest::qWaitForWindowActive(view));
    }

    Header &header() { return *view->header(); }
    Sidebar &sidebar() { return *view->sidebar(); }
    StatusBar &status() { return *view->statusBar(); }
};

TEST_F(ContentViewTest, historyButtonsAndClearFollowTheStudio)
{
    // In the order undo, redo, clear.
    const auto states = [this] {
        return std::tuple(header().undoButton()->isEnabled(), header().redoButton()->isEnabled(),
                          sidebar().clearButton()->isEnabled());
    };
    EXPECT_EQ(states(), std::tuple(false, false, false));
    studio->finish(makeInk(1));
    EXPECT_EQ(states(), std::tuple(true, false, true));
    studio->undo();
    EXPECT_EQ(states(), std::tuple(false, true, false));
    studio->redo();
    EXPECT_EQ(states(), std::tuple(true, false, true));
    sidebar().clearButton()->click();
    EXPECT_TRUE(studio->board().strokes.empty());
    // Clearing is itself a step that can be undone: undo stays enabled while clear goes off with
    // the last stroke.
    EXPECT_EQ(states(), std::tuple(true, false, false));
    header().undoButton()->click();
    EXPECT_EQ(studio->board().strokes.size(), 1u);
    EXPECT_TRUE(sidebar().clearButton()->isEnabled());
}

TEST_F(ContentViewTest, anImageAloneEnablesClear)
{
    // There are no strokes here, so a rule that looked at ink alone would leave the button
    // disabled.
    studio->addImage(makeImage(0, 0, 10, 10));
    EXPECT_TRUE(sidebar().clearButton()->isEnabled());
}

TEST_F(ContentViewTest, theDirtyDotComesAndGoesAndTheNameFollows)
{
    showActive();
    EXPECT_FALSE(header().dirtyDot()->isVisible());
    // The name's position without the dot, against which both later positions are measured.
    const int savedX = header().nameLabel()->x();

    studio->finish(makeInk(1));
    // The layout moves the name only when events are processed; read earlier, x() would still be
    // the old value.
    QApplication::processEvents();
    ASSERT_TRUE(header().dirtyDot()->isVisible());
    EXPECT_EQ(header().dirtyDot()->toolTip(), QStringLiteral("Unsaved changes"));
    // The name shifts right by 15 pixels while the dot is shown, and must return exactly to savedX
    // once the board is saved.
    EXPECT_EQ(header().nameLabel()->x(), savedX + 7 + 8);
    EXPECT_LT(header().dirtyDot()->x(), header().nameLabel()->x());

    dialogs.savePanels.push_back(dir.filePath(QStringLiteral("Sketch.tavlo")));
    header().saveButton()->click();
    settle();
    QApplication::processEvents();
    EXPECT_FALSE(header().dirtyDot()->isVisible());
    EXPECT_EQ(header().nameLabel()->x(), savedX);
    EXPECT_EQ(header().nameLabel()->text(), studio->name());
}

TEST_F(ContentViewTest, aLongNameIsShortenedInTheMiddle)
{
    showActive();
    view->resize(1000, 660);
    QApplication::processEvents();
    // The distinct ending tells shortening in the middle from cutting off the end, which would
    // lose "END".
    dialogs.savePanels.push_back(dir.filePath(QString(200, u'a') + QStringLiteral("END.tavlo")));
    studio->save(false);
    settle();
    QApplication::processEvents();
    const QString shown = header().nameLabel()->shownText();
    // U+2026 is the single ellipsis character, not three dots.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("END"))) << shown.toStdString();
    // The buttons keep their room.
    EXPECT_LE(header().exportButton()->geometry().right(), header().width() - 16);
}

TEST_F(ContentViewTest, headerButtonsReachTheirCommands)
{
    struct Case {
        ChromeButton *button;
        const char *logged;
    };
    const Case cases[] = {
        { header().openButton(), "openPanel" },
        { header().saveButton(), "savePanel Untitled board.tavlo" },
        { header().copyButton(), "clipboard" },
        { header().exportButton(), "savePanel Untitled board.png" },
    };
    for (const Case &c : cases) {
        // Cleared per round, so that the first entry belongs to this click.
        dialogs.log.clear();
        c.button->click();
        // Gives work that the click only started time to reach the log.
        settle();
        ASSERT_FALSE(dialogs.log.isEmpty()) << c.logged;
        EXPECT_TRUE(dialogs.log.first().startsWith(QString::fromUtf8(c.logged)))
                << dialogs.log.first().toStdString();
    }
    // The new button is recognised by its effect instead of by a logged dialog: the zoom goes from
    // 2 back to 1.
    studio->setZoom(2);
    header().newButton()->click();
    EXPECT_EQ(studio->zoom(), 1.0);
}

TEST_F(ContentViewTest, statusDotIsGreenOnlyForTablets)
{
    EXPECT_EQ(status().statusDotColor(), Theme::standardGrey());
    studio->setInputStatus(QStringLiteral("Tablet pen · pressure"));
    EXPECT_EQ(status().statusDotColor(), Theme::standardGreen());
    EXPECT_EQ(status().inputStatusText(), QStringLiteral("Tablet pen · pressure"));
    // Lower case again, to show that the dot follows the same rule as ChromeText::isTabletStatus
    // and can turn back to grey.
    studio->setInputStatus(QStringLiteral("tablet pen"));
    EXPECT_EQ(status().statusDotColor(), Theme::standardGrey());
}

TEST_F(ContentViewTest, statusBarFollowsToolBoardAndZoom)
{
    EXPECT_EQ(status().canvasSizeText(), QStringLiteral("4096 × 4096"));
    EXPECT_EQ(status().zoomButton()->text(), QStringLiteral("100%"));
    studio->select(Tool::Eraser);
    EXPECT_EQ(status().hintText(), ChromeText::toolHint(Tool::Eraser));
    studio->zoomOut();
    EXPECT_EQ(status().zoomButton()->text(), QStringLiteral("80%"));
    status().zoomInButton()->click();
    // The comparison is exact, so one step out to 80% and one step in must land on 1.0 with
    // nothing left over.
    EXPECT_EQ(studio->zoom(), 1.0);
    studio->setZoom(0.125);
    EXPECT_EQ(status().zoomButton()->text(), QStringLiteral("13%"));
    // The percentage is also a button, and clicking it goes back to 100%.
    status().zoomButton()->click();
    EXPECT_EQ(studio->zoom(), 1.0);
    EXPECT_EQ(sidebar().canvasSizeButton()->text(), QStringLiteral("4096 × 4096"));
}

TEST_F(ContentViewTest, fitHoldsTheCanvasZoomWithinBounds)
{
    struct Case {
        std::optional<double> fit;
        double expected;
    };
    // Without a fit the zoom stays as it was; 0.05 is raised to 0.1, 7.3 is lowered to 4.0, and
    // 0.42 lies within the bounds and is taken as it is.
    const Case cases[] = { { std::nullopt, 1.5 }, { 0.05, 0.1 }, { 7.3, 4.0 }, { 0.42, 0.42 } };
    for (const Case &c : cases) {
        // 1.5 is not the fit of any row, so an unchanged zoom can be told from a fitted one.
        studio->setZoom(1.5);
        canvas.fit = c.fit;
        status().fitButton()->click();
        EXPECT_DOUBLE_EQ(studio->zoom(), c.expected);
    }
    // With no canvas attached the button must do nothing, even though the detached one offers 2.0.
    studio->setCanvas(nullptr);
    studio->setZoom(1.5);
    canvas.fit = 2.0;
    status().fitButton()->click();
    EXPECT_DOUBLE_EQ(studio->zoom(), 1.5);
    studio->setCanvas(&canvas);
}

// Collects every selected swatch instead of stopping at the first, so that two rings at once would
// show up as a failure.
std::vector<int> ringed(Sidebar &sidebar)
{
    std::vector<int> indices;
    for (int i = 0; i < 8; ++i) {
        if (sidebar.swatchButton(i)->isSelected())
            indices.push_back(i);
    }
    return indices;
}

TEST_F(ContentViewTest, theSwatchRingMovesAndLeavesForACustomColour)
{
    EXPECT_EQ(ringed(sidebar()), std::vector<int> { 0 });
    sidebar().swatchButton(2)->click();
    EXPECT_EQ(ringed(sidebar()), std::vector<int> { 2 });
    EXPECT_EQ(studio->color(), QColor::fromRgbF(0, float(149 / 255.0), 1));
    EXPECT_EQ(sidebar().swatchButton(2)->accessibleDescription(), QStringLiteral("Selected"));
    EXPECT_TRUE(sidebar().swatchButton(0)->accessibleDescription().isEmpty());

    // The same blue as the preset, picked freely: no swatch claims it.
    QColor offered;
    // Takes the place of the colour dialog and notes the colour it is opened with, which must be
    // the current one.
    sidebar().colorWell()->setChooser([&](const QColor &initial, QWidget *) {
        offered = initial;
        return swatchPalette[2].color();
    });
    sidebar().colorWell()->click();
    EXPECT_EQ(offered, swatchPalette[2].color());
    EXPECT_TRUE(ringed(sidebar()).empty());
    EXPECT_EQ(studio->swatch(), std::nullopt);

    // Cancelling the chooser changes nothing.
    sidebar().swatchButton(4)->click();
    // An invalid QColor is how the chooser reports that it was cancelled.
    sidebar().colorWell()->setChooser([](const QColor &, QWidget *) { return QColor(); });
    sidebar().colorWell()->click();
    EXPECT_EQ(ringed(sidebar()), std::vector<int> { 4 });
}

TEST_F(ContentViewTest, aColourClickIsOneChangeWithColourAndSwatchTogether)
{
    // A view redrawn between the colour and the swatch would show one without the other.
    std::vector<std::pair<QColor, std::optional<int>>> seen;
    // Notes both values at each signal, so a second signal per click or a half-made change would
    // add an entry or show a mismatched pair.
    QObject::connect(studio.get(), &Studio::changed,
                     [&] { seen.emplace_back(studio->color(), studio->swatch()); });
    sidebar().swatchButton(3)->click();
    const QColor picked(10, 20, 30);
    sidebar().colorWell()->setChooser([&](const QColor &, QWidget *) { return picked; });
    sidebar().colorWell()->click();
    // The preset's own colour picked freely changes the swatch alone, still in one change.
    sidebar().swatchButton(5)->click();
    sidebar().colorWell()->setChooser(
            [](const QColor &, QWidget *) { return swatchPalette[5].color(); });
    sidebar().colorWell()->click();
    // Four clicks, four entries. In the last one the colour equals the one before and only the
    // swatch goes from 5 to none, which still has to count as a change.
    const std::vector<std::pair<QColor, std::optional<int>>> expected {
        { swatchPalette[3].color(), 3 },
        { picked, std::nullopt },
        { swatchPalette[5].color(), 5 },
        { swatchPalette[5].color(), std::nullopt },
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(ContentViewTest, blackSwatchShowsWhiteOnADarkBoard)
{
    EXPECT_EQ(sidebar().swatchButton(0)->dotColor(), QColor(Qt::black));
    sidebar().darkSwitch()->toggle()->click();
    ASSERT_TRUE(studio->board().isDark());
    // Only the drawn dot turns white; the studio's colour, checked next, stays black.
    EXPECT_EQ(sidebar().swatchButton(0)->dotColor(), QColor(Qt::white));
    EXPECT_EQ(studio->color(), QColor(Qt::black));
    // Undoable, and the switch follows back.
    studio->undo();
    EXPECT_FALSE(sidebar().darkSwitch()->isOn());
    EXPECT_TRUE(sidebar().gridSwitch()->isOn());
    sidebar().gridSwitch()->toggle()->click();
    EXPECT_FALSE(studio->board().grid);
}

TEST_F(ContentViewTest, presetsAreActiveByTheWholeWidth)
{
    // Gives the widths of all active presets, so none or several at once can be told from exactly
    // one.
    const auto active = [this] {
        std::vector<int> widths;
        for (int i = 0; i < 5; ++i) {
            if (sidebar().presetButton(i)->buttonStyle().active)
                widths.push_back(widthPresets[std::size_t(i)]);
        }
        return widths;
    };
    EXPECT_EQ(active(), std::vector<int> { 4 });
    studio->setWidth(8);
    EXPECT_EQ(active(), std::vector<int> { 8 });
    studio->setWidth(9);
    EXPECT_TRUE(active().empty());
    // The fraction is dropped before comparing: 16.9 counts as 16, in the preset and the label
    // alike, while 9 above matches no preset.
    studio->setWidth(16.9);
    EXPECT_EQ(active(), std::vector<int> { 16 });
    EXPECT_EQ(sidebar().widthValueLabel()->text(), QStringLiteral("16 px"));

    studio->select(Tool::Eraser);
    // Emptied right before the click, so that the Brush flag checked below can only come from it.
    changedParts = {};
    sidebar().presetButton(4)->click();
    EXPECT_EQ(studio->width(), 32);
    EXPECT_TRUE(changedParts & Studio::Change::Brush); // the eraser's ring follows it
}

TEST_F(ContentViewTest, theWidthSliderWritesAndFollowsTheWidth)
{
    QSlider *slider = sidebar().widthSlider();
    EXPECT_EQ(slider->value(), 4);
    slider->setValue(23);
    EXPECT_EQ(studio->width(), 23);
    EXPECT_EQ(sidebar().widthValueLabel()->text(), QStringLiteral("23 px"));
    // Showing a fractional width does not write the rounded value back.
    studio->setWidth(9.6);
    // The slider holds whole numbers and shows 9.6 as 10. If that display update were taken for a
    // user's move, the width would become 10.
    EXPECT_EQ(slider->value(), 10);
    EXPECT_EQ(studio->width(), 9.6);
}

// Scrolling the sidebar with the pointer passing over a slider used to change the brush and
// stop the column.
TEST_F(ContentViewTest, aSliderTakesTheWheelOnlyWithFocus)
{
    // At the smallest size the column has to scroll, which the test needs in order to see where
    // the wheel went.
    view->resize(view->minimumSize());
    showActive();
    // The chisel brings up the nib angle row, so that both sliders are on show.
    studio->select(Tool::Chisel);
    QApplication::processEvents();
    QScrollBar *column = view->sidebarColumn()->verticalScrollBar();
    ASSERT_GT(column->maximum(), 0) << "the sidebar must be taller than its column";

    // Sends one notch downwards straight to the slider. Qt passes a wheel event that a widget
    // ignores on to its parents, which is how the column gets to scroll.
    const auto wheelDown = [](QSlider *slider) {
        const QPointF pos(slider->width() / 2.0, slider->height() / 2.0);
        QWheelEvent event(pos, slider->mapToGlobal(pos), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &event);
    };
    struct Case {
        const char *name;
        QSlider *slider;
        // A function, because the value is read both before and after the wheel.
        std::function<double()> setting;
    };
    const std::vector<Case> cases {
        { "size", sidebar().widthSlider(), [this] { return studio->width(); } },
        { "nib angle", sidebar().angleSlider(), [this] { return studio->angle(); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        column->setValue(0);
        c.slider->clearFocus();
        const double before = c.setting();
        wheelDown(c.slider);
        EXPECT_EQ(c.setting(), before);
        EXPECT_GT(column->value(), 0);

        // The first half scrolled the column, so it is put back for the check that a focused
        // slider keeps the wheel to itself.
        column->setValue(0);
        c.slider->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(c.slider->hasFocus());
        wheelDown(c.slider);
        EXPECT_NE(c.setting(), before);
        EXPECT_EQ(column->value(), 0);
    }
}

// Tabbing to a colour must show where the keyboard is; the selection ring is no such sign,
// as an unselected swatch has none.
TEST_F(ContentViewTest, colourButtonsShowAFocusRing)
{
    showActive();
    const std::pair<const char *, QWidget *> buttons[] = {
        { "swatch", sidebar().swatchButton(3) },
        { "custom colour", sidebar().colorWell() },
    };
    for (const auto &[name, button] : buttons) {
        SCOPED_TRACE(name);
        // One pixel in from the left edge at half height, where the focus ring passes.
        const QPoint edge(1, button->height() / 2);
        // Activating the window may have given focus to a widget, so the unfocused picture is
        // taken only after clearing it.
        button->clearFocus();
        const QColor unfocused = button->grab().toImage().pixelColor(edge);
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus());
        const QColor focused = button->grab().toImage().pixelColor(edge);
        // The ring is told by its blue: the pixel must gain more than 80 of 255, so that a slight
        // shade does not pass.
        EXPECT_GT(focused.blue(), unfocused.blue() + 80);
        button->clearFocus();
        EXPECT_EQ(button->grab().toImage().pixelColor(edge), unfocused);
    }
}

// Rows below the window's edge used to be cut off with no sign that the column scrolls.
TEST_F(ContentViewTest, aSidebarTooTallForItsColumnShowsAScrollBar)
{
    studio->select(Tool::Chisel); // the tallest sidebar: the nib angle row shows
    view->resize(1280, 840);
    showActive();
    QApplication::processEvents();
    // Two bars are involved: the scroll area's own, which does the scrolling, and the one that is
    // shown. They must agree in range and follow each other in both directions, as the moves below
    // check.
    QScrollBar *inner = view->sidebarColumn()->verticalScrollBar();
    QScrollBar *bar = view->sidebarScrollBar();
    ASSERT_GT(inner->maximum(), 0) << "the sidebar must be taller than its column";
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->maximum(), inner->maximum());
    // In the rows' right margin: no row loses width to it.
    EXPECT_GE(bar->x(), view->sidebarColumn()->width() - 14);
    EXPECT_EQ(sidebar().width(), ContentView::sidebarWidth);

    bar->setValue(bar->maximum());
    EXPECT_EQ(inner->value(), inner->maximum());
    inner->setValue(0);
    EXPECT_EQ(bar->value(), 0);

    // Tall enough for all rows, so there is nothing left to scroll and the bar must hide.
    view->resize(1280, 1600);
    QApplication::processEvents();
    EXPECT_EQ(inner->maximum(), 0);
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(ContentViewTest, theNibAngleRowIsOnlyForAngledNibs)
{
    for (Tool tool : allTools) {
        studio->select(tool);
        const bool expected = tool == Tool::Chisel || tool == Tool::Highlighter;
        // The view is not shown in this test, so isVisible() would be false throughout;
        // isVisibleTo asks whether the row would show if the sidebar did.
        EXPECT_EQ(sidebar().nibAngleGroup()->isVisibleTo(&sidebar()), expected)
                << toolName(tool).toStdString();
        EXPECT_EQ(sidebar().toolRow(tool)->isSelected(), true);
    }
    studio->select(Tool::Chisel);
    sidebar().angleSlider()->setValue(90);
    EXPECT_EQ(studio->angle(), 90);
    EXPECT_EQ(sidebar().angleValueLabel()->text(), QStringLiteral("90°"));
}

TEST_F(ContentViewTest, toolRowsSelectTheirTool)
{
    sidebar().toolRow(Tool::Highlighter)->click();
    EXPECT_EQ(studio->tool(), Tool::Highlighter);
    EXPECT_TRUE(sidebar().toolRow(Tool::Highlighter)->isSelected());
    EXPECT_FALSE(sidebar().toolRow(Tool::Pen)->isSelected());
    EXPECT_EQ(sidebar().toolRow(Tool::Highlighter)->accessibleDescription(),
              QStringLiteral("Selected"));
    EXPECT_EQ(sidebar().toolRow(Tool::Pan)->toolTip(),
              QStringLiteral("Pan around the board (M, or hold Space)"));
}

TEST_F(ContentViewTest, bareToolKeysSwitchToolsButNotWithModifiersOrInATextField)
{
    showActive();
    struct Case {
        Qt::Key key;
        Tool tool;
    };
    // Each key picks a tool other than the one before, and the list ends on the pen. The checks
    // below rely on that: an H that got through would change the tool to the highlighter.
    const Case cases[] = { { Qt::Key_V, Tool::Select }, { Qt::Key_M, Tool::Pan },
                           { Qt::Key_C, Tool::Chisel }, { Qt::Key_H, Tool::Highlighter },
                           { Qt::Key_E, Tool::Eraser }, { Qt::Key_P, Tool::Pen } };
    for (const Case &c : cases) {
        QTest::keyClick(view, c.key);
        EXPECT_EQ(studio->tool(), c.tool) << QKeySequence(c.key).toString().toStdString();
    }
    QTest::keyClick(view, Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(studio->tool(), Tool::Pen);
    QTest::keyClick(view, Qt::Key_H, Qt::ShiftModifier);
    EXPECT_EQ(studio->tool(), Tool::Pen);

    // Placed inside the board, so its key presses could reach the view. The typed "h" shows that
    // the field received the key, and the pen that the view did not act on it.
    auto *field = new QLineEdit(view->board());
    field->show();
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    QTest::keyClick(field, Qt::Key_H);
    EXPECT_EQ(studio->tool(), Tool::Pen);
    EXPECT_EQ(field->text(), QStringLiteral("h"));
}

TEST_F(ContentViewTest, theLayoutKeepsTheSidebarColumnAt224)
{
    showActive();
    // The larger of the two sizes in each direction, so it does not matter which of them carries
    // the limit.
    EXPECT_EQ(view->minimumSizeHint().expandedTo(view->minimumSize()), QSize(1000, 660));
    for (QSize size : { QSize(1000, 660), QSize(1280, 840), QSize(1900, 1200) }) {
        view->resize(size);
        QApplication::processEvents();
        const QRect headerRect = view->header()->geometry();
        const QRect column = view->sidebarColumn()->geometry();
        const QRect board = view->board()->geometry();
        const QRect bar = view->statusBar()->geometry();
        EXPECT_EQ(column.width(), 224);
        EXPECT_EQ(headerRect.topLeft(), QPoint(0, 0));
        EXPECT_EQ(headerRect.width(), size.width());
        // QRect::bottom() is top + height - 1, so the last row of the window is height - 1. For
        // the same reason a divider of one pixel puts the next area at bottom() + 2: an area
        // ending in row 9 has the divider in row 10 and its neighbour from row 11.
        EXPECT_EQ(bar.bottom(), size.height() - 1);
        EXPECT_EQ(bar.width(), size.width());
        // Dividers of one point between the areas.
        EXPECT_EQ(column.top(), headerRect.bottom() + 2);
        EXPECT_EQ(board.left(), column.right() + 2);
        EXPECT_EQ(board.right(), size.width() - 1);
        EXPECT_EQ(board.top(), column.top());
        EXPECT_EQ(bar.top(), board.bottom() + 2);
    }
}

TEST_F(ContentViewTest, aStudioChangeLeavesUnrelatedWidgetsUnpainted)
{
    showActive();
    // The first paints after showing must be over before counting starts.
    QApplication::processEvents();
    // A paint counter on a widget that shows nothing about the width.
    struct Counter : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++paints;
            // False lets the event through, so the watched widgets still paint as usual.
            return false;
        }
    } counter;
    header().undoButton()->installEventFilter(&counter);
    status().zoomButton()->installEventFilter(&counter);
    sidebar().toolRow(Tool::Pen)->installEventFilter(&counter);
    sidebar().widthSlider()->setValue(17);
    // Repaints are queued, so they have to be processed before a count of zero means anything.
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
}

} // namespace
} // namespace tavlo
