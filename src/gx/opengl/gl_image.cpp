#include "gx/opengl/gl_image.h"

#include "gx/errors.h"
#include "gx/opengl/gl_pixel_buffer.h"
#include "gx/opengl/gl_state_rules.h"
#include "gx/pixmap.h"

#include <GL/glew.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <stdexcept>

namespace cvngx::OpenGL {

namespace {

// Rows of `stride` bytes, however they relate to the texel size; the row length is reset
// afterwards so that uploads elsewhere in the process start from OpenGL's defaults.
class UnpackRows {
public:
    UnpackRows(int32_t stride, int32_t bytesPerTexel)
    {
        const UnpackLayout layout = unpackLayout(stride, bytesPerTexel);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, layout.rowLength);
        glPixelStorei(GL_UNPACK_ALIGNMENT, layout.alignment);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
    }
    ~UnpackRows() { glPixelStorei(GL_UNPACK_ROW_LENGTH, 0); }
    UnpackRows(const UnpackRows&) = delete;
    UnpackRows& operator=(const UnpackRows&) = delete;
};

const char* errorName(GLenum error)
{
    switch (error) {
    case GL_INVALID_ENUM:
        return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
        return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
        return "GL_INVALID_OPERATION";
    case GL_OUT_OF_MEMORY:
        return "GL_OUT_OF_MEMORY";
    default:
        return "unknown error";
    }
}

// A refused texture stays refused for as long as its picture keeps that size, and the live view
// or a script may ask for one again and again: the first refusal says what happened.
void reportRefusedTexture(int32_t width, int32_t height, GLenum error)
{
    static std::atomic<bool> reported{false};
    if (reported.exchange(true))
        return;
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    spdlog::error("glImage: OpenGL refused a texture of {} x {} texels ({}; it takes at most {} a side); "
                  "pictures it cannot hold are not drawn",
                  width, height, errorName(error), limit);
}

// Errors queued before a call of ours are not its errors.
void drainGlErrors()
{
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

} // namespace

glImage::glImage(int32_t width, int32_t height, PixelFormat format, int32_t flags)
    : format_(format), flags_(flags), width_(width), height_(height), owner_(currentGlOwner())
{
    try {
        createTexture();
    } catch (...) {
        deleteTexture();
        throw;
    }
}

glImage::~glImage() { deleteTexture(); }

uint32_t glImage::texture(int32_t plane) const { return plane == 0 ? texture_ : 0; }

void glImage::deleteTexture()
{
    releaseGlObject(owner_, GlObjectKind::Framebuffer, framebuffer_);
    releaseGlObject(owner_, GlObjectKind::Texture, texture_);
    framebuffer_ = 0;
    texture_ = 0;
    storage_ = false;
}

void glImage::createTexture()
{
    const TextureLayout layout = textureLayout(format_, width_);
    deleteTexture();
    layout_ = layout;
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // No pixels yet: nothing may be read from a pixel buffer someone left bound.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    drainGlErrors();
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(layout.format), layout.textureWidth, height_, 0, layout.format,
                 layout.type, nullptr);
    const GLenum error = glGetError();
    drainGlErrors();
    storage_ = error == GL_NO_ERROR;
    if (!storage_)
        reportRefusedTexture(layout.textureWidth, height_, error);
    if (flags_ == 1) {
        // The driver draws into the framebuffer it was handed, which is bound now: it stays so.
        GLint previous = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
        if (status != GL_FRAMEBUFFER_COMPLETE)
            throw std::runtime_error("error creating framebuffer");
    }
}

void glImage::adopt(int32_t width, int32_t height, PixelFormat format)
{
    if (width == width_ && height == height_ && format == format_)
        return;
    // The layout first: an unknown format leaves the image as it was.
    textureLayout(format, width);
    width_ = width;
    height_ = height;
    format_ = format;
    createTexture();
}

void glImage::upload(IImageBuffer* buffer, int32_t plane)
{
    if (auto* pixelBuffer = dynamic_cast<Pixelbuffer*>(buffer)) {
        if (pixelBuffer->isLocked())
            throw std::runtime_error("glImage: Buffer is locked.");
        adopt(pixelBuffer->width(), pixelBuffer->height(), pixelBuffer->format());
        if (plane != 0 || !storage_)
            return;
        glBindTexture(GL_TEXTURE_2D, texture_);
        const UnpackRows rows(pixelBuffer->stride(), layout_.bytesPerTexel);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pixelBuffer->buffer());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, layout_.textureWidth, height_, layout_.format, layout_.type, nullptr);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    } else if (auto* pixmap = dynamic_cast<Pixmap*>(buffer)) {
        upload(pixmap->data(), pixmap->width(), pixmap->height(), pixmap->stride(), pixmap->format(), plane);
    }
}

void glImage::upload(const void* data, int32_t width, int32_t height, int32_t stride, PixelFormat format,
                     int32_t plane)
{
    adopt(width, height, format);
    if (plane != 0 || !data || !storage_ || height_ <= 0 || layout_.textureWidth <= 0)
        return;
    if (stride < layout_.textureWidth * layout_.bytesPerTexel)
        throw UsageError("glImage::upload: stride shorter than a row.");
    glBindTexture(GL_TEXTURE_2D, texture_);
    const UnpackRows rows(stride, layout_.bytesPerTexel);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, layout_.textureWidth, height_, layout_.format, layout_.type, data);
}

} // namespace cvngx::OpenGL
