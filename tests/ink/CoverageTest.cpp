#include "ink/Coverage.h"

#include <gtest/gtest.h>

#include <random>

using namespace tavlo;
using namespace tavlo::raster;

namespace {

// The row accumulator lays coverage several pixels at a time; every pixel must come out as
// the one-pixel rule lays that pixel's exact coverage, for every kind of paint, over
// translucent destinations, including a run that ends on the row's last pixel.
TEST(RowAccumulator, LaysEachPixelLikeTheOnePixelRule)
{
    std::mt19937 random(17);
    std::uniform_real_distribution<float> unit(0, 1);
    const Paint paints[] = { Paint { false, 0xff2050c0u, 1.0f },
                             Paint { false, 0xffffffffu, 0.28f }, Paint { true, 0, 1.0f } };
    constexpr int x0 = 3, x1 = 61, subRows = 8;
    for (const Paint &paint : paints) {
        for (int trial = 0; trial < 50; ++trial) {
            std::vector<QRgb> row(80), expected;
            for (QRgb &p : row) {
                const int a = int(unit(random) * 256) & 255;
                p = qRgba(int(unit(random) * (a + 1)) & 255, int(unit(random) * (a + 1)) & 255,
                          int(unit(random) * (a + 1)) & 255, a);
            }
            // Spans per sub-scanline, and the exact covered length of each pixel.
            std::vector<double> coverage(std::size_t(x1 + 1), 0);
            RowAccumulator accumulator;
            accumulator.reset(x0, x1);
            for (int k = 0; k < subRows; ++k) {
                float a = x0 - 2 + unit(random) * 70, b = a + unit(random) * 40;
                if (trial % 5 == 0) {
                    a = x0 + 10.25f;
                    b = float(x1) + 3;
                }
                accumulator.add(a, b, 1.0f / subRows);
                for (int x = x0; x < x1; ++x) {
                    const double overlap = std::min<double>(b, x + 1) - std::max<double>(a, x);
                    coverage[std::size_t(x)] += std::max(0.0, overlap) / subRows;
                }
            }
            expected = row;
            for (int x = x0; x < x1; ++x) {
                if (coverage[std::size_t(x)] > 0.5 / 255)
                    paintPixel(expected[std::size_t(x)], float(coverage[std::size_t(x)]), paint);
            }
            accumulator.resolve(row.data(), 0, paint);
            for (std::size_t x = 0; x < row.size(); ++x) {
                const QRgb got = row[x], want = expected[x];
                // The sums run in another order; a level may round the other way.
                const int worst = std::max({ std::abs(qRed(got) - qRed(want)),
                                             std::abs(qGreen(got) - qGreen(want)),
                                             std::abs(qBlue(got) - qBlue(want)),
                                             std::abs(qAlpha(got) - qAlpha(want)) });
                ASSERT_LE(worst, 1)
                        << "pixel " << x << " trial " << trial << " clear " << paint.clear
                        << std::hex << " got " << got << " want " << want;
            }
            // Resolving leaves the accumulator empty for the next row.
            EXPECT_TRUE(accumulator.empty());
        }
    }
}

} // namespace
