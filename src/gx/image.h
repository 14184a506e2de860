#pragma once

#include <cstdint>

#include "gx/types/pixel_format.h"
#include "gx/types/vec2.h"

namespace cvngx {

class IImageBuffer;

// A picture that belongs to the driver that made it (a texture, or a Qt image) and must not
// outlive it. An upload copies the pixels: the caller may reuse its memory at once.
class Image {
public:
    virtual ~Image() = default;
    // The back-end's texture name of a plane; 0 where the back-end has no textures.
    virtual uint32_t texture(int32_t plane) const = 0;
    virtual PixelFormat format() const = 0;
    // The creation flags: 3 for every image of this program; 1 asks the OpenGL back-end for a
    // framebuffer of the image's own.
    virtual int32_t flags() const = 0;
    virtual Vec2<int> size() const = 0;
    // The pivot that Graphics::drawImageRotated turns and scales about, in image pixels.
    virtual void setOrigin(float x, float y) = 0;
    virtual void upload(IImageBuffer* buffer, int32_t plane) = 0;
    virtual void upload(const void* data, int32_t width, int32_t height, int32_t stride, PixelFormat format,
                        int32_t plane) = 0;
    virtual Vec2<float> origin() const = 0;
    // Whether the back-end holds the picture's pixels: one that refused them (a texture larger
    // than the graphics card takes, or no memory left for it) uploads and draws nothing.
    virtual bool hasStorage() const { return true; }
};

// The flags every image of this program is created with.
inline constexpr int32_t DefaultImageFlags = 3;

} // namespace cvngx
