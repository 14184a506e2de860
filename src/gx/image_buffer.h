#pragma once

#include <cstdint>

#include "gx/types/pixel_format.h"
#include "gx/types/vec2.h"

namespace cvngx {

// A block of pixels the processor can write. Whoever fills one calls lock, writes height rows
// of stride bytes, and calls unlock; after that an image may take it (Image::upload).
class IImageBuffer {
public:
    virtual ~IImageBuffer() = default;
    virtual int32_t stride() const = 0;
    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;
    virtual PixelFormat format() const = 0;
    // The first byte of the first row; a buffer that must be mapped throws while it is not locked.
    virtual uint8_t* data() = 0;
    virtual uint8_t* lock() = 0;
    virtual void unlock() = 0;
    virtual Vec2<float> size() const = 0;
};

} // namespace cvngx
