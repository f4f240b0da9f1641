/*
 * Checks the look and behaviour of the small style widgets: chrome buttons, tool rows and switch
 * rows. Colours are mostly verified by rendering a widget onto black and comparing a pixel with
 * the blend worked out by hand, within a small tolerance. Hover, press and click are simulated
 * with events or setters on widgets that are never shown, so each test gives its widget a size
 * before it renders or clicks at a point.
 */
#include "interface/style/ChromeButton.h"
#include "interface/style/SwitchRow.h"
#include "interface/style/Theme.h"
#include "interface/style/ToolButton.h"

#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace tavlo {
namespace {

// The colour a widget leaves at `point` when drawn over opaque black.
QColor renderedAt(QWidget &widget, QPoint point)
{
    // DrawChildren without DrawWindowBackground keeps the widget's palette background out of the
    // image, so translucent fills blend with the black alone.
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.pixelColor(point);
}

// White (or the accent) at opacity a over black.
QColor over(QColor color, double alpha)
{
    // Over black, blending reduces to colour times alpha: white at 0.2 gives 0.2 in each channel,
    // or 51 of 255.
    return QColor::fromRgbF(float(color.redF() * alpha), float(color.greenF() * alpha),
                            float(color.blueF() * alpha));
}

// The tolerance absorbs rounding to 8-bit channels during painting. Alpha is not compared.
void expectNear(const QColor &actual, const QColor &expected, int tolerance = 2)
{
    EXPECT_NEAR(actual.red(), expected.red(), tolerance) << "red";
    EXPECT_NEAR(actual.green(), expected.green(), tolerance) << "green";
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance) << "blue";
}

// Delivers the event directly, without moving a real pointer; sendEvent returns after the widget
// has handled it, so the state can be read at once.
void hover(QWidget &widget, bool inside)
{
    if (inside) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QCoreApplication::sendEvent(&widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&widget, &leave);
    }
}

// One row: the style flags, the interaction state, and the expected fill as a base colour with its
// alpha. The alpha excludes the dimming of a disabled button, which the test applies itself.
struct FillCase {
    const char *name;
    bool prominent;
    bool active;
    bool hovering;
    bool pressed;
    bool enabled;
    QColor base;
    double alpha;
};

void PrintTo(const FillCase &row, std::ostream *out)
{
    *out << row.name;
}

class ChromeFill : public testing::TestWithParam<FillCase>
{ };

// The fill is read from the drawn pixels (left of the label, inside the border), so the
// table, the hover tracking, the pressed state and the disabled opacity are all checked
// where the user sees them.
TEST_P(ChromeFill, drawsTheFillOfItsKindAndState)
{
    const FillCase c = GetParam();
    ChromeButton button(QStringLiteral("Fit"));
    button.setButtonStyle({ .prominent = c.prominent, .active = c.active, .compact = false });
    button.resize(80, 30);
    button.setEnabled(c.enabled);
    hover(button, c.hovering);
    button.setDown(c.pressed);
    // Disabling multiplies the opacity by 0.35: a prominent button drops from 255 to about 89 per
    // channel, a plain one at 0.055 from about 14 to about 5.
    expectNear(renderedAt(button, QPoint(5, 15)), over(c.base, c.alpha * (c.enabled ? 1 : 0.35)));
}

const QColor white = Qt::white;
const QColor accent = Theme::accent();

// The rows also fix the precedence: prominent wins over active, pressed wins over hover
// (plainPressed has both and expects 0.16, not 0.1), and an active button looks the same hovered
// or not.
INSTANTIATE_TEST_SUITE_P(
        Table, ChromeFill,
        testing::Values(
                FillCase { "plainRest", false, false, false, false, true, white, 0.055 },
                FillCase { "plainHover", false, false, true, false, true, white, 0.1 },
                FillCase { "plainPressed", false, false, true, true, true, white, 0.16 },
                FillCase { "activeRest", false, true, false, false, true, accent, 0.2 },
                FillCase { "activeIgnoresHover", false, true, true, false, true, accent, 0.2 },
                FillCase { "activePressed", false, true, true, true, true, accent, 0.3 },
                FillCase { "prominentRest", true, false, false, false, true, white, 1.0 },
                FillCase { "prominentHover", true, false, true, false, true, white, 0.88 },
                FillCase { "prominentPressed", true, false, false, true, true, white, 0.72 },
                FillCase { "prominentBeatsActive", true, true, true, false, true, white, 0.88 },
                FillCase { "disabledPlain", false, false, false, false, false, white, 0.055 },
                FillCase { "disabledProminent", true, false, false, false, false, white, 1.0 }),
        [](const testing::TestParamInfo<FillCase> &row) { return std::string(row.param.name); });

TEST(ChromeButtonTest, leavingEndsTheHover)
{
    ChromeButton button(QStringLiteral("Open"));
    hover(button, true);
    EXPECT_TRUE(button.isHovering());
    hover(button, false);
    EXPECT_FALSE(button.isHovering());
    // Back to the resting fill of a plain button, the same 0.055 as in the plainRest row.
    EXPECT_EQ(button.currentFill(), Theme::white(0.055));
}

