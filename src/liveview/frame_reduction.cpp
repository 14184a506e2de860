/*
 * Shrinks frames by picking samples, without averaging or converting them. frameReduction turns a
 * frame's type, size and limit into a step and a copy size; reduceFrame then takes that step and
 * size with a destination buffer and fills it. Both count in the units given by unitOf, so the
 * size computed by the first matches what the second writes. Nothing is kept between calls.
 */
#include "liveview/frame_reduction.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace app {

namespace {

// The pixels that are kept or dropped together.
struct Unit {
    int32_t x = 1;
    int32_t y = 1;
};

Unit unitOf(int32_t type)
{
    if (cvn_imagesource::is_bayer(type))
        return {2, 2};
    if (type == cvn_imagesource::YUY2)
        return {2, 1};
    return {1, 1};
}

// Rounds up, for a of at least 0 and b above 0: 2500 over 1024 gives 3.
int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// count units of N bytes, sourceStep bytes apart in the source, side by side in the destination.
template <size_t N>
void copyUnits(const uint8_t* source, ptrdiff_t sourceStep, uint8_t* destination, int64_t count)
{
    for (int64_t i = 0; i < count; ++i, source += sourceStep, destination += N)
        std::memcpy(destination, source, N);
}

void copyUnits(size_t bytes, const uint8_t* source, ptrdiff_t sourceStep, uint8_t* destination, int64_t count)
{
    // A size known at compile time lets memcpy become a plain load and store in the inner loop;
    // other sizes take the slower default.
    switch (bytes) {
    case 1:
        return copyUnits<1>(source, sourceStep, destination, count);
    case 2:
        return copyUnits<2>(source, sourceStep, destination, count);
    case 3:
        return copyUnits<3>(source, sourceStep, destination, count);
    case 4:
        return copyUnits<4>(source, sourceStep, destination, count);
    case 8:
        return copyUnits<8>(source, sourceStep, destination, count);
    default:
        for (int64_t i = 0; i < count; ++i, source += sourceStep, destination += bytes)
            std::memcpy(destination, source, bytes);
    }
}

} // namespace

FrameReduction frameReduction(int32_t type, int32_t width, int32_t height, int32_t limit)
{
    if (limit <= 0 || (width <= limit && height <= limit))
        return {1, width, height};
    const Unit unit = unitOf(type);
    const int64_t unitsX = width / unit.x;
    const int64_t unitsY = height / unit.y;
    const int64_t fitX = limit / unit.x;
    const int64_t fitY = limit / unit.y;
    // A zero fit would divide by zero below. The step of 0 returned here makes reduceFrame write
    // nothing.
    if (unitsX <= 0 || unitsY <= 0 || fitX <= 0 || fitY <= 0)
        return {0, width, height};
    // At least 2, since whole units drop an odd last pixel: YUY2 4097 wide under 4096 gives 2048
    // units for 2048, a step of 1, yet the frame does not fit.
    const int64_t step = std::max({int64_t(2), ceilDiv(unitsX, fitX), ceilDiv(unitsY, fitY)});
    // Bayer 5000 x 3000 under 2048: 2500 x 1500 units, step 3, so 834 x 500 units or 1668 x 1000
    // pixels.
    return {int32_t(step), int32_t(ceilDiv(unitsX, step) * unit.x), int32_t(ceilDiv(unitsY, step) * unit.y)};
}

void reduceFrame(const cvn_imagesource::image_descriptor& frame, int32_t step, uint8_t* data, int32_t stride,
                 int32_t width, int32_t height)
{
    const int32_t bytesPerPixel = cvn_imagesource::bytes_per_pixel(frame.type);
    if (!frame.data || !data || step < 1 || width <= 0 || height <= 0 || stride <= 0 || bytesPerPixel <= 0 ||
        frame.width <= 0 || frame.height <= 0 || frame.stride <= 0)
        return;
    const Unit unit = unitOf(frame.type);
    const int64_t unitBytes = int64_t(unit.x) * bytesPerPixel;
    // Unit c of a row reads the frame's unit c × step, which must lie inside the frame's row.
    const int64_t frameUnits = std::min(int64_t(frame.width) * bytesPerPixel, int64_t(frame.stride)) / unitBytes;
    // Rounding up is still in bounds: of 2500 units at step 3, the last of 834 reads unit 2499.
    const int64_t units = std::min({int64_t(width / unit.x), int64_t(stride) / unitBytes, ceilDiv(frameUnits, step)});
    const int64_t unitRows = std::min(int64_t(height / unit.y), ceilDiv(int64_t(frame.height / unit.y), step));
    if (units <= 0)
        return;
    const ptrdiff_t sourceStep = ptrdiff_t(unitBytes) * step;
    for (int64_t r = 0; r < unitRows; ++r) {
        for (int32_t sub = 0; sub < unit.y; ++sub) {
            // A unit's rows stay adjacent: for Bayer at step 3, destination rows 2 and 3 come from
            // frame rows 6 and 7.
            const uint8_t* source = frame.row(int32_t(r * step * unit.y + sub));
            uint8_t* destination = data + ptrdiff_t(r * unit.y + sub) * stride;
            copyUnits(size_t(unitBytes), source, sourceStep, destination, units);
        }
    }
}

} // namespace app
