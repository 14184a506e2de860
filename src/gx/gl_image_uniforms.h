#pragma once

#include <optional>

#include "gx/modes.h"
#include "gx/pixel_format.h"
#include "gx/vec2.h"

namespace cvngx::OpenGL {

// Column and row (0 or 1) of the red sample in the top-left 2 × 2 cell of a Bayer mosaic, for
// every Bayer format of 8, 16 and packed 12 bits; none for the other formats.
std::optional<Vec2<float>> firstRed(PixelFormat format);

// Whether the image program needs the picture's size in pixels: the formats it reads texel by
// texel (Bayer mosaics, YUV, packed 12-bit), whose texture width is not the picture's.
bool needsImageSize(PixelFormat format);

// What the image program must be told before a picture is drawn: only what differs from the
// picture before. Each field is the new value of one uniform, or none when it stays.
struct ImageUniformChanges {
    std::optional<int> pixelFormat;         // "_pixelformat"
    std::optional<Vec2<float>> firstRed;    // "_firstRed"
    std::optional<Vec2<float>> size;        // "_width", "_height"
    std::optional<float> filterMode;        // "_filterMode": 1 linear, 0 nearest
};

// Remembers what the image program was last told. It starts where the program starts: format 2
// (set when the program is loaded), no size, nearest filtering.
class ImageUniformTracker {
public:
    ImageUniformChanges update(PixelFormat format, Vec2<int> size, FilterMode filter);

private:
    PixelFormat lastFormat_ = PixelFormat_RGB32;
    Vec2<int> lastSize_{0, 0};
    FilterMode lastFilter_ = FilterMode_Nearest;
};

} // namespace cvngx::OpenGL
