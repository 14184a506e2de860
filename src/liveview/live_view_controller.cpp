#include "liveview/live_view_controller.h"

#include "gx/controls/label.h"
#include "gx/controls/style.h"
#include "gx/pixmap.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace app {

namespace {

int64_t steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The pixel of an axis of `extent` (at least 1) pixels at a position, truncated towards zero and
// kept inside the axis. A position that is not a number counts as the lower edge, so the
// conversion to int never meets a value it cannot hold.
int pixelIndex(float position, int extent)
{
    if (!(position >= 0.0f))
        return 0;
    if (position >= float(extent - 1))
        return extent - 1;
    return int(position);
}

} // namespace

LiveViewController::LiveViewController(std::shared_ptr<ILiveView> view)
    : LiveViewController(std::move(view), &steadyNanoseconds)
{
}

LiveViewController::LiveViewController(std::shared_ptr<ILiveView> view, Clock clock)
    : clock_(std::move(clock)), liveView_(std::move(view))
{
    if (!liveView_)
        throw std::invalid_argument("LiveViewController: no live view.");
    if (!clock_)
        clock_ = &steadyNanoseconds;
    const cvngx::Vec2f size = liveView_->physicalSize();
    zoomAnchor_ = {size.x / 2.0f, size.y / 2.0f};
    subscribe();
}

LiveViewController::~LiveViewController()
{
    // The view may outlive the controller (it is shared); its listeners then find no
    // controller instead of a dangling one.
    *self_ = nullptr;
    if (bufferPool_) {
        bufferPool_->release();
        bufferPool_.reset();
    }
    // The images and labels go before the view: they belong to its drawing objects, which may
    // go with it.
    releaseImages();
    zoomLabel_.reset();
    messageLabel_.reset();
    liveView_.reset();
}

void LiveViewController::requestPaint()
{
    if (liveView_)
        liveView_->requestPaint();
}

void LiveViewController::subscribe()
{
    self_ = std::make_shared<LiveViewController*>(this);
    const std::shared_ptr<LiveViewController*> self = self_;
    ILiveView& view = *liveView_;
    view.resize += [self](IViewBase*, int width, int height) {
        if (*self)
            (*self)->onResize(width, height);
    };
    view.wheel_up += [self](IViewBase*, cvngx::Vec2f position) {
        if (*self)
            (*self)->onWheelUp(position);
    };
    view.wheel_down += [self](IViewBase*, cvngx::Vec2f position) {
        if (*self)
            (*self)->onWheelDown(position);
    };
    view.drag += [self](IViewBase*, cvngx::Vec2f delta) {
        if (*self)
            (*self)->onDrag(delta);
    };
    view.draw += [self](IViewBase*, cvngx::Graphics& graphics) {
        if (*self)
            (*self)->onDraw(graphics);
    };
    view.mouse_move += [self](IViewBase*, cvngx::MouseState state) {
        if (*self)
            (*self)->onMouseMoveEvent(state);
    };
    view.drawing_released += [self](IViewBase*) {
        if (*self)
            (*self)->releaseDrawingObjects();
    };
}

cvngx::Vec2f LiveViewController::viewSize() const
{
    return liveView_ ? liveView_->physicalSize() : cvngx::Vec2f{};
}

cvngx::Vec2f LiveViewController::imageSize() const
{
    if (rotation_ == 90.0f || rotation_ == 270.0f)
        return {frameSize_.y, frameSize_.x};
    return frameSize_;
}

void LiveViewController::setImageSize(int width, int height)
{
    frameSize_ = {float(width), float(height)};
    requestPaint();
}

// --- Zoom ---

void LiveViewController::setZoom(float zoom)
{
    targetZoom_ = zoom;
    currentZoom_ = zoom;
    clampPan();
    requestPaint();
    notifyViewChanged();
}

void LiveViewController::setZoomTarget(float zoom)
{
    targetZoom_ = zoom;
    // Above 1 the label stays fully visible (its drawing limits the opacity to 1): 0.5 s shown,
    // then a second of fading.
    if (zoomLabel_)
        zoomLabel_->style()->opacity = 1.5f;
    requestPaint();
}

void LiveViewController::setZoomAnimated(float zoom, cvngx::Vec2f anchor)
{
    const cvngx::Vec2f p = viewToImage(anchor);
    const cvngx::Vec2f view = viewSize();
    const cvngx::Vec2f shown = imageSize();
    currentZoom_ = zoom;
    pan_ = {anchor.x - view.x / 2.0f - (p.x - shown.x / 2.0f) * zoom,
            anchor.y - view.y / 2.0f - (p.y - shown.y / 2.0f) * zoom};
    clampPan();
}

float LiveViewController::nextZoomStep(float factor) const
{
    // The start is rounded to four decimals, so a target that came out of float arithmetic as
    // 0.30000001 still counts as 0.3.
    const float z0 = std::round(targetZoom_ * 10000.0f) / 10000.0f;
    const float z1 = z0 * factor;
    float result = z1;
    for (float step = MinZoom; step < MaxZoom; step = step < 1.0f ? step * 2.0f : step + 1.0f) {
        if ((z0 < step && step < z1) || (z1 < step && step < z0)) {
            result = step;
            break;
        }
    }
    return std::clamp(result, MinZoom, MaxZoom);
}

float LiveViewController::zoomIn()
{
    const cvngx::Vec2f view = viewSize();
    zoomAnchor_ = {view.x / 2.0f, view.y / 2.0f};
    setZoomTarget(nextZoomStep(ZoomInFactor));
    return targetZoom_;
}

