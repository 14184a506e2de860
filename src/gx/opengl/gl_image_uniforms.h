#pragma once

#include <cstddef>
#include <optional>

#include "gx/types/modes.h"
#include "gx/types/pixel_format.h"
#include "gx/types/vec2.h"

namespace cvngx::OpenGL {

// Column and row (0 or 1) of the red sample in the top-left 2 × 2 cell of a Bayer mosaic, for
// every Bayer format of 8, 16 and packed 12 bits; none for the other formats.
std::optional<Vec2<float>> firstRed(PixelFormat format);

// Whether the image program needs the picture's size in pixels: the formats it reads texel by
// texel (Bayer mosaics, YUV, packed 12-bit), whose texture width is not the picture's.
bool needsImageSize(PixelFormat format);

// The image programs: one per family of formats that are read alike, built from the same shader
// files with the family's line in front. Each format then pays only for its own conversion;
// processors that run every branch of a shader (Mesa's llvmpipe does) would otherwise make
// every picture pay for the work of all formats.
enum class ImageFamily {
    Colour, // 1, 2, 3, 4, 9: sampled by the texture unit
    Yuv,    // 14
    Mosaic, // 5 to 8, 10 to 13: demosaiced
    Packed, // 15, 16, 18 to 25: unpacked (and demosaiced)
};
inline constexpr size_t ImageFamilyCount = 4;

// The family of a format; formats without a texture layout count as colour.
ImageFamily imageFamily(PixelFormat format);
// The line that selects the family in the image program's shader, "#define IMAGE_MOSAIC\n" ...
const char* imageFamilyDefine(ImageFamily family);

// What the image program must be told before a picture is drawn: only what differs from the
// picture before. Each field is the new value of one uniform, or none when it stays.
struct ImageUniformChanges {
    std::optional<int> pixelFormat;         // "_pixelformat"
    std::optional<Vec2<float>> firstRed;    // "_firstRed"
    std::optional<Vec2<float>> size;        // "_width", "_height"
    std::optional<float> filterMode;        // "_filterMode": 1 linear, 0 nearest
};

// Remembers what an image program was last told. It starts where the program starts: the format
// it was given when it was loaded (a fresh program's uniforms are 0), no size, nearest filtering.
class ImageUniformTracker {
public:
    explicit ImageUniformTracker(PixelFormat announced = PixelFormat_None) : lastFormat_(announced) {}
    ImageUniformChanges update(PixelFormat format, Vec2<int> size, FilterMode filter);

private:
    PixelFormat lastFormat_;
    Vec2<int> lastSize_{0, 0};
    FilterMode lastFilter_ = FilterMode_Nearest;
};

} // namespace cvngx::OpenGL
