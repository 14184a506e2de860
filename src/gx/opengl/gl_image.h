#pragma once

#include <array>
#include <cstdint>

#include "gx/image.h"
#include "gx/opengl/gl_context.h"
#include "gx/opengl/gl_texture_layout.h"

namespace cvngx::OpenGL {

// A picture of the OpenGL back-end: one texture holding the bytes of its pixel format as they
// come (gl_texture_layout.h); the image program turns them into colour while drawing. An upload
// of another format or size re-creates the texture in place. Created with flags 1, it also has a
// framebuffer of its own, so the driver can draw into it (setRenderTarget).
class glImage : public Image {
public:
    // Throws UsageError "Unknown texture format." (before any OpenGL call) and, for flags 1,
    // std::runtime_error "error creating framebuffer". A context must be current.
    glImage(int32_t width, int32_t height, PixelFormat format, int32_t flags);
    ~glImage() override;
    glImage(const glImage&) = delete;
    glImage& operator=(const glImage&) = delete;

    // The texture name; 0 for any plane but 0.
    uint32_t texture(int32_t plane) const override;
    PixelFormat format() const override { return format_; }
    int32_t flags() const override { return flags_; }
    Vec2<int> size() const override { return {width_, height_}; }
    void setOrigin(float x, float y) override { origin_ = {x, y}; }
    // From a Pixelbuffer (copied by the graphics card; throws std::runtime_error
    // "glImage: Buffer is locked." while it is mapped) or a Pixmap; other buffers are ignored.
    void upload(IImageBuffer* buffer, int32_t plane) override;
    // Throws UsageError "glImage::upload: stride shorter than a row." when rows overlap.
    void upload(const void* data, int32_t width, int32_t height, int32_t stride, PixelFormat format,
                int32_t plane) override;
    Vec2<float> origin() const override { return origin_; }

    uint32_t framebuffer() const { return framebuffer_; }
    const TextureLayout& layout() const { return layout_; }
    // Whether OpenGL gave the texture its storage. One it refused (larger than it takes, or out of
    // memory) is reported once per process; the image then uploads and draws nothing.
    bool hasStorage() const override { return storage_; }

private:
    void createTexture();
    void deleteTexture();
    // Re-creates the texture when the picture's format or size changes.
    void adopt(int32_t width, int32_t height, PixelFormat format);

    PixelFormat format_;
    int32_t flags_;
    int32_t width_;
    int32_t height_;
    Vec2<float> origin_{0, 0};
    uint32_t framebuffer_ = 0;
    uint32_t texture_ = 0;
    bool storage_ = false;
    TextureLayout layout_;
    GlOwner owner_;
};

} // namespace cvngx::OpenGL
