#pragma once

// Rotated and flipped four-byte copies of frames, for saving, measuring and recording, and the
// small pixel-type helpers that go with them.

#include "gx/types/pixel_format.h"
#include "imagetypes/image_types.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ImageUtil {

// A top-down picture of four bytes per pixel. It does not record whether it holds red, green,
// blue, alpha or blue, green, red, alpha: the caller knows which form it asked for.
struct Image {
    std::vector<uint8_t> data; // stride * height bytes
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    cvn_imagesource::image_type type = cvn_imagesource::image_type::RGB32;

    // A view of the picture that owns nothing; data is null when the picture holds no bytes.
    cvn_imagesource::image_descriptor descriptor() const;
};

using ImagePtr = std::shared_ptr<Image>;

// Both converters turn the frame by angle degrees clockwise (only exactly 90, 180 and 270 turn;
// every other angle means none) after mirroring it in its own axes. The slot brings the caller's
// previous picture in and carries the new one out: a picture of the right size that nobody else
// holds is overwritten in place, otherwise a new one replaces it. For a pixel type outside 1 to 14
// the result and the slot are empty.
ImagePtr convertOrientedRgba(const cvn_imagesource::image_descriptor& src, int angle, bool vflip, bool hflip,
    ImagePtr& slot);
ImagePtr convertOrientedBgra(const cvn_imagesource::image_descriptor& src, int angle, bool vflip, bool hflip,
    ImagePtr& slot);

// A picture of the red, green, blue, alpha form that shares its bytes with nothing else.
ImagePtr createOrientedRgba(const cvn_imagesource::image_descriptor& src, int angle, bool vflip, bool hflip);

// Writes red, green, blue and 255 at out.
void yuvToRgba(uint8_t y, uint8_t u, uint8_t v, uint8_t* out);

// Bytes per pixel of an image type; 0 for a value that is no pixel type.
int32_t bytesPerPixel(int32_t type);

// Number-for-number conversion for 1 to 14; anything else throws std::runtime_error.
cvngx::PixelFormat toPixelFormat(int32_t type);
cvn_imagesource::image_type toImageType(int32_t format);

} // namespace ImageUtil
