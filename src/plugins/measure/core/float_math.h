#pragma once

#include <cmath>
#include <cstdint>

namespace Dodadar {

// float → int32 truncation toward zero, clamped in float first: a coordinate far outside the
// image (or infinite) gives the nearest representable edge instead of undefined behaviour, and
// NaN gives 0.
inline int32_t truncToInt(float value)
{
    if (std::isnan(value))
        return 0;
    // 2^31 exactly; every float below it (and at or above -2^31) converts.
    if (value >= 2147483648.f)
        return INT32_MAX;
    if (value < -2147483648.f)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

} // namespace Dodadar
