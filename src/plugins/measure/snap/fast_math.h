#pragma once

// The cheap approximations the line-segment detector uses in its inner loops instead of the
// maths library. All in single precision; the detector's results depend on every rounding here,
// so change none of them without checking the detector's tests.

#include <bit>
#include <cmath>
#include <cstdint>

namespace Dodadar::fastmath {

constexpr float pi = 3.1415927f;
constexpr float halfPi = 1.5707963f;
constexpr float twoPi = 6.2831855f;
// Where two angles count as the same direction seen from the other side of the ±π seam.
constexpr float threeHalfPi = 4.712389f;
// The level-line angle of a pixel without a usable gradient.
constexpr float notDefined = -1024.0f;

// atan2 with a rational approximation on each octant; at most about 0.005 rad off.
inline float atan2(float y, float x)
{
    if (x == 0.0f)
        return y > 0.0f ? halfPi : (y < 0.0f ? -halfPi : 0.0f);
    const float z = y / x;
    if (std::fabs(z) < 1.0f) {
        const float r = z / (1.0f + 0.28f * (z * z));
        if (x < 0.0f)
            return y >= 0.0f ? r + pi : r - pi;
        return r;
    }
    const float r = halfPi - z / (z * z + 0.28f);
    return y < 0.0f ? r - pi : r;
}

// A parabola through sin's zeros and extremes on [-π, π]; at most about 0.056 off.
inline float parabola(float u) { return 1.2732395f * u - 0.40528473f * u * std::fabs(u); }

inline float sin(float a)
{
    if (a > pi)
        a -= twoPi;
    else if (a < -pi)
        a += twoPi;
    return parabola(a);
}

inline float cos(float a)
{
    float u = a + 1.5707964f;
    // u - 2π or u - 0: the same values as a branch, without a guess that random angles miss.
    u -= float(u > pi) * twoPi;
    return parabola(u);
}

// 1 / sqrt(v) from the bit pattern guess and one Newton step; at most about 0.18 % off.
inline float inverseSqrt(float v)
{
    const float r0 = std::bit_cast<float>(0x5F3759DF - (std::bit_cast<int32_t>(v) >> 1));
    return r0 * (1.5f - 0.5f * v * (r0 * r0));
}

} // namespace Dodadar::fastmath
