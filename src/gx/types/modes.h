#pragma once

#include <cstdint>

namespace cvngx {

// How a drawn colour combines with the surface. The back-ends own the exact equations; a value
// outside these four is refused by the OpenGL back-end and ignored by the QPainter back-end.
enum BlendMode : int32_t {
    BlendMode_None = 0,     // the source replaces the destination, alpha included
    BlendMode_Alpha = 1,    // source over destination by the source's alpha
    BlendMode_Additive = 2, // source added to destination
    BlendMode_Multiply = 3, // destination multiplied by the source
};

// How images are sampled when scaled or rotated.
enum FilterMode : int32_t {
    FilterMode_Nearest = 1,
    FilterMode_Linear = 3,
};

} // namespace cvngx
