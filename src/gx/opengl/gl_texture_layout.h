#pragma once

#include <cstdint>

#include "gx/types/pixel_format.h"

namespace cvngx::OpenGL {

// How the bytes of a picture of a pixel format lie in its texture: they go in as they are in
// memory, and the image program interprets them. The texture height is the picture's height.
//
//   format            texture      component       channels  bytes/texel  texels per row
//   1 RGB24           RGB          unsigned byte   3         3            width
//   2 RGB32           RGBA         unsigned byte   4         4            width
//   3 RGB64           RGBA         unsigned short  4         8            width
//   4 to 8            LUMINANCE    unsigned byte   1         1            width
//   9 to 13           LUMINANCE    unsigned short  1         2            width
//   14 YUY2           RGBA         unsigned byte   4         4            width / 2 (two pixels)
//   15, 16, 18 to 25  LUMINANCE    unsigned byte   1         1            width * 3 / 2 (the bytes)
//
// Divisions truncate. The format doubles as the internal format.
struct TextureLayout {
    uint32_t format = 0;
    uint32_t type = 0;
    int32_t channels = 0;
    int32_t bytesPerTexel = 0;
    int32_t textureWidth = 0;
};

// Throws UsageError "Unknown texture format." for 0, 17 and anything above 25.
TextureLayout textureLayout(PixelFormat format, int32_t width);

} // namespace cvngx::OpenGL
