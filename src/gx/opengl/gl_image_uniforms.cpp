/*
 * Sorts pixel formats by the shader program that reads them and works out which uniforms have to
 * change before the next picture. The format functions answer from the enum value alone, and
 * update() builds on them to compare a picture with what it last recorded. It makes no OpenGL
 * calls: the caller has to apply each returned change, because the tracker already counts it as
 * applied and will not return it again.
 */
#include "gx/opengl/gl_image_uniforms.h"

namespace cvngx::OpenGL {

std::optional<Vec2<float>> firstRed(PixelFormat format)
{
    switch (format) {
    case PixelFormat_RGGB8:
    case PixelFormat_RGGB16:
    case PixelFormat_RGGB12_PACKED:
    case PixelFormat_RGGB12_PACKED_ALT:
        // The pair is column, then row: a GRBG cell starts with green and has red beside it,
        // giving {1, 0}, while GBRG has red below, giving {0, 1}.
        return Vec2<float>{0, 0};
    case PixelFormat_GRBG8:
    case PixelFormat_GRBG16:
    case PixelFormat_GRBG12_PACKED:
    case PixelFormat_GRBG12_PACKED_ALT:
        return Vec2<float>{1, 0};
    case PixelFormat_GBRG8:
    case PixelFormat_GBRG16:
    case PixelFormat_GBRG12_PACKED:
    case PixelFormat_GBRG12_PACKED_ALT:
        return Vec2<float>{0, 1};
    case PixelFormat_BGGR8:
    case PixelFormat_BGGR16:
    case PixelFormat_BGGR12_PACKED:
    case PixelFormat_BGGR12_PACKED_ALT:
        return Vec2<float>{1, 1};
    default:
        return std::nullopt;
    }
}

bool needsImageSize(PixelFormat format)
{
    // Both ranges rest on the numeric order of the enum, so renumbering or inserting formats
    // changes the answer here and in imageFamily().
    return (format >= PixelFormat_RGGB8 && format <= PixelFormat_BGGR8) ||
        (format >= PixelFormat_RGGB16 && format <= PixelFormat_BGGR12_PACKED_ALT && format != PixelFormat_Invalid);
}

ImageFamily imageFamily(PixelFormat format)
{
    if (format == PixelFormat_YUY2)
        return ImageFamily::Yuv;
    if (format >= PixelFormat_MONO12_PACKED && format <= PixelFormat_BGGR12_PACKED_ALT &&
        format != PixelFormat_Invalid)
        return ImageFamily::Packed;
    // Has to follow the packed test: packed Bayer formats have a first red too and would otherwise
    // count as Mosaic.
    if (firstRed(format))
        return ImageFamily::Mosaic;
    return ImageFamily::Colour;
}

const char* imageFamilyDefine(ImageFamily family)
{
    switch (family) {
    case ImageFamily::Colour:
        return "#define IMAGE_COLOUR\n";
    case ImageFamily::Yuv:
        return "#define IMAGE_YUV\n";
    case ImageFamily::Mosaic:
        return "#define IMAGE_MOSAIC\n";
    case ImageFamily::Packed:
        return "#define IMAGE_PACKED\n";
    }
    return "";
}

ImageUniformChanges ImageUniformTracker::update(PixelFormat format, Vec2<int> size, FilterMode filter)
{
    ImageUniformChanges changes;
    if (format != lastFormat_) {
        lastFormat_ = format;
        changes.pixelFormat = int(format);
        // None for formats without a mosaic, so the program keeps its old value, which it needs
        // again only after another format change.
        changes.firstRed = firstRed(format);
    }
    // Sizes of formats that do not need them are not recorded. After a 640 × 480 mosaic, an 800 ×
    // 600 colour picture and the same mosaic size again, no size is returned, since the program
    // still holds 640 × 480.
    if (needsImageSize(format) && size != lastSize_) {
        lastSize_ = size;
        changes.size = Vec2<float>{float(size.x), float(size.y)};
    }
    if (filter != lastFilter_) {
        lastFilter_ = filter;
        if (filter == FilterMode_Linear)
            changes.filterMode = 1.0f;
        else if (filter == FilterMode_Nearest || int(filter) == 2)
            changes.filterMode = 0.0f;
    }
    return changes;
}

} // namespace cvngx::OpenGL
