#include "liveview/qt_live_view.h"

#include "gx/controls/gui_context.h"
#include "gx/graphics.h"
#include "gx/opengl/gl_graphics.h"
#include "gx/qt/qt_graphics_context.h"
#include "helper/application_context.h"
#include "helper/guarded.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QOpenGLContext>
#include <QtGui/QResizeEvent>
#include <QtGui/QWheelEvent>

#include <spdlog/spdlog.h>

#include <cmath>
#include <exception>
#include <utility>

namespace app {

namespace {

constexpr uint32_t BorderColour = 0xFF3F3F46;
constexpr uint32_t SelectedBorderColour = 0xFF007ACC;

// Qt must never see an exception from an override.
using helper::guarded;

cvngx::Vec2f scaled(const QPointF& position, float ratio)
{
    return {float(position.x()) * ratio, float(position.y()) * ratio};
}

} // namespace

QtLiveView::QtLiveView(QWidget* parent) : QOpenGLWidget(parent, Qt::WindowFlags())
{
    // Two blanks before the colour, as the main window's style sheets have it.
    setStyleSheet("QOpenGLWidget {border: 1px solid  #3f3f46;}");
    graphicsContext_ = std::make_shared<QtView::QtGraphicsContext>(this);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_MouseTracking, true);
    setUpdateBehavior(QOpenGLWidget::NoPartialUpdate);
    setFocusPolicy(Qt::ClickFocus);
}

QtLiveView::~QtLiveView()
{
    // The widget's context ends after this destructor; its signal must not reach a view that
    // is half gone, and the drawing objects go now, while it can still be made current.
    QObject::disconnect(contextEnding_);
    guarded("QtLiveView::~QtLiveView", [this] {
        makeCurrent();
        {
            std::lock_guard lock(viewMutex_);
            releaseDrawingObjects();
        }
        doneCurrent();
    });
}

std::shared_ptr<cvngx::graphics_context> QtLiveView::graphicsContext()
{
    return graphicsContext_;
}

void QtLiveView::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    requestPaint();
}

void QtLiveView::initializeGL()
{
    guarded("QtLiveView::initializeGL", [this] {
        // Normally the previous context's end has released them already.
        if (driver_ || graphics_ || guiContext_)
            releaseDrawingObjects();
        QObject::disconnect(contextEnding_);
        if (QOpenGLContext* glContext = context())
            contextEnding_ = QObject::connect(glContext, &QOpenGLContext::aboutToBeDestroyed, this,
                                              [this] { onContextEnding(); }, Qt::DirectConnection);
        driver_ = std::make_shared<cvngx::OpenGL::glGraphics>();
        graphics_ = std::make_shared<cvngx::Graphics>(driver_, graphicsContext_);
        guiContext_ = std::make_unique<cvngx::GuiContext>(*graphics_);
        ++generation_;
        initialised_ = true;
        requestPaint();
    });
    if (!initialised_) {
        // A half-made set is of no use; drop it with the context current.
        guarded("QtLiveView::initializeGL", [this] {
            guiContext_.reset();
            graphics_.reset();
            driver_.reset();
        });
    }
}

void QtLiveView::resizeGL(int width, int height)
{
    guarded("QtLiveView::resizeGL", [this, width, height] {
        float ratio = 1.0f;
        if (application::high_dpi_scaling())
            ratio = float(devicePixelRatioF());
        devicePixelRatio_ = ratio;
        physicalSize_ = {float(width) * ratio, float(height) * ratio};
        graphicsContext_->resize(int32_t(physicalSize_.x), int32_t(physicalSize_.y));
        requestPaint();
    });
}

void QtLiveView::resizeEvent(QResizeEvent* event)
{
    QOpenGLWidget::resizeEvent(event);
    guarded("QtLiveView::resizeEvent", [this, event] {
        ILiveView::resize.raise(this, event->size().width(), event->size().height());
    });
}

void QtLiveView::paintGL()
{
    guarded("QtLiveView::paintGL", [this] {
        std::lock_guard lock(viewMutex_);
        // Taken before anything is drawn: what changes from here on asks for the next paint.
        takePaintRequest();
        if (!initialised_)
            return;
        // Qt has made the widget's context current for the paint and keeps it so afterwards.
        drawFrame();
        pollKeys();
        graphicsContext_->resetKeyPresses();
    });
}

void QtLiveView::drawFrame()
{
    cvngx::Graphics& g = *graphics_;
    const int32_t w = int32_t(physicalSize_.x);
    const int32_t h = int32_t(physicalSize_.y);
    const size_t depth = g.matrixStackSize();
    guarded("QtLiveView::paintGL", [&] {
        // The widget's framebuffer changes with its size; the driver also re-sends the state
        // that Qt may have changed between paints.
        driver_->beginPaint(defaultFramebufferObject());
        g.setViewport(0, 0, w, h);
        g.setClip(0, 0, w, h);
        g.clear(37, 37, 38);
        g.setBlendMode(cvngx::BlendMode_None);
        g.setColor(uint32_t(0xFFFFFFFF));
        g.pushMatrix();
        draw.raise(this, g);
    });
    // A listener that threw may have left matrices pushed: the border and the next paint start
    // from the matrix this paint started with.
    while (g.matrixStackSize() > depth)
        g.popMatrix();
    guarded("QtLiveView::paintGL", [&] {
        drawBorder(w, h);
        g.flush();
        driver_->endPaint();
    });
}

