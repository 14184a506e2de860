/*
 * Binds a painter to a block of caller memory, or reports a paint device's size, and keeps the
 * input state that widget events feed in. Over memory, begin wraps the block in a QImage, starts
 * the session's painter on it and raises the generation, by which a driver sharing the session
 * notices the new block. end undoes this and may be called repeatedly. Over a device there is no
 * session, so begin refuses and end has nothing to stop.
 */
#include "gx/qt/qt_graphics_context.h"

#include "gx/qt/qt_pixel_format.h"

#include "helper/application_context.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPaintDevice>
#include <QtGui/QWheelEvent>

#include <stdexcept>

namespace app::QtView {

namespace {

bool inTable(int32_t code)
{
    return code >= 0 && code < cvngx::KeyStateSize;
}

int32_t scaled(int32_t logical, qreal ratio)
{
    // The product is truncated: 101 logical pixels at ratio 1.5 become 151.
    return application::high_dpi_scaling() ? int32_t(qreal(logical) * ratio) : logical;
}

} // namespace

QtGraphicsContext::QtGraphicsContext(QPaintDevice* device) : device_(device) {}

QtGraphicsContext::QtGraphicsContext(void* data, int32_t width, int32_t height, int32_t stride,
                                     cvngx::PixelFormat format, bool wordOrder)
    : session_(std::make_shared<PainterSession>())
{
    begin(data, width, height, stride, format, wordOrder);
}

QtGraphicsContext::~QtGraphicsContext()
{
    // The session is shared and may outlive this object, so its painter must be stopped before the
    // QImage it paints on is destroyed.
    end();
}

bool QtGraphicsContext::isKeyDown(cvngx::Keys key) const
{
    return held_[cvngx::keyStateIndex(key)] != 0;
}

int32_t QtGraphicsContext::keyPressCount(cvngx::Keys key) const
{
    return pressCounts_[cvngx::keyStateIndex(key)];
}

// Clears what has accumulated since the last reset; keys still held and the mouse buttons keep
// their state.
void QtGraphicsContext::resetKeyPresses()
{
    pressCounts_.fill(0);
    mouse_.wheel = 0;
}

int32_t QtGraphicsContext::width() const
{
    if (device_)
        return scaled(device_->width(), device_->devicePixelRatioF());
    return image_ ? image_->width() : 0;
}

int32_t QtGraphicsContext::height() const
{
    if (device_)
        return scaled(device_->height(), device_->devicePixelRatioF());
    return image_ ? image_->height() : 0;
}

bool QtGraphicsContext::begin(void* data, int32_t width, int32_t height, int32_t stride, cvngx::PixelFormat format,
                              bool wordOrder)
{
    if (!session_)
        return false;
    // The former block is released before the new one is checked, so after a throw or a false
    // return the surface paints on nothing.
    end();
    // Qt would paint 64-bit pixels as red first, but frames store blue first.
    if (format == cvngx::PixelFormat_RGB64)
        throw std::runtime_error("PixelFormatToQImageFormat: Pixelformat not supported.");
    const QImage::Format qtFormat = PixelFormatToQImageFormat(format, wordOrder);
    if (!data || width <= 0 || height <= 0 || stride < minimumStride(qtFormat, width))
        return false;

    auto image = std::make_unique<QImage>(static_cast<uchar*>(data), width, height, stride, qtFormat);
    // On failure the local image is dropped and the generation stays as it was, so drivers see no
    // new block.
    if (!session_->painter.begin(image.get()))
        return false;
    ++session_->generation;
    // Moving the pointer leaves the QImage at its address, which the painter holds.
    image_ = std::move(image);
    return true;
}

void QtGraphicsContext::end()
{
    // The painter must end before its image is destroyed.
    if (session_ && session_->painter.isActive())
        session_->painter.end();
    image_.reset();
}

void QtGraphicsContext::keyDown(cvngx::Keys key)
{
    if (inTable(key))
        held_[key] = 1;
}

void QtGraphicsContext::keyUp(cvngx::Keys key)
{
    if (inTable(key)) {
        held_[key] = 0;
        // A press is counted on release, so a key still held has not yet added to its count.
        ++pressCounts_[key];
    }
}

void QtGraphicsContext::setMousePosition(int32_t x, int32_t y)
{
    mouse_.x = x;
    mouse_.y = y;
}

void QtGraphicsContext::recordButton(const QMouseEvent& event, int32_t state)
{
    switch (event.button()) {
    case Qt::LeftButton:
        mouse_.left = state;
        break;
    case Qt::MiddleButton:
        mouse_.middle = state;
        break;
    default:
        mouse_.right = state;
        break;
    }
}

void QtGraphicsContext::recordMousePress(const QMouseEvent& event)
{
    recordButton(event, cvngx::ButtonPressed);
}

void QtGraphicsContext::recordMouseRelease(const QMouseEvent& event)
{
    recordButton(event, cvngx::ButtonReleased);
}

void QtGraphicsContext::recordWheel(const QWheelEvent& event)
{
    // Each event replaces the last value instead of adding to it; resetKeyPresses sets it back to
    // 0.
    mouse_.wheel = float(event.angleDelta().y());
}

void QtGraphicsContext::resize(int32_t width, int32_t height)
{
    notifyResize(width, height);
}

} // namespace app::QtView
