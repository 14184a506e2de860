#pragma once

#include <QtGui/QImage>

#include <cstdint>

#include "gx/types/pixel_format.h"

namespace app::QtView {

// The Qt image format that holds pixels of the format. wordOrder chooses the layout of 4-byte
// pixels: 32-bit 0xAARRGGBB words (blue first in memory) when set, bytes red, green, blue, alpha
// when clear. 3-byte pixels are blue, green, red; Bayer mosaics show as grey. Throws
// std::runtime_error "PixelFormatToQImageFormat: Pixelformat not supported." for 0 and 14 up.
QImage::Format PixelFormatToQImageFormat(cvngx::PixelFormat format, bool wordOrder);

// The shortest row, in bytes, of an image of the width in the Qt format.
int64_t minimumStride(QImage::Format format, int32_t width);

} // namespace app::QtView
