/*
 * Allocates a pixel-unpack buffer object and maps and unmaps it for writing. lock() yields the
 * pointer that data() repeats until unlock(), and OpenGL may copy from the buffer only after the
 * unmapping. The way of mapping is chosen once per buffer, at construction. Wherever the unpack
 * target is bound, it is set back to 0, because texture uploads would otherwise read from this
 * buffer instead of client memory.
 */
#include "gx/opengl/gl_pixel_buffer.h"

#include "gx/errors.h"

#include <GL/glew.h>

#include <algorithm>
#include <stdexcept>

namespace cvngx::OpenGL {

namespace {

std::atomic<bool> directStateAccessAllowed{true};

uint32_t storageSize(int32_t height, int32_t stride, uint32_t minimumSize)
{
    // Multiplied in 64 bits: 50000 rows of 50000 bytes make 2500000000, too much for int32_t but
    // not for uint32_t. A negative product counts as 0, which leaves minimumSize, and larger
    // results are capped at UINT32_MAX.
    const int64_t bytes = std::max<int64_t>(int64_t(height) * int64_t(stride), 0);
    return uint32_t(std::clamp<int64_t>(std::max<int64_t>(bytes, minimumSize), 0, UINT32_MAX));
}

} // namespace

void Pixelbuffer::allowDirectStateAccess(bool allowed) { directStateAccessAllowed = allowed; }

Pixelbuffer::Pixelbuffer(int32_t width, int32_t height, int32_t stride, PixelFormat format, uint32_t minimumSize)
    : size_(storageSize(height, stride, minimumSize)), width_(width), height_(height), stride_(stride),
      format_(format), owner_(currentGlOwner())
{
    // GLEW fills in the extension flag when it is initialised, so that has to happen before the
    // first buffer is made.
    direct_ = GLEW_ARB_direct_state_access && directStateAccessAllowed;
    glGenBuffers(1, &buffer_);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer_);
    // The null pointer reserves the storage without filling it, so its contents are undefined
    // until a frame is written.
    glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(size_), nullptr, GL_STREAM_DRAW);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

Pixelbuffer::~Pixelbuffer()
{
    // Deleting a mapped buffer object unmaps it, wherever the deletion happens.
    releaseGlObject(owner_, GlObjectKind::Buffer, buffer_);
}

uint8_t* Pixelbuffer::data()
{
    if (!isLocked())
        throw std::runtime_error("Pixelbuffer::data(): Pixelbuffer is not locked.");
    return mapped_;
}

uint8_t* Pixelbuffer::lock()
{
    if (isLocked())
        throw UsageError("Pixelbuffer already locked.");
    void* mapping = nullptr;
    if (direct_) {
        mapping = glMapNamedBuffer(buffer_, GL_WRITE_ONLY);
    } else {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer_);
        mapping = glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
    if (!mapping) {
        // The refusal leaves an error in OpenGL's queue; it is reported here, not by a later check
        // (bounded: a lost context may report its loss for ever).
        for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
        }
        throw std::runtime_error("glMapBuffer failed.");
    }
    // Stored before the flag: a thread that sees isLocked() return true through its acquire load
    // then also sees this pointer.
    mapped_ = static_cast<uint8_t*>(mapping);
    locked_.store(true, std::memory_order_release);
    return mapped_;
}

void Pixelbuffer::unlock()
{
    if (!isLocked())
        throw std::runtime_error("Pixelbuffer::unlock(): Pixelbuffer not locked.");
    if (direct_) {
        glUnmapNamedBuffer(buffer_);
    } else {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer_);
        glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
    // mapped_ keeps its old address, so the flag alone tells whether the pointer may be used.
    locked_.store(false, std::memory_order_release);
}

} // namespace cvngx::OpenGL
