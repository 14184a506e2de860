/*
 * Translates pixel-format codes into QImage formats and computes the fewest bytes a row can take,
 * which QtImage's raw upload chains to check a caller's stride.
 */
#include "gx/qt/qt_pixel_format.h"

#include <stdexcept>

namespace app::QtView {

QImage::Format PixelFormatToQImageFormat(cvngx::PixelFormat format, bool wordOrder)
{
    switch (format) {
    case cvngx::PixelFormat_RGB24:
        // Frames of three bytes per pixel are stored blue first, like the four-byte ones.
        return QImage::Format_BGR888;
    case cvngx::PixelFormat_RGB32:
        return wordOrder ? QImage::Format_ARGB32 : QImage::Format_RGBA8888;
    case cvngx::PixelFormat_RGB64:
        return QImage::Format_RGBA64;
    case cvngx::PixelFormat_MONO8:
    case cvngx::PixelFormat_RGGB8:
    case cvngx::PixelFormat_GRBG8:
    case cvngx::PixelFormat_GBRG8:
    case cvngx::PixelFormat_BGGR8:
        return QImage::Format_Grayscale8;
    case cvngx::PixelFormat_MONO16:
    case cvngx::PixelFormat_RGGB16:
    case cvngx::PixelFormat_GRBG16:
    case cvngx::PixelFormat_GBRG16:
    case cvngx::PixelFormat_BGGR16:
        return QImage::Format_Grayscale16;
    // PixelFormat_YUY2 and the packed 12-bit codes end here too. QtImage's constructor calls this
    // function only for this throw.
    default:
        throw std::runtime_error("PixelFormatToQImageFormat: Pixelformat not supported.");
    }
}

int64_t minimumStride(QImage::Format format, int32_t width)
{
    // Bits are rounded up to whole bytes: three Format_BGR888 pixels give (72 + 7) / 8 = 9.
    return (int64_t(width) * QImage::toPixelFormat(format).bitsPerPixel() + 7) / 8;
}

} // namespace app::QtView
