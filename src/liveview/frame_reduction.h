#pragma once

// A frame wider or taller than the graphics driver's largest image cannot become one texture.
// The live view then shows it from a reduced copy that keeps every step-th pixel of every
// step-th row, in the frame's own pixel type, and draws that copy at the frame's full size. The
// samples kept are whole units of the type: a 2 x 2 cell of a Bayer mosaic (so the mosaic keeps
// its colour order) and a pixel pair of packed YUV (which share their colour samples).
//
// Only such oversized frames are reduced; every other frame goes its usual way untouched.

#include "imagetypes/image_types.h"

#include <cstdint>

namespace app {

struct FrameReduction {
    // 1: the frame fits as it is; 0: it cannot be made to fit (the limit is smaller than one
    // unit of its pixel type); otherwise the frame's units kept along each axis are every
    // step-th one.
    int32_t step = 1;
    // The size of the picture shown: the frame's own for step 1, the reduced copy's otherwise.
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const FrameReduction&) const = default;
};

// How a frame of the type and size is shown under a limit on the width and the height of an
// image (the driver's largest image). The smallest step whose copy fits; the same step along both
// axes, so the picture keeps its proportions. A limit of 0 or less is no limit.
FrameReduction frameReduction(int32_t type, int32_t width, int32_t height, int32_t limit);

// Writes the reduced copy of the frame (step > 1) into rows of `stride` bytes at data, top row
// first: at most width x height pixels of the reduction, and never a sample beyond the frame's
// own pixels or rows.
void reduceFrame(const cvn_imagesource::image_descriptor& frame, int32_t step, uint8_t* data, int32_t stride,
                 int32_t width, int32_t height);

} // namespace app
