/*
 * Draws one awkward stroke with rasterizeInk and compares the alpha it leaves with the brute-force
 * coverage from referenceCoverage, pixel by pixel. A row of the parameter table picks tool, width,
 * pressure mode, nib angle and zoom; testStroke turns it into an Ink, and the same Ink and
 * transform go to both sides. Two limits decide: the mean error over touched pixels and the worst
 * single pixel.
 */
#include "Reference.h"
#include "ink/InkRaster.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tavlo;

namespace {

// The angle is in degrees. The name serves as the test's suffix, as the printed parameter and as
// the stem of the saved image files.
struct Case {
    const char *name;
    Tool tool;
    double width;
    bool pressure; // varying pressure along the stroke, else 1
    double angle;
    double scale; // zoom of the board → device transform
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

// A curved stroke with a sharp turn and a slow section, in board points.
Ink testStroke(const Case &c)
{
    Ink ink;
    ink.tool = c.tool;
    ink.width = c.width;
    ink.angle = c.angle;
    SampleVector samples;
    for (int i = 0; i <= 40; ++i) {
        const double t = i / 40.0;
        const double x = 10 + c.width + 60 * t;
        // After i = 30, y gains another 2.5 per step, 25 in all at i = 40, which bends the sine
        // sharply.
        const double y = 10 + c.width + 25 * std::sin(5 * t) + (i > 30 ? (i - 30) * 2.5 : 0);
        samples.push_back({ x, y, c.pressure ? 0.05 + 0.9 * std::abs(std::sin(7 * t)) : 1.0 });
    }
    // A pause: the same point twice, then a short hook back.
    samples.push_back(samples.back());
    samples.push_back({ samples.back().x - 6, samples.back().y + 1, 0.6 });
    ink.setSamples(std::move(samples));
    return ink;
}

class RasterAccuracy : public ::testing::TestWithParam<Case>
{ };

// The rasterizer's coverage against the stamps tested point by point: the mean error over
// the pixels either one touches stays within 4/255 of the final alpha for every tool.
TEST_P(RasterAccuracy, MatchesSupersampledStamps)
{
    const Case &c = GetParam();
    const Ink ink = testStroke(c);
    const QTransform toDevice = QTransform::fromScale(c.scale, c.scale);
    const QRect area = toDevice.mapRect(Renderer::bounds(ink)).toAlignedRect();
    // The image starts at the device origin, not at the area's corner, so pixel (x, y) is the same
    // place for the rasterizer and the reference. QRect::right() is the last column inside, hence
    // the + 1.
    const QSize size(area.right() + 1, area.bottom() + 1);

    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    const bool eraser = c.tool == Tool::Eraser;
    // An eraser shows only where there is something to clear, so it starts from opaque black; the
    // other tools start from nothing and their alpha is read directly.
    image.fill(eraser ? QColor(0, 0, 0) : QColor(Qt::transparent));
    rasterizeInk(ink, false, image, toDevice);

    const std::vector<float> coverage = inktest::referenceCoverage(ink, toDevice, size);
    const double opacity = c.tool == Tool::Highlighter ? Renderer::highlighterOpacity : 1.0;
    double sum = 0;
    int count = 0;
    int worst = 0;
    QImage expected(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const float cov = coverage[std::size_t(y) * std::size_t(size.width()) + std::size_t(x)];
            // With 128 of the 256 grid points covered, cov is 0.5 and a pen's want is 128.
            int want = int(std::lround(cov * opacity * 255));
            int got = qAlpha(image.pixel(x, y));
            if (eraser)
                got = 255 - got; // what was cleared
            expected.setPixel(x, y, qRgba(0, 0, 0, want));
            // Pixels empty on both sides would pull the mean towards 0 and hide errors along the
            // edges.
            if (want == 0 && got == 0)
                continue;
            sum += std::abs(want - got);
            worst = std::max(worst, std::abs(want - got));
            ++count;
        }
    }
    // With no touched pixel the mean would divide by zero.
    ASSERT_GT(count, 0);
    const double mean = sum / count;
    RecordProperty("meanError", std::to_string(mean));
    // The streamed operands are evaluated only when the check fails, so a passing case writes no
    // images.
    EXPECT_LE(mean, 4.0) << "worst " << worst << ", written to "
                         << inktest::saveActual(image, QString::fromLatin1(c.name)).toStdString()
                         << " and "
                         << inktest::saveActual(expected,
                                                QString::fromLatin1(c.name)
                                                        + QStringLiteral("-expected"))
                                    .toStdString();
    // A gross fault (a missing hull, a span of the wrong row) shows as one badly wrong pixel.
    EXPECT_LE(worst, 96) << "mean " << mean;
    std::printf("%-28s mean %.2f worst %d over %d px\n", c.name, mean, worst, count);
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique,
// hence zoom0_5 for 0.5 and aminus30 for -30.
INSTANTIATE_TEST_SUITE_P(
        Tools, RasterAccuracy,
        ::testing::Values(Case { "pen_w2", Tool::Pen, 2, true, 0, 1 },
                          Case { "pen_w6_flat", Tool::Pen, 6, false, 0, 1 },
                          Case { "pen_w12", Tool::Pen, 12, true, 0, 1 },
                          Case { "pen_w40", Tool::Pen, 40, true, 0, 1 },
                          Case { "pen_w5_zoom3", Tool::Pen, 5, true, 0, 3 },
                          Case { "pen_w8_zoom0_5", Tool::Pen, 8, true, 0, 0.5 },
                          Case { "chisel_w8_a40", Tool::Chisel, 8, true, 40, 1 },
                          Case { "chisel_w20_a0", Tool::Chisel, 20, true, 0, 1 },
                          Case { "chisel_w20_a90", Tool::Chisel, 20, false, 90, 1 },
                          Case { "chisel_w12_aminus30_zoom2", Tool::Chisel, 12, true, -30, 2 },
                          Case { "highlighter_w20_a40", Tool::Highlighter, 20, false, 40, 1 },
                          Case { "highlighter_w6_a0", Tool::Highlighter, 6, false, 0, 1 },
                          Case { "highlighter_w30_a75_zoom1_5", Tool::Highlighter, 30, false, 75,
                                 1.5 },
                          Case { "eraser_w20", Tool::Eraser, 20, false, 0, 1 },
                          Case { "eraser_w24_zoom2", Tool::Eraser, 24, false, 0, 2 }),
        [](const ::testing::TestParamInfo<Case> &row) { return std::string(row.param.name); });

} // namespace
