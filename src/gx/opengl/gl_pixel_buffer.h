#pragma once

#include <atomic>
#include <cstdint>

#include "gx/image_buffer.h"
#include "gx/opengl/gl_context.h"

namespace cvngx::OpenGL {

// A frame buffer in a pixel-unpack buffer object. The buffer pool keeps it mapped (locked) while
// a frame thread writes a frame into it; the paint unmaps it (unlock) and lets the graphics card
// copy it into a texture (glImage::upload). Made, mapped, unmapped and uploaded on the GUI
// thread with its context current; only the memory of a locked buffer is written elsewhere.
// The last reference may go on any thread: the buffer object is then deleted at the context's
// next paint.
class Pixelbuffer : public IImageBuffer {
public:
    // Storage of max(height × stride, minimumSize) bytes, not mapped.
    Pixelbuffer(int32_t width, int32_t height, int32_t stride, PixelFormat format, uint32_t minimumSize);
    ~Pixelbuffer() override;
    Pixelbuffer(const Pixelbuffer&) = delete;
    Pixelbuffer& operator=(const Pixelbuffer&) = delete;

    int32_t stride() const override { return stride_; }
    int32_t width() const override { return width_; }
    int32_t height() const override { return height_; }
    PixelFormat format() const override { return format_; }
    // The mapping; throws std::runtime_error "Pixelbuffer::data(): Pixelbuffer is not locked."
    uint8_t* data() override;
    // Maps the whole buffer for writing. Throws UsageError "Pixelbuffer already locked." and
    // std::runtime_error "glMapBuffer failed." (the buffer stays unlocked).
    uint8_t* lock() override;
    // Throws std::runtime_error "Pixelbuffer::unlock(): Pixelbuffer not locked."
    void unlock() override;
    Vec2<float> size() const override { return {float(width_), float(height_)}; }

    uint32_t buffer() const { return buffer_; }
    uint32_t byteSize() const { return size_; }
    bool isLocked() const { return locked_.load(std::memory_order_acquire); }
    // Whether mapping goes through the buffer's name (direct state access) rather than a bound target.
    bool mapsDirectly() const { return direct_; }

    // Buffers made after a call with false map through a bound target even where direct state
    // access exists, so both ways can be tested on one machine. On by default.
    static void allowDirectStateAccess(bool allowed);

private:
    uint32_t buffer_ = 0;
    uint32_t size_ = 0;
    int32_t width_;
    int32_t height_;
    int32_t stride_;
    PixelFormat format_;
    uint8_t* mapped_ = nullptr;
    std::atomic<bool> locked_{false};
    bool direct_ = false;
    GlOwner owner_;
};

} // namespace cvngx::OpenGL
