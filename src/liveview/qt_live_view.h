#pragma once

#include "gx/types/keys.h"
#include "gx/types/mouse_state.h"
#include "gx/types/vec2.h"
#include "liveview/live_view.h"

#include <QtCore/QMetaObject>
#include <QtWidgets/QOpenGLWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QMouseEvent;
class QResizeEvent;
class QWheelEvent;

namespace cvngx {
class GuiContext;
class Graphics;
namespace OpenGL {
class glGraphics;
}
} // namespace cvngx

namespace app {

namespace QtView {
class QtGraphicsContext;
}

// The live view on screen: an OpenGL widget that owns the OpenGL driver, the Graphics over it,
// its graphics context (keyboard, mouse, size) and its GUI context. Each paint clears the
// surface, raises draw (the live-view controller draws the frame, the overlays and its labels),
// draws the border, and turns the keyboard state recorded since the last paint into key events.
//
// It paints when Qt asks: the main window's tick asks only for views with a paint request
// (ILiveView::requestPaint), and a paint takes the request first. A paint redraws everything
// (the widget does not keep its framebuffer).
//
// GUI thread only. Nothing thrown by a listener or by the drawing leaves a Qt override: it is
// logged with the override's name, and the next paint starts clean. Everything made in the
// widget's OpenGL context is freed with that context current: when Qt ends the context (the
// widget moved to another window) or the view is destroyed, drawing_released is raised first.
class QtLiveView : public QOpenGLWidget, public ILiveView {
public:
    using SelectCallback = std::function<void(QtLiveView*)>;

    explicit QtLiveView(QWidget* parent = nullptr);
    ~QtLiveView() override;
    QtLiveView(const QtLiveView&) = delete;
    QtLiveView& operator=(const QtLiveView&) = delete;

    // resize names the widget's operation here; the event is ILiveView::resize.
    using QOpenGLWidget::resize;

    cvngx::Vec2f physicalSize() const override { return physicalSize_; }
    // The next paint shows the new border.
    void setSelected(bool selected) override;
    cvngx::GuiContext* guiContext() override { return guiContext_.get(); }
    cvngx::Graphics* graphics() override { return graphics_.get(); }
    float devicePixelRatio() const override { return devicePixelRatio_; }
    std::shared_ptr<cvngx::graphics_context> graphicsContext() override;
    uint64_t drawingGeneration() const override { return generation_; }

    bool isSelected() const { return selected_; }
    bool isInitialised() const { return initialised_; }

    // Called first by every mouse press; the main window makes the view the current one.
    SelectCallback selectCallback;

protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeGL(int width, int height) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Steps of a paint with the view mutex held and the context current.
    void drawFrame();
    void drawBorder(int32_t width, int32_t height);
    void pollKeys();
    void updateMouseState(const QMouseEvent& event);
    // Raises drawing_released and drops the GUI context, the Graphics and the driver, in this
    // order; with the view mutex held and the widget's context current.
    void releaseDrawingObjects();
    void onContextEnding();

    std::unique_ptr<cvngx::GuiContext> guiContext_;
    std::array<bool, cvngx::KeyStateSize> keyState_{};
    std::shared_ptr<QtView::QtGraphicsContext> graphicsContext_;
    std::shared_ptr<cvngx::OpenGL::glGraphics> driver_;
    std::shared_ptr<cvngx::Graphics> graphics_;
    std::mutex viewMutex_;
    bool dragging_ = false;
    bool selected_ = false;
    bool initialised_ = false;
    float devicePixelRatio_ = 1.0f;
    cvngx::Vec2f physicalSize_;
    cvngx::Vec2f dragPosition_;
    cvngx::Vec2f mousePosition_;
    cvngx::MouseState mouseState_;
    uint64_t generation_ = 0;
    QMetaObject::Connection contextEnding_;
};

} // namespace app
