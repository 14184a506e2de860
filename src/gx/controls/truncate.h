#pragma once

#include <cstdint>

namespace cvngx {

// A float truncated towards zero to an int, as a cast would, but defined for every value:
// beyond the int range it gives the nearest end, NaN gives 0.
constexpr int32_t truncateToInt(float value)
{
    if (value != value)
        return 0;
    if (!(value > -2147483648.0f))
        return INT32_MIN;
    if (value >= 2147483648.0f)
        return INT32_MAX;
    return int32_t(value);
}

} // namespace cvngx
