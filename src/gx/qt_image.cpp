/*
 * Keeps a picture in premultiplied 32-bit form, converting pixels as they are uploaded. The buffer
 * overload unpacks a Pixmap and forwards to the raw one, which checks format, size and stride
 * before it replaces the picture. A new generation number is taken last, so a refused upload
 * changes neither.
 */
#include "gx/qt_image.h"

#include "gx/errors.h"
#include "gx/pixmap.h"
#include "gx/qt_pixel_format.h"

#include <atomic>
#include <exception>

namespace app::QtView {

namespace {

constexpr QImage::Format kDrawingFormat = QImage::Format_ARGB32_Premultiplied;

uint64_t nextGeneration()
{
    static std::atomic<uint64_t> counter{0};
    // Counting starts at 1, and the atomic increment keeps numbers distinct across threads.
    return ++counter;
}

// 16 bits to 8 with rounding, as Qt's own conversions do.
inline uint32_t to8(uint16_t v)
{
    // 65535 gives (65663 - 256) >> 8 = 255; without the subtraction it would give 256.
    return (uint32_t(v) + 128 - ((uint32_t(v) + 128) >> 8)) >> 8;
}

// Four 16-bit channels, blue first; the alpha channel of a frame carries no meaning.
QImage convertRgb64(const uint8_t* data, int32_t width, int32_t height, int32_t stride)
{
    QImage result(width, height, QImage::Format_RGB32);
    for (int32_t y = 0; y < height; ++y) {
        const auto* source = reinterpret_cast<const uint16_t*>(data + int64_t(y) * stride);
        auto* target = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int32_t x = 0; x < width; ++x, source += 4)
            target[x] = qRgb(int(to8(source[2])), int(to8(source[1])), int(to8(source[0])));
    }
    // Every alpha is 255 here, so premultiplying leaves the colours as they are.
    return result.convertToFormat(kDrawingFormat);
}

} // namespace

QtImage::QtImage(int32_t width, int32_t height, cvngx::PixelFormat format)
    : format_(format), generation_(nextGeneration())
{
    // Called only to throw for an unsupported format; the result is dropped.
    PixelFormatToQImageFormat(format, false);
    if (width > 0 && height > 0) {
        image_ = QImage(width, height, kDrawingFormat);
        // A new QImage's pixels are uninitialised until filled.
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
    // Looked up before the empty check, so an unsupported format throws even without data.
    const QImage::Format source = PixelFormatToQImageFormat(format, true);
    if (!data || width <= 0 || height <= 0)
        return;
    if (stride < minimumStride(source, width))
        throw cvngx::UsageError("QtImage::upload: stride shorter than a row.");
    // Format_RGBA64 would read red first and apply the alpha, so it serves only the stride check.
    if (format == cvngx::PixelFormat_RGB64) {
        image_ = convertRgb64(static_cast<const uint8_t*>(data), width, height, stride);
    } else {
        // This borrows the caller's memory; the conversion to a different format gives image_
        // pixels of its own.
        const QImage wrapped(static_cast<const uchar*>(data), width, height, stride, source);
        image_ = wrapped.convertToFormat(kDrawingFormat);
    }
    generation_ = nextGeneration();
}

} // namespace app::QtView
