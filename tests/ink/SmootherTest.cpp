/*
 * Checks StrokeSmoother against numbers worked out by hand. Each add() moves the pressure 35 % of
 * the way to the raw one, ends at the midpoint between the old and the new `previous`, and returns
 * samples along the quadratic curve from `anchor` to that midpoint, with the old `previous` as
 * control point. Both members carry over to the next call, so results depend on the order of the
 * samples.
 */
#include "ink/StrokeSmoother.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tavlo;

namespace {

void expectSample(const Sample &got, double x, double y, double pressure)
{
    EXPECT_NEAR(got.x, x, 1e-9);
    EXPECT_NEAR(got.y, y, 1e-9);
    EXPECT_NEAR(got.pressure, pressure, 1e-6);
}

TEST(StrokeSmoother, WorkedExample)
{
    StrokeSmoother smoother(Sample { 0, 0, 1.0 });
    const std::vector<Sample> first = smoother.add({ 4, 0, 0.5 });
    ASSERT_EQ(first.size(), 1u);
    expectSample(first[0], 2, 0, 0.9125);
    expectSample(smoother.previous, 4, 0, 0.825);
    expectSample(smoother.anchor, 2, 0, 0.9125);

    const std::vector<Sample> second = smoother.add({ 8, 0, 0.5 });
    ASSERT_EQ(second.size(), 2u);
    // Position follows the curve, 0.25 × 2 + 0.5 × 4 + 0.25 × 6 = 4, while pressure runs straight
    // from anchor to end: (0.9125 + 0.768125) / 2 = 0.840313.
    expectSample(second[0], 4, 0, 0.840313);
    expectSample(second[1], 6, 0, 0.768125);
    expectSample(smoother.previous, 8, 0, 0.71125);
    expectSample(smoother.anchor, 6, 0, 0.768125);
}

TEST(StrokeSmoother, FirstCallRunsStraightTowardsTheMidpoint)
{
    StrokeSmoother smoother(Sample { 10, 20, 1 });
    const std::vector<Sample> out = smoother.add({ 110, 20, 1 });
    // d1 = 0, d2 = 50: n = 25, positions (1 − t²) × first + t² × M.
    ASSERT_EQ(out.size(), 25u);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i + 1) / 25;
        expectSample(out[i], 10 + t * t * 50, 20, 1);
    }
}

TEST(StrokeSmoother, StepCounts)
{
    struct Row {
        Sample start;
        Sample raw;
        std::size_t count;
    };
    // d1 is the distance from anchor to previous, d2 from previous to the midpoint; 100 / 2 gives
    // 50 steps.
    const Row rows[] = {
        { { 0, 0, 1 }, { 1, 1, 1 }, 1 }, // a short move gives just the midpoint
        { { 0, 0, 1 }, { 3.9, 0, 1 }, 1 }, // d1 + d2 = 1.95 ≤ 2
        { { 0, 0, 1 }, { 200, 0, 1 }, 50 }, // d1 = 0, d2 = 100
        { { 5, 5, 1 }, { 5, 5, 1 }, 1 }, // the same point again
    };
    for (const Row &row : rows) {
        StrokeSmoother smoother(row.start);
        const std::vector<Sample> out = smoother.add(row.raw);
        EXPECT_EQ(out.size(), row.count) << row.raw.x;
        expectSample(out.back(), (row.start.x + row.raw.x) / 2, (row.start.y + row.raw.y) / 2,
                     out.back().pressure);
    }
}

TEST(StrokeSmoother, SampleEqualToPreviousRunsStraightFromAnchor)
{
    StrokeSmoother smoother(Sample { 0, 0, 1 });
    smoother.add({ 20, 0, 1 }); // previous (20, 0), anchor (10, 0)
    const std::vector<Sample> out = smoother.add({ 20, 0, 1 });
    ASSERT_EQ(out.size(), 5u); // d1 = 10, d2 = 0
    for (std::size_t i = 0; i < out.size(); ++i)
        expectSample(out[i], 10 + 10 * (1 - std::pow(1 - double(i + 1) / 5, 2)), 0, 1);
}

TEST(StrokeSmoother, PressureClosesThirtyFivePercentOfTheGap)
{
    StrokeSmoother smoother(Sample { 0, 0, 0 });
    double expected = 0;
    for (int i = 1; i <= 6; ++i) {
        // The gap closes per call, whatever the distance moved: 0.35, then 0.5775.
        smoother.add({ i * 0.1, 0, 1 });
        expected += (1 - expected) * 0.35;
        EXPECT_NEAR(smoother.previous.pressure, expected, 1e-12);
    }
}

} // namespace
