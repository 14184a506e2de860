#include "plugins/measure/snap/fast_math.h"
#include "plugins/measure/snap/line_segment_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

namespace fm = Dodadar::fastmath;
using Dodadar::LineSegmentDetector;

// The difference of two angles as the shorter way round the circle.
double angularError(double a, double b)
{
    double d = std::fmod(std::fabs(a - b), 2 * std::numbers::pi);
    return std::min(d, 2 * std::numbers::pi - d);
}

TEST(LineSegmentMath, Atan2StaysCloseToTheLibraryInEveryOctant)
{
    double worst = 0;
    for (const double radius : {0.5, 3.0, 141.0, 720.0}) {
        for (int i = 0; i < 36000; ++i) {
            const double angle = -std::numbers::pi + 2 * std::numbers::pi * i / 36000.0;
            const float y = float(radius * std::sin(angle));
            const float x = float(radius * std::cos(angle));
            const float fast = fm::atan2(y, x);
            worst = std::max(worst, angularError(fast, std::atan2(double(y), double(x))));
            // Within one turn of the library's range, so the detector's seam folding holds.
            ASSERT_LE(std::fabs(fast), fm::pi + 0.0049f) << "y " << y << " x " << x;
        }
    }
    EXPECT_LE(worst, 0.0049);
    EXPECT_GT(worst, 0.003); // it is an approximation, not the library in disguise

    EXPECT_EQ(fm::atan2(5.0f, 0.0f), fm::halfPi);
    EXPECT_EQ(fm::atan2(-5.0f, 0.0f), -fm::halfPi);
    EXPECT_EQ(fm::atan2(0.0f, 0.0f), 0.0f);
    EXPECT_EQ(fm::atan2(0.0f, -400.0f), fm::pi); // a dark-over-bright horizontal edge
    EXPECT_EQ(fm::atan2(0.0f, 400.0f), 0.0f);
}

TEST(LineSegmentMath, ParabolaFollowsSinAndCos)
{
    double worstSin = 0, worstCos = 0;
    // Angles come from atan2, which may overshoot ±π by a little.
    for (int i = 0; i <= 20000; ++i) {
        const float a = -3.15f + 6.3f * float(i) / 20000.0f;
        worstSin = std::max(worstSin, std::fabs(double(fm::sin(a)) - std::sin(double(a))));
        worstCos = std::max(worstCos, std::fabs(double(fm::cos(a)) - std::cos(double(a))));
        // The shift into [-π, π] without a branch gives what the branch gives.
        float u = a + 1.5707964f;
        if (u > fm::pi)
            u -= fm::twoPi;
        ASSERT_EQ(fm::cos(a), fm::parabola(u)) << a;
    }
    // The parabola's largest error is 0.05601, at about ±0.6 and ±2.5.
    EXPECT_LE(worstSin, 0.0561);
    EXPECT_LE(worstCos, 0.0561);
    EXPECT_GT(worstSin, 0.05);
}

TEST(LineSegmentMath, InverseSquareRootWithinTwoTenthsOfAPercent)
{
    double worst = 0;
    for (double v = 1e-6; v < 1e15; v *= 1.0137)
        worst = std::max(worst, std::fabs(double(fm::inverseSqrt(float(v))) * std::sqrt(double(float(v))) - 1.0));
    EXPECT_LE(worst, 0.002);
    EXPECT_GT(worst, 0.001);
}

TEST(LineSegmentMath, GradientThresholdAndMinimumRegion)
{
    EXPECT_EQ(LineSegmentDetector::gradientThreshold(3.0f, 22.5f), 61);
    const struct {
        int side;
        int minimum;
    } cases[] = {{256, 14}, {128, 12}, {64, 11}, {32, 9}};
    for (const auto& c : cases)
        EXPECT_EQ(LineSegmentDetector::minimumRegionSize(c.side, c.side, 22.5f), c.minimum) << c.side;
}

} // namespace
