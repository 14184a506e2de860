#include "gx/qt/qt_image.h"

#include "gx/errors.h"
#include "gx/pixmap.h"
#include "gx/qt/qt_pixel_format.h"

#include <atomic>
#include <cstring>
#include <exception>

namespace app::QtView {

namespace {

constexpr QImage::Format kDrawingFormat = QImage::Format_ARGB32_Premultiplied;

uint64_t nextGeneration()
{
    static std::atomic<uint64_t> counter{0};
    return ++counter;
}

// 16 bits to 8 with rounding, as Qt's own conversions do.
inline uint32_t to8(uint16_t v)
{
    return (uint32_t(v) + 128 - ((uint32_t(v) + 128) >> 8)) >> 8;
}

// The pixels in the drawing form, converted row by row here rather than by QImage's conversions,
// which hand large pictures to Qt's thread pool: uploads happen on frame threads too, and each
// should cost one pass on its own thread.
QImage toDrawingForm(const uint8_t* data, int32_t width, int32_t height, int32_t stride, cvngx::PixelFormat format)
{
    QImage result(width, height, kDrawingFormat);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = data + int64_t(y) * stride;
        auto* target = reinterpret_cast<QRgb*>(result.scanLine(y));
        switch (format) {
        case cvngx::PixelFormat_RGB24: // blue, green, red
            for (int32_t x = 0; x < width; ++x, row += 3)
                target[x] = qRgb(row[2], row[1], row[0]);
            break;
        case cvngx::PixelFormat_RGB32: // 0xAARRGGBB words
            for (int32_t x = 0; x < width; ++x, row += 4) {
                QRgb word;
                std::memcpy(&word, row, 4);
                target[x] = qPremultiply(word);
            }
            break;
        case cvngx::PixelFormat_RGB64: // 16-bit blue, green, red; the alpha carries no meaning
            for (int32_t x = 0; x < width; ++x, row += 8) {
                uint16_t c[3];
                std::memcpy(c, row, 6);
                target[x] = qRgb(int(to8(c[2])), int(to8(c[1])), int(to8(c[0])));
            }
            break;
        case cvngx::PixelFormat_MONO16:
        case cvngx::PixelFormat_RGGB16:
        case cvngx::PixelFormat_GRBG16:
        case cvngx::PixelFormat_GBRG16:
        case cvngx::PixelFormat_BGGR16:
            for (int32_t x = 0; x < width; ++x, row += 2) {
                uint16_t v;
                std::memcpy(&v, row, 2);
                const int grey = int(to8(v));
                target[x] = qRgb(grey, grey, grey);
            }
            break;
        default: // 8-bit grey and Bayer mosaics, shown as grey
            for (int32_t x = 0; x < width; ++x)
                target[x] = qRgb(row[x], row[x], row[x]);
            break;
        }
    }
    return result;
}

} // namespace

QtImage::QtImage(int32_t width, int32_t height, cvngx::PixelFormat format)
    : format_(format), generation_(nextGeneration())
{
    PixelFormatToQImageFormat(format, false);
    if (width > 0 && height > 0) {
        image_ = QImage(width, height, kDrawingFormat);
        image_.fill(Qt::transparent);
    }
}

void QtImage::setOrigin(float x, float y)
{
    originX_ = int32_t(x);
    originY_ = int32_t(y);
}

void QtImage::upload(cvngx::IImageBuffer* buffer, int32_t plane)
{
    try {
        if (auto* pixmap = dynamic_cast<cvngx::Pixmap*>(buffer))
            upload(pixmap->data(), pixmap->width(), pixmap->height(), pixmap->stride(), pixmap->format(), plane);
    } catch (const std::exception&) {
        // A buffer that cannot be shown leaves the picture as it was.
    }
}

void QtImage::upload(const void* data, int32_t width, int32_t height, int32_t stride, cvngx::PixelFormat format,
                     int32_t)
{
    const QImage::Format source = PixelFormatToQImageFormat(format, true);
    if (!data || width <= 0 || height <= 0)
        return;
    if (stride < minimumStride(source, width))
        throw cvngx::UsageError("QtImage::upload: stride shorter than a row.");
    image_ = toDrawingForm(static_cast<const uint8_t*>(data), width, height, stride, format);
    generation_ = nextGeneration();
}

} // namespace app::QtView
