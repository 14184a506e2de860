#pragma once

#include <cstdint>
#include <vector>

#include "gx/image_buffer.h"

namespace cvngx {

// Pixels in process memory: stride × height bytes, zero-filled at construction and never
// reallocated, so data() stays valid for the pixmap's whole life. Serves as glyph atlas, as the
// live view's direct frame buffer and as the buffer pool's fallback.
class Pixmap : public IImageBuffer {
public:
    Pixmap(int32_t width, int32_t height, int32_t stride, PixelFormat format);

    int32_t stride() const override { return stride_; }
    int32_t width() const override { return width_; }
    int32_t height() const override { return height_; }
    PixelFormat format() const override { return format_; }
    uint8_t* data() override { return data_; }
    uint8_t* lock() override { return data_; }
    void unlock() override {}
    Vec2<float> size() const override { return {float(width_), float(height_)}; }

private:
    int32_t height_;
    int32_t width_;
    int32_t stride_;
    PixelFormat format_;
    std::vector<uint8_t> bytes_;
    uint8_t* data_;
};

} // namespace cvngx