TEST(ChromeButtonTest, prominentAndActiveKeepsTheWhitePillWithAnAccentBorder)
{
    const ChromeButtonStyle style { .prominent = true, .active = true, .compact = false };
    EXPECT_EQ(style.fill(false, false), Theme::white(1.0));
    EXPECT_EQ(style.labelColor(), QColor(Qt::black));
    EXPECT_EQ(style.labelFont().weight(), QFont::DemiBold);

    ChromeButton button(QStringLiteral("Export PNG"));
    button.setButtonStyle(style);
    button.resize(100, 30);
    // The 1-point border lies inside the bounds, on the left edge at mid height.
    const QColor border = renderedAt(button, QPoint(0, 15));
    // The border blends over the opaque white pill, so each channel becomes colour times 0.75 plus
    // 0.25 of white: a channel of 0.4 would give 0.55. This edge pixel gets a tolerance of 12
    // instead of 2.
    const QColor expected = Theme::withOpacity(accent, 0.75);
    // Accent at 0.75 over the white fill.
    expectNear(border,
               QColor::fromRgbF(float(expected.redF() * 0.75 + 0.25),
                                float(expected.greenF() * 0.75 + 0.25),
                                float(expected.blueF() * 0.75 + 0.25)),
               12);
}

TEST(ChromeButtonTest, compactAndRegularGeometry)
{
    ChromeButton compact(QStringLiteral("16"));
    compact.setButtonStyle({ .prominent = false, .active = false, .compact = true });
    ChromeButton regular(QStringLiteral("16"));

    EXPECT_EQ(compact.sizeHint().height(), 22);
    EXPECT_EQ(regular.sizeHint().height(), 30);
    // Measured with the button's own font, because the two sizes differ (11 and 12 pixels). The
    // padding is 14 in all for a compact button and 20 for a regular one.
    const int label = QFontMetrics(compact.font()).horizontalAdvance(QStringLiteral("16"));
    EXPECT_EQ(compact.sizeHint().width(), label + 14);
    EXPECT_EQ(compact.font().pixelSize(), 11);
    EXPECT_EQ(regular.font().pixelSize(), 12);
    EXPECT_EQ(compact.buttonStyle().cornerRadius(), 6);
    EXPECT_EQ(regular.buttonStyle().cornerRadius(), 7);
    EXPECT_EQ(regular.sizeHint().width(),
              QFontMetrics(regular.font()).horizontalAdvance(QStringLiteral("16")) + 20);
}

TEST(ChromeButtonTest, disabledIgnoresClicks)
{
    ChromeButton button(QStringLiteral("Undo"));
    button.resize(60, 30);
    button.setEnabled(false);
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    // The point is the middle of the button, so a missed hit cannot be the reason for zero clicks.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(30, 15));
    EXPECT_EQ(clicks.count(), 0);
}

TEST(ToolButtonTest, aPressAnywhereInTheRowCountsAndDimsIt)
{
    ToolButton row(QStringLiteral("Highlighter"), QStringLiteral("Highlighter"),
                   QStringLiteral("H"));
    row.resize(196, 34);
    QSignalSpy clicks(&row, &QAbstractButton::clicked);
    // Empty space between the title and the key cap.
    const QPoint gap(150, 17);
    QTest::mousePress(&row, Qt::LeftButton, {}, gap);
    // Checked between press and release, as the dimming lasts just while the row is held down.
    EXPECT_TRUE(row.isDown());
    EXPECT_DOUBLE_EQ(row.contentOpacity(), 0.65);
    QTest::mouseRelease(&row, Qt::LeftButton, {}, gap);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_DOUBLE_EQ(row.contentOpacity(), 1.0);
}

TEST(ToolButtonTest, theCurrentToolHasTheAccentWash)
{
    ToolButton row(QStringLiteral("Pen"), QStringLiteral("Pen"), QStringLiteral("P"));
    row.resize(196, 34);
    // A spot on the row's bare background, clear of the title and the key cap.
    const QPoint inside(120, 17);
    expectNear(renderedAt(row, inside), over(white, 0.04));
    row.setSelected(true);
    // The accent wash replaces the resting white instead of covering it: white at 0.04 left
    // beneath would add about 8 per channel, well past the tolerance of 2.
    expectNear(renderedAt(row, inside), over(accent, 0.18));
    EXPECT_EQ(row.accessibleDescription(), QStringLiteral("Selected"));
}

TEST(SwitchRowTest, onlyTheUserFlipReportsAValue)
{
    SwitchRow row(QStringLiteral("Dot grid"));
    row.resize(196, 20);
    QSignalSpy flips(&row, &SwitchRow::toggled);
    // Setting the state from code must stay silent; otherwise a view that copies the model into
    // the switch would report its own update as a user's change.
    row.setOn(true);
    EXPECT_TRUE(row.isOn());
    EXPECT_EQ(flips.count(), 0);
    // The row was on, so the click turns it off and the one reported value is false.
    row.toggle()->click();
    ASSERT_EQ(flips.count(), 1);
    EXPECT_FALSE(flips.at(0).at(0).toBool());
    EXPECT_EQ(row.toggle()->accessibleName(), QStringLiteral("Dot grid"));
}

} // namespace
} // namespace tavlo
