#pragma once

#include "imagetypes/image_types.h"

#include <array>
#include <cstdint>

namespace app {

// The colour of one pixel as the user sees it: red, green, blue and a fourth byte (255 for
// packed YUV, the frame's own fourth byte for RGB32, else 0). The position is clamped into the
// frame and counted from the picture's top row, whichever way the rows are stored. 16-bit
// samples give their high byte; grey and Bayer samples give the same value three times (Bayer
// frames are not demosaiced). Four zero bytes for a frame without pixels or of an unknown type.
std::array<uint8_t, 4> pick_pixel(const cvn_imagesource::image_descriptor& frame, int32_t x, int32_t y);

} // namespace app
