#pragma once

// The first pass of the line-segment detector: for every pixel of an 8-bit grey picture the
// weight of its 2 x 2 gradient and the angle of its level line.

#include <cstdint>

namespace Dodadar {

// Fills angle and weight for pixel (x, y) of the xsize x ysize picture at index
// (y + 1) * stride + x + 1 (the caller's buffers frame the picture with one pixel on each side,
// stride >= xsize + 2). With p00 = I(x, y), p10 = I(x + 1, y), p01 = I(x, y + 1) and
// p11 = I(x + 1, y + 1): gx = (p11 - p00) + (p10 - p01), gy = (p11 - p00) - (p10 - p01), the
// weight is (gx^2 + gy^2) >> 1 and the angle fastmath::atan2(gx, -gy), or notDefined when the
// weight is at most threshold. The last column and row have no 2 x 2 neighbourhood: their angle
// is notDefined and their weight 0. The frame around the picture is not written.
void computeLevelLineField(const uint8_t* image, int xsize, int ysize, int32_t threshold, int32_t stride,
    float* angle, float* weight);

// The same by the plain rule, one pixel at a time; the reference for the vector form.
void computeLevelLineFieldScalar(const uint8_t* image, int xsize, int ysize, int32_t threshold, int32_t stride,
    float* angle, float* weight);

} // namespace Dodadar
