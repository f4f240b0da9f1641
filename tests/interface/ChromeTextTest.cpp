/*
 * Pins down the strings that ChromeText makes for the sidebar and status bar, and its test for a
 * tablet status. The functions are called directly with plain values, without building a widget.
 */
#include "interface/Sidebar.h"
#include "interface/StatusBar.h"

#include <gtest/gtest.h>

namespace tavlo {
namespace {

TEST(ChromeTextTest, zoomTitleRoundsHalfAwayFromZero)
{
    // 0.125 is exact in binary, so 12.5 is a true tie: away from zero gives 13, where rounding
    // half to even would give 12.
    const std::pair<double, const char *> cases[] = {
        { 1.0, "100%" }, { 0.125, "13%" }, { 0.1, "10%" }, { 2.5, "250%" }, { 4.0, "400%" },
    };
    for (const auto &[zoom, title] : cases)
        EXPECT_EQ(ChromeText::zoomTitle(zoom), QString::fromUtf8(title)) << zoom;
}

TEST(ChromeTextTest, canvasSizeUsesTheEffectiveSizeWithFractionsDropped)
{
    // A plain Board has its own fallback size, unlike defaultBoard() below; setting the width
    // alone leaves the height at 1600.
    Board board;
    EXPECT_EQ(ChromeText::canvasSize(board), QStringLiteral("2400 × 1600"));
    board.canvasWidth = 3000;
    EXPECT_EQ(ChromeText::canvasSize(board), QStringLiteral("3000 × 1600"));
    // Rounding would give 12346 here, so this value tells dropping from rounding.
    board.canvasWidth = 12345.9;
    board.canvasHeight = 640.5;
    EXPECT_EQ(ChromeText::canvasSize(board), QStringLiteral("12345 × 640"));
    EXPECT_EQ(ChromeText::canvasSize(defaultBoard()), QStringLiteral("4096 × 4096"));
}

TEST(ChromeTextTest, onlyACapitalTabletPrefixIsATablet)
{
    // The word occurs here, but in lower case and not at the start.
    EXPECT_FALSE(ChromeText::isTabletStatus(QStringLiteral("Mouse / trackpad · tablet ready")));
    EXPECT_TRUE(ChromeText::isTabletStatus(QStringLiteral("Tablet pen · pressure")));
    EXPECT_TRUE(ChromeText::isTabletStatus(QStringLiteral("Tablet pen detected · pressure ready")));
    EXPECT_TRUE(ChromeText::isTabletStatus(QStringLiteral("Tablet eraser detected")));
    EXPECT_FALSE(ChromeText::isTabletStatus(QStringLiteral("tablet pen")));
    EXPECT_FALSE(ChromeText::isTabletStatus(QString()));
}

TEST(ChromeTextTest, valuesDropTheirFraction)
{
    EXPECT_EQ(ChromeText::widthValue(4), QStringLiteral("4 px"));
    // Dropping applies right up to the next whole number: 9.99 is still 9.
    EXPECT_EQ(ChromeText::widthValue(9.99), QStringLiteral("9 px"));
    EXPECT_EQ(ChromeText::angleValue(40), QStringLiteral("40°"));
    EXPECT_EQ(ChromeText::angleValue(179.6), QStringLiteral("179°"));
}

TEST(ChromeTextTest, drawingToolsShareOneHint)
{
    const QString pen = ChromeText::toolHint(Tool::Pen);
    EXPECT_EQ(pen,
              QStringLiteral("Hold Shift for a straight line · Space to pan · [ ] change size"));
    // Compared with the pen's text, so a change of wording needs editing in one place only.
    EXPECT_EQ(ChromeText::toolHint(Tool::Chisel), pen);
    EXPECT_EQ(ChromeText::toolHint(Tool::Highlighter), pen);
    EXPECT_EQ(ChromeText::toolHint(Tool::Eraser),
              QStringLiteral("Erases ink only; images stay · [ ] change size"));
    EXPECT_EQ(ChromeText::toolHint(Tool::Pan), QStringLiteral("Drag to move around the board"));
}

} // namespace
} // namespace tavlo
