#pragma once

#include <cstdint>

namespace cvngx {

// Pixel-format code of the drawing layer's images and pixel buffers. 1 to 14 are numbered like
// the image sources' pixel types, so a frame's type converts to a display format by value.
enum PixelFormat : int32_t {
    PixelFormat_None = 0,
    PixelFormat_RGB24 = 1,
    PixelFormat_RGB32 = 2, // one 0xAARRGGBB word per pixel: blue, green, red, alpha in memory
    PixelFormat_RGB64 = 3,
    PixelFormat_MONO8 = 4,
    PixelFormat_RGGB8 = 5,
    PixelFormat_GRBG8 = 6,
    PixelFormat_GBRG8 = 7,
    PixelFormat_BGGR8 = 8,
    PixelFormat_MONO16 = 9,
    PixelFormat_RGGB16 = 10,
    PixelFormat_GRBG16 = 11,
    PixelFormat_GBRG16 = 12,
    PixelFormat_BGGR16 = 13,
    PixelFormat_YUY2 = 14, // packed YUV 4:2:2, two pixels in four bytes
    // 12-bit packed formats, two pixels in three bytes; only the OpenGL back-end takes them.
    PixelFormat_MONO12_PACKED = 15,
    PixelFormat_MONO12_PACKED_ALT = 16,
    PixelFormat_Invalid = 17,
    PixelFormat_RGGB12_PACKED = 18,
    PixelFormat_GRBG12_PACKED = 19,
    PixelFormat_GBRG12_PACKED = 20,
    PixelFormat_BGGR12_PACKED = 21,
    PixelFormat_RGGB12_PACKED_ALT = 22,
    PixelFormat_GRBG12_PACKED_ALT = 23,
    PixelFormat_GBRG12_PACKED_ALT = 24,
    PixelFormat_BGGR12_PACKED_ALT = 25,
};

} // namespace cvngx
