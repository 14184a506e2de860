#pragma once

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <array>
#include <cstdint>
#include <memory>

#include "gx/graphics_context.h"

class QPaintDevice;
class QMouseEvent;
class QWheelEvent;

namespace app::QtView {

// The painter of a memory surface. Each surface owns one, so surfaces on different threads
// never share a painter. The generation changes whenever the painter starts on a new block,
// which resets its state; a driver over it then applies its own state again.
struct PainterSession {
    QPainter painter;
    uint64_t generation = 0;
};

// The system's drawing surface: over a paint device (a widget, which only gives its size) or
// over a block of caller memory, which it paints with a painter of its own. It records the
// keyboard and the mouse for interactive surfaces.
class QtGraphicsContext : public cvngx::graphics_context {
public:
    explicit QtGraphicsContext(QPaintDevice* device);
    // Starts painting on the block at once (see begin); a refusal to start is not reported.
    QtGraphicsContext(void* data, int32_t width, int32_t height, int32_t stride, cvngx::PixelFormat format,
                      bool wordOrder);
    ~QtGraphicsContext() override;
    QtGraphicsContext(const QtGraphicsContext&) = delete;
    QtGraphicsContext& operator=(const QtGraphicsContext&) = delete;

    bool isKeyDown(cvngx::Keys key) const override;
    int32_t keyPressCount(cvngx::Keys key) const override;
    void resetKeyPresses() override;
    bool isValid() const override { return true; }
    cvngx::MouseState mouseState() const override { return mouse_; }
    // Over a device: its size, times its pixel ratio when high-DPI scaling is on. Over memory:
    // the block's size while painting, otherwise 0.
    int32_t width() const override;
    int32_t height() const override;
    // Memory surfaces only. The Qt image over the block uses the caller's stride. Throws
    // std::runtime_error "PixelFormatToQImageFormat: Pixelformat not supported." for a format
    // the painter cannot draw on (including 64-bit RGB); returns false when the block is empty,
    // its stride is shorter than a row, or the painter does not start.
    bool begin(void* data, int32_t width, int32_t height, int32_t stride, cvngx::PixelFormat format,
               bool wordOrder) override;
    void end() override;
    // Codes outside 0..511 are ignored.
    void keyDown(cvngx::Keys key) override;
    void keyUp(cvngx::Keys key) override;

    // Input recorders, fed by the live view's widget events.
    void setMousePosition(int32_t x, int32_t y);
    // The left and middle buttons set their own field; every other button sets right.
    void recordMousePress(const QMouseEvent& event);
    void recordMouseRelease(const QMouseEvent& event);
    void recordWheel(const QWheelEvent& event);
    // Calls the resize handler, when one is installed.
    void resize(int32_t width, int32_t height);

    // The painter of a memory surface (nullptr over a device).
    const std::shared_ptr<PainterSession>& painterSession() const { return session_; }
    bool isPainting() const { return image_ != nullptr; }

private:
    void recordButton(const QMouseEvent& event, int32_t state);

    std::array<uint8_t, cvngx::KeyStateSize> held_{};
    std::array<int32_t, cvngx::KeyStateSize> pressCounts_{};
    cvngx::MouseState mouse_;
    QPaintDevice* device_ = nullptr;
    std::unique_ptr<QImage> image_; // over the caller's block while painting
    std::shared_ptr<PainterSession> session_;
};

} // namespace app::QtView
