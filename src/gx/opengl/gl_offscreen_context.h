#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;

namespace cvngx::OpenGL {

// An OpenGL context of Qt's default format on an off-screen surface, with a framebuffer object to
// draw into: what the command-line probe, the benchmarks and the tests draw with. It is made
// current on construction. Needs a QGuiApplication on a platform with OpenGL (xcb).
class OffscreenContext {
public:
    // Throws std::runtime_error "Cannot create an OpenGL context." or "Cannot create a
    // framebuffer object." when the platform refuses.
    OffscreenContext(int32_t width, int32_t height);
    // Whatever other context was current stays current.
    ~OffscreenContext();
    OffscreenContext(const OffscreenContext&) = delete;
    OffscreenContext& operator=(const OffscreenContext&) = delete;

    void makeCurrent();
    void doneCurrent();
    QOpenGLContext* context() const { return context_.get(); }
    // The framebuffer object's name (never 0).
    uint32_t framebuffer() const;
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // The framebuffer's bytes red, green, blue, alpha at (x, y), counted from the top-left.
    std::array<uint8_t, 4> pixel(int32_t x, int32_t y) const;
    // All rows, top row first, 4 bytes per pixel.
    std::vector<uint8_t> pixels() const;

private:
    int32_t width_;
    int32_t height_;
    std::unique_ptr<QOffscreenSurface> surface_;
    std::unique_ptr<QOpenGLContext> context_;
    std::unique_ptr<QOpenGLFramebufferObject> framebuffer_;
};

} // namespace cvngx::OpenGL