float LiveViewController::zoomOut()
{
    const cvngx::Vec2f view = viewSize();
    zoomAnchor_ = {view.x / 2.0f, view.y / 2.0f};
    setZoomTarget(nextZoomStep(ZoomOutFactor));
    return targetZoom_;
}

// --- Rotation and flips ---

float LiveViewController::rotateLeft()
{
    rotation_ -= 90.0f;
    if (rotation_ < 0.0f)
        rotation_ = 270.0f;
    requestPaint();
    notifyViewChanged();
    return rotation_;
}

float LiveViewController::rotateRight()
{
    rotation_ += 90.0f;
    if (rotation_ >= 360.0f)
        rotation_ = 0.0f;
    requestPaint();
    notifyViewChanged();
    return rotation_;
}

void LiveViewController::setRotation(float degrees)
{
    rotation_ = std::fmod(degrees + 360.0f, 360.0f);
    requestPaint();
    notifyViewChanged();
}

bool LiveViewController::toggleHorizontalFlip()
{
    horizontalFlip_ = !horizontalFlip_;
    requestPaint();
    notifyViewChanged();
    return horizontalFlip_;
}

bool LiveViewController::toggleVerticalFlip()
{
    verticalFlip_ = !verticalFlip_;
    requestPaint();
    notifyViewChanged();
    return verticalFlip_;
}

void LiveViewController::clampPan()
{
    const cvngx::Vec2f view = viewSize();
    const cvngx::Vec2f shown = imageSize();
    const auto clampAxis = [this](float panned, float viewExtent, float imageExtent) {
        const float zoomed = imageExtent * currentZoom_;
        if (viewExtent >= zoomed)
            return 0.0f;
        const float limit = (zoomed - viewExtent) / 2.0f;
        return std::clamp(panned, -limit, limit);
    };
    pan_ = {clampAxis(pan_.x, view.x, shown.x), clampAxis(pan_.y, view.y, shown.y)};
}

void LiveViewController::notifyViewChanged()
{
    if (viewChangedCallback)
        viewChangedCallback(this, targetZoom_, rotation_, horizontalFlip_, verticalFlip_);
}

// --- Transforms ---

cvngx::Vec2f LiveViewController::viewToImage(cvngx::Vec2f point) const
{
    const cvngx::Vec2f view = viewSize();
    const cvngx::Vec2f shown = imageSize();
    return {(point.x - view.x / 2.0f - pan_.x) / currentZoom_ + shown.x / 2.0f,
            (point.y - view.y / 2.0f - pan_.y) / currentZoom_ + shown.y / 2.0f};
}

cvngx::Vec2f LiveViewController::imageToView(cvngx::Vec2f point) const
{
    const cvngx::Vec2f view = viewSize();
    const cvngx::Vec2f shown = imageSize();
    return {(point.x - shown.x / 2.0f) * currentZoom_ + view.x / 2.0f + pan_.x,
            (point.y - shown.y / 2.0f) * currentZoom_ + view.y / 2.0f + pan_.y};
}

// --- Event handlers ---

void LiveViewController::onResize(int, int)
{
    clampPan();
    requestPaint();
}

void LiveViewController::onWheelUp(cvngx::Vec2f position)
{
    zoomAnchor_ = position;
    setZoomTarget(nextZoomStep(ZoomInFactor));
    notifyViewChanged();
}

void LiveViewController::onWheelDown(cvngx::Vec2f position)
{
    zoomAnchor_ = position;
    setZoomTarget(nextZoomStep(ZoomOutFactor));
    notifyViewChanged();
}

void LiveViewController::onDrag(cvngx::Vec2f delta)
{
    pan_ = pan_ + delta;
    clampPan();
    requestPaint();
    notifyViewChanged();
}

void LiveViewController::onDraw(cvngx::Graphics& graphics)
{
    renderImage(graphics);
    renderOverlay(graphics);
}

void LiveViewController::onMouseMoveEvent(cvngx::MouseState state)
{
    onMouseMove(state.x, state.y);
}

void LiveViewController::onMouseMove(int x, int y)
{
    const int frameWidth = int(frameSize_.x);
    const int frameHeight = int(frameSize_.y);
    // Before the first frame there is no pixel under the mouse to report.
    if (frameWidth > 0 && frameHeight > 0 && pixelPositionCallback) {
        const cvngx::Vec2f p = viewToImage({float(x), float(y)});
        const cvngx::Vec2f shown = imageSize();
        const int px = pixelIndex(p.x, int(shown.x));
        const int py = pixelIndex(p.y, int(shown.y));
        // The drawing mirrors the frame first and then turns it clockwise: at 90 degrees the
        // mirrored frame pixel (u, v) is shown at (Ih - 1 - v, u), at 270 at (v, Iw - 1 - u).
        int ox = px;
        int oy = py;
        if (rotation_ == 90.0f) {
            ox = py;
            oy = frameHeight - 1 - px;
        } else if (rotation_ == 180.0f) {
            ox = frameWidth - 1 - px;
            oy = frameHeight - 1 - py;
        } else if (rotation_ == 270.0f) {
            ox = frameWidth - 1 - py;
            oy = px;
        }
        if (verticalFlip_)
            oy = frameHeight - 1 - oy;
        if (horizontalFlip_)
            ox = frameWidth - 1 - ox;
        pixelPositionCallback(this, {float(ox), float(oy)});
    }
    notifyViewChanged();
}

} // namespace app
