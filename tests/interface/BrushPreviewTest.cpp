/*
 * Tests the brush preview in two ways: by reading the ink and the eraser diameter from its static
 * functions, and by painting it into an image and looking at pixels. The tests share the fixture's
 * studio, so they change tool, width, pressure, angle or paper there first and take the preview
 * afterwards. The pixel tests depend on the geometry that the sample test pins down: a wave from x
 * = 22 to 174 around y = 29.
 */
#include "interface/BrushPreview.h"

#include "studio/StudioFixture.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

namespace tavlo {
namespace {

class BrushPreviewTest : public StudioTest
{
protected:
    // Builds a new preview on each call, so a test can change the studio between two calls and
    // compare the images.
    QImage render()
    {
        BrushPreview preview(studio.get());
        QImage image(preview.size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised memory, and two renders are compared whole further
        // down.
        image.fill(Qt::transparent);
        preview.render(&image);
        return image;
    }

    // Rows on column x whose pixel differs from the paper.
    static int inkRows(const QImage &image, int x, QRgb paper)
    {
        int rows = 0;
        // The two outermost rows at top and bottom are not counted. The match is exact, so a
        // half-covered edge pixel counts as a full row, and callers allow for that.
        for (int y = 2; y < image.height() - 2; ++y)
            rows += image.pixel(x, y) != paper ? 1 : 0;
        return rows;
    }
};

TEST_F(BrushPreviewTest, theWaveHasFortyNineSamplesOverOnePeriod)
{
    const Ink ink = BrushPreview::previewInk(*studio);
    const SampleVector &samples = ink.sampleList();
    // 49 samples make 48 steps, so indices 12, 24 and 36 lie at a quarter, half and three quarters
    // of the period. The assert also guards the indexing below.
    ASSERT_EQ(samples.size(), 49u);
    EXPECT_DOUBLE_EQ(samples.front().x, 22);
    EXPECT_DOUBLE_EQ(samples.back().x, 174);
    EXPECT_NEAR(samples[12].y, 20, 1e-9);
    EXPECT_NEAR(samples[24].y, 29, 1e-9);
    EXPECT_NEAR(samples[36].y, 38, 1e-9);
    EXPECT_DOUBLE_EQ(samples.front().pressure, 0.25);
    EXPECT_DOUBLE_EQ(samples[24].pressure, 1.0);
    EXPECT_DOUBLE_EQ(samples.back().pressure, 0.25);
}

TEST_F(BrushPreviewTest, previewInkFollowsToolPressureAndWidth)
{
    struct Case {
        Tool tool;
        bool pressure;
        double width;
        Tool previewTool;
        double previewWidth;
        double endPressure;
    };
    // Select and Pan preview as a pen, 60 is cut to 30 while 28 passes, and the highlighter keeps
    // full pressure at its ends even with pressure on.
    const Case cases[] = {
        { Tool::Select, true, 9, Tool::Pen, 9, 0.25 },
        { Tool::Pan, false, 9, Tool::Pen, 9, 1.0 },
        { Tool::Chisel, true, 60, Tool::Chisel, 30, 0.25 },
        { Tool::Highlighter, true, 28, Tool::Highlighter, 28, 1.0 },
        { Tool::Pen, false, 4, Tool::Pen, 4, 1.0 },
    };
    for (const Case &c : cases) {
        studio->select(c.tool);
        studio->setPressure(c.pressure);
        studio->setWidth(c.width);
        studio->setAngle(70);
        const Ink ink = BrushPreview::previewInk(*studio);
        EXPECT_EQ(ink.tool, c.previewTool) << toolName(c.tool).toStdString();
        EXPECT_EQ(ink.width, c.previewWidth);
        EXPECT_EQ(ink.angle, 70);
        EXPECT_EQ(ink.sampleList().front().pressure, c.endPressure);
    }
}

TEST_F(BrushPreviewTest, eraserCircleIsHeldBetween20And46)
{
    EXPECT_EQ(BrushPreview::eraserDiameter(60), 46);
    EXPECT_EQ(BrushPreview::eraserDiameter(4), 20);
    EXPECT_EQ(BrushPreview::eraserDiameter(30), 30);

    studio->select(Tool::Eraser);
    studio->setWidth(60);
    const QImage wide = render();
    // The outline's extent, dashes and all: 46 across plus the line.
    int top = wide.height(), bottom = -1;
    // If no dark pixel is found, top and bottom keep their start values and the extent comes out
    // negative, so the check fails.
    for (int y = 0; y < wide.height(); ++y) {
        for (int x = 40; x < 156; ++x) {
            if (qGray(wide.pixel(x, y)) < 128) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    EXPECT_NEAR(bottom - top + 1, 46, 2);
}

TEST_F(BrushPreviewTest, paperAndBlackInkFollowTheBoard)
{
    studio->setPressure(false);
    QImage light = render();
    // The middle of the wave (t = 0.5) is at (98, 29).
    EXPECT_EQ(light.pixelColor(98, 29), QColor(Qt::black));
    EXPECT_EQ(light.pixelColor(98, 5), QColor(Qt::white));

    // The ink colour is left alone: the same black now has to show white. Dark paper stays on for
    // the eraser part below.
    studio->setDark(true);
    QImage dark = render();
    EXPECT_EQ(dark.pixelColor(98, 29), QColor(Qt::white));
    EXPECT_EQ(dark.pixelColor(98, 5), QColor(Qt::black));

    studio->select(Tool::Eraser);
    studio->setWidth(4);
    QImage eraser = render();
    // The circle (20 across) is white on black paper somewhere on its top edge.
    int white = 0;
    // The outline is dashed, so one fixed pixel could fall in a gap; the whole row at 29 - 10 = 19
    // is searched instead.
    for (int x = 88; x <= 108; ++x)
        white += qGray(eraser.pixel(x, 19)) > 128 ? 1 : 0;
    EXPECT_GT(white, 0);
}

TEST_F(BrushPreviewTest, widthIsCappedAndPressureNarrowsTheEnds)
{
    studio->setPressure(false);
    studio->setWidth(60);
    const QRgb paper = qRgb(255, 255, 255);
    // At t = 0.5 the wave runs steeply, so measure where it is flat: t = 0.25, x = 60.
    EXPECT_NEAR(inkRows(render(), 60, paper), 30, 2);

    // 20 is below the cap, so pressure is the only difference between the next two counts. Column
    // 24 is just past the wave's start, where pressure is near 0.25.
    studio->setWidth(20);
    const int even = inkRows(render(), 24, paper);
    studio->setPressure(true);
    const int narrowed = inkRows(render(), 24, paper);
    EXPECT_LT(narrowed, even * 2 / 3);

    // The highlighter ignores pressure.
    studio->select(Tool::Highlighter);
    studio->setWidth(20);
    // Pressure is still on here from the step above; the next count turns it off.
    const int highlighter = inkRows(render(), 24, paper);
    studio->setPressure(false);
    EXPECT_EQ(inkRows(render(), 24, paper), highlighter);
}

TEST_F(BrushPreviewTest, highlighterIsDrawnAtTwentyEightPercent)
{
    studio->select(Tool::Highlighter);
    studio->setColor(QColor(0, 0, 255), std::nullopt);
    // Red is 255 * 0.72, about 184. If overlapping parts of the stroke were blended twice, it
    // would drop to about 132.
    const QColor pixel = render().pixelColor(98, 29);
    // Blue at 0.28 over white paper.
    EXPECT_NEAR(pixel.red(), 255 * 0.72, 3);
    EXPECT_NEAR(pixel.blue(), 255, 1);
}

TEST_F(BrushPreviewTest, theAngleTurnsAngledNibsOnly)
{
    studio->setPressure(false);
    studio->setWidth(20);
    studio->setAngle(0);
    const QImage penAt0 = render();
    studio->setAngle(90);
    EXPECT_EQ(render(), penAt0);

    studio->select(Tool::Chisel);
    studio->setWidth(20);
    studio->setAngle(0);
    const QImage chiselAt0 = render();
    studio->setAngle(90);
    EXPECT_NE(render(), chiselAt0);
}

} // namespace
} // namespace tavlo
