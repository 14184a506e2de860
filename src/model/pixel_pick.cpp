/*
 * Reduces one pixel of a raw frame to four bytes, choosing the sample layout by the frame's type;
 * packed YUV returns early, the other known types share the final swap to red first.
 */
#include "model/pixel_pick.h"

#include "imageutil/image_util.h"

#include <algorithm>
#include <utility>

namespace app {

std::array<uint8_t, 4> pick_pixel(const cvn_imagesource::image_descriptor& frame, int32_t x, int32_t y)
{
    std::array<uint8_t, 4> rgba{0, 0, 0, 0};
    // Must come before the clamps: a width of 0 would give an upper bound of -1, below the lower
    // one, which std::clamp does not allow.
    if (!frame.data || frame.width <= 0 || frame.height <= 0)
        return rgba;
    x = std::clamp(x, 0, frame.width - 1);
    y = std::clamp(y, 0, frame.height - 1);
    const uint8_t* row = frame.row(y);
    const int32_t type = frame.type;
    const ptrdiff_t bpp = ImageUtil::bytesPerPixel(type);

    if (type == cvn_imagesource::YUY2) {
        // Two neighbouring pixels share four bytes: x = 5 reads the group at byte 8 and, being
        // odd, its Y1.
        const uint8_t* group = row + ptrdiff_t(x / 2) * 4; // Y0 U Y1 V
        ImageUtil::yuvToRgba((x & 1) ? group[2] : group[0], group[1], group[3], rgba.data());
        return rgba;
    }

    const uint8_t* p = row + ptrdiff_t(x) * bpp;
    if (type == cvn_imagesource::RGB24) {
        rgba = {p[0], p[1], p[2], 0};
    } else if (type == cvn_imagesource::RGB32) {
        rgba = {p[0], p[1], p[2], p[3]};
    } else if (type == cvn_imagesource::RGB64) {
        rgba = {p[1], p[3], p[5], 0};
    } else if (type >= cvn_imagesource::MONO8 && type <= cvn_imagesource::BGGR8) {
        // Relies on the enumerators' order: any type numbered between these two is read as one
        // 8-bit sample.
        rgba = {p[0], p[0], p[0], 0};
    } else if (type >= cvn_imagesource::MONO16 && type <= cvn_imagesource::BGGR16) {
        rgba = {p[1], p[1], p[1], 0};
    } else {
        return rgba;
    }
    // Stored blue first.
    std::swap(rgba[0], rgba[2]);
    return rgba;
}

} // namespace app
