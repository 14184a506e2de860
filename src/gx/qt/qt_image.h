#pragma once

#include <QtGui/QImage>

#include <cstdint>

#include "gx/image.h"

namespace app::QtView {

// An image of the QPainter back-end. Every upload converts the pixels once into the form the
// painter draws fastest (premultiplied 32-bit); no QPixmap is involved, so images can be made
// and drawn on any thread.
class QtImage : public cvngx::Image {
public:
    // Throws for a format the back-end cannot hold (PixelFormatToQImageFormat).
    QtImage(int32_t width, int32_t height, cvngx::PixelFormat format);

    uint32_t texture(int32_t) const override { return 0; }
    cvngx::PixelFormat format() const override { return format_; }
    int32_t flags() const override { return cvngx::DefaultImageFlags; }
    cvngx::Vec2<int> size() const override { return {image_.width(), image_.height()}; }
    // Kept in whole pixels.
    void setOrigin(float x, float y) override;
    // Takes a Pixmap's pixels; other buffers are ignored.
    void upload(cvngx::IImageBuffer* buffer, int32_t plane) override;
    // 4-byte pixels are read as 0xAARRGGBB words; 64-bit pixels as blue, green, red and an
    // alpha that is ignored (frames are opaque). The stride is the caller's row length.
    void upload(const void* data, int32_t width, int32_t height, int32_t stride, cvngx::PixelFormat format,
                int32_t plane) override;
    cvngx::Vec2<float> origin() const override { return {float(originX_), float(originY_)}; }

    // The pixels as drawn (premultiplied 32-bit).
    const QImage& image() const { return image_; }
    // Changes with every upload, process-wide unique, so caches of derived pictures can tell
    // whether they are still current.
    uint64_t generation() const { return generation_; }

private:
    cvngx::PixelFormat format_;
    QImage image_;
    uint64_t generation_;
    int32_t originX_ = 0;
    int32_t originY_ = 0;
};

} // namespace app::QtView