void QtLiveView::drawBorder(int32_t w, int32_t h)
{
    cvngx::Graphics& g = *graphics_;
    const int32_t b = int32_t(std::ceil(devicePixelRatio_)) + (selected_ ? 1 : 0);
    g.setBlendMode(cvngx::BlendMode_None);
    g.setColor(selected_ ? SelectedBorderColour : BorderColour);
    g.fillRect(0, 0, w, b);
    g.fillRect(0, h - b, w, b);
    g.fillRect(w - b, 0, b, h);
    g.fillRect(0, 0, b, h);
}

void QtLiveView::pollKeys()
{
    cvngx::IKeys* const keys = graphicsContext_.get();
    for (int32_t k = 0; k < cvngx::KeyStateSize; ++k) {
        const auto key = cvngx::Keys(k);
        const bool down = keys->isKeyDown(key);
        if (down && !keyState_[size_t(k)])
            guarded("QtLiveView::paintGL", [&] { key_down.raise(this, keys); });
        else if (!down && keyState_[size_t(k)])
            guarded("QtLiveView::paintGL", [&] { key_up.raise(this, keys); });
        keyState_[size_t(k)] = down;
        const int32_t presses = keys->keyPressCount(key);
        for (int32_t i = 0; i < presses; ++i)
            guarded("QtLiveView::paintGL", [&] { key_pressed.raise(this, keys); });
    }
}

void QtLiveView::updateMouseState(const QMouseEvent& event)
{
    // A double click is the second press of the button: it reports the button held.
    const int32_t value =
        event.type() == QEvent::MouseButtonPress || event.type() == QEvent::MouseButtonDblClick ? 0 : 1;
    switch (event.button()) {
    case Qt::LeftButton:
        mouseState_.left = value;
        break;
    case Qt::RightButton:
        mouseState_.right = value;
        break;
    case Qt::MiddleButton:
        mouseState_.middle = value;
        break;
    default:
        break;
    }
    const cvngx::Vec2f position = scaled(event.localPos(), devicePixelRatio_);
    mouseState_.x = int32_t(position.x);
    mouseState_.y = int32_t(position.y);
}

void QtLiveView::mousePressEvent(QMouseEvent* event)
{
    guarded("QtLiveView::mousePressEvent", [this, event] {
        if (selectCallback)
            selectCallback(this);
        graphicsContext_->recordMousePress(*event);
        dragging_ = event->button() == Qt::RightButton;
        dragPosition_ = scaled(event->localPos(), devicePixelRatio_);
        updateMouseState(*event);
        mouse_press.raise(this, mouseState_);
    });
    event->accept();
}

void QtLiveView::mouseReleaseEvent(QMouseEvent* event)
{
    guarded("QtLiveView::mouseReleaseEvent", [this, event] {
        graphicsContext_->recordMouseRelease(*event);
        dragging_ = false;
        updateMouseState(*event);
        mouse_release.raise(this, mouseState_);
    });
    event->accept();
}

void QtLiveView::mouseMoveEvent(QMouseEvent* event)
{
    guarded("QtLiveView::mouseMoveEvent", [this, event] {
        mousePosition_ = scaled(event->localPos(), devicePixelRatio_);
        updateMouseState(*event);
        graphicsContext_->setMousePosition(int32_t(mousePosition_.x), int32_t(mousePosition_.y));
        if (dragging_) {
            if (dragPosition_.x == 0.0f && dragPosition_.y == 0.0f) {
                dragPosition_ = mousePosition_;
            } else {
                const cvngx::Vec2f step{mousePosition_.x - dragPosition_.x, mousePosition_.y - dragPosition_.y};
                dragPosition_ = mousePosition_;
                drag.raise(this, step);
            }
        }
        mouse_move.raise(this, mouseState_);
    });
    event->accept();
}

void QtLiveView::wheelEvent(QWheelEvent* event)
{
    guarded("QtLiveView::wheelEvent", [this, event] {
        graphicsContext_->recordWheel(*event);
        // A purely sideways scroll (delta 0) counts as up.
        if (event->angleDelta().y() >= 0)
            wheel_up.raise(this, mousePosition_);
        else
            wheel_down.raise(this, mousePosition_);
    });
    event->accept();
}

void QtLiveView::releaseDrawingObjects()
{
    const bool hadObjects = driver_ || graphics_ || guiContext_;
    initialised_ = false;
    if (hadObjects)
        guarded("QtLiveView: drawing_released", [this] { drawing_released.raise(this); });
    // The GUI context holds a picture and refers to the Graphics; the Graphics holds fonts of
    // the driver.
    guiContext_.reset();
    graphics_.reset();
    driver_.reset();
}

void QtLiveView::onContextEnding()
{
    guarded("QtLiveView: OpenGL context ending", [this] {
        makeCurrent();
        {
            std::lock_guard lock(viewMutex_);
            releaseDrawingObjects();
        }
        doneCurrent();
    });
}

} // namespace app
