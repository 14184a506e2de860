/*
 * Answers the scripts' questions by forwarding each to the object bound last. Except for the
 * histogram, which is held by a strong reference, a read locks its weak reference once, uses the
 * resulting shared pointer until it returns, and falls back when that is empty: to the shared
 * unbound interface, or for the video format to a default one. The graphics context is looked up
 * in bind alone, so a live view that is replaced later needs another bind before its mouse and
 * keys are seen.
 */
#include "plugins/overlay/api/script_app_interface.h"

#include "gx/graphics_context.h"
#include "liveview/live_view.h"
#include "liveview/live_view_controller.h"
#include "helper/utf8.h"
#include "model/video_device_controller.h"

namespace ScriptImpl {

namespace {

const LuaContext::IAppInterface& unbound()
{
    return LuaContext::unboundAppInterface();
}

} // namespace

ScriptAppInterface::~ScriptAppInterface() = default;

void ScriptAppInterface::bind(const std::shared_ptr<app::LiveViewController>& liveView,
                              const std::shared_ptr<app::VideoDeviceController>& device,
                              std::shared_ptr<LuaContext::IHistogramAccess> histogram)
{
    liveView_ = liveView;
    device_ = device;
    histogram_ = std::move(histogram);
    // Dropped before the lookup: with a null controller, or one that has no view at this moment,
    // mouse and keys turn neutral instead of still coming from the previous view.
    graphicsContext_.reset();
    if (liveView) {
        if (const auto view = liveView->getLiveView())
            graphicsContext_ = view->graphicsContext();
    }
}

std::shared_ptr<LuaContext::IHistogramAccess> ScriptAppInterface::histogram() const
{
    return histogram_;
}

float ScriptAppInterface::liveViewZoomFactor() const
{
    const auto controller = liveView_.lock();
    return controller ? controller->zoom() : unbound().liveViewZoomFactor();
}

int32_t ScriptAppInterface::liveViewAngle() const
{
    const auto controller = liveView_.lock();
    return controller ? static_cast<int32_t>(controller->rotation()) : unbound().liveViewAngle();
}

bool ScriptAppInterface::liveViewVFlip() const
{
    const auto controller = liveView_.lock();
    return controller ? controller->isVerticalFlip() : unbound().liveViewVFlip();
}

bool ScriptAppInterface::liveViewHFlip() const
{
    const auto controller = liveView_.lock();
    return controller ? controller->isHorizontalFlip() : unbound().liveViewHFlip();
}

// A data point is a point of the image here and a window point one of the view;
// dataPointFromWindowPoint maps the other way.
cvngx::Vec2f ScriptAppInterface::windowPointFromDataPoint(cvngx::Vec2f point) const
{
    const auto controller = liveView_.lock();
    return controller ? controller->imageToView(point) : unbound().windowPointFromDataPoint(point);
}

cvngx::Vec2f ScriptAppInterface::dataPointFromWindowPoint(cvngx::Vec2f point) const
{
    const auto controller = liveView_.lock();
    return controller ? controller->viewToImage(point) : unbound().dataPointFromWindowPoint(point);
}

cvngx::Vec2i ScriptAppInterface::mousePosition() const
{
    // One mouseState call supplies both coordinates, so x and y belong to the same reading.
    const cvngx::MouseState mouse = mouseState();
    return {mouse.x, mouse.y};
}

// Buttons count from 1 here: 2 asks for the middle one, while 0 or 4 gives false. The script
// function mouseDown does not come through this method; it reads mouseState itself, and there 0
// means left.
bool ScriptAppInterface::mouseDown(int32_t button) const
{
    const cvngx::MouseState mouse = mouseState();
    switch (button) {
    case 1:
        return mouse.left == cvngx::ButtonPressed;
    case 2:
        return mouse.middle == cvngx::ButtonPressed;
    case 3:
        return mouse.right == cvngx::ButtonPressed;
    default:
        return false;
    }
}

bool ScriptAppInterface::keyDown(int32_t key) const
{
    // The shared reference keeps the context alive for the call, even while the live view is
    // being destroyed on another thread.
    const auto context = graphicsContext_.lock();
    return context ? context->isKeyDown(static_cast<cvngx::Keys>(key)) : unbound().keyDown(key);
}

cvngx::MouseState ScriptAppInterface::mouseState() const
{
    const auto context = graphicsContext_.lock();
    return context ? context->mouseState() : unbound().mouseState();
}

std::wstring ScriptAppInterface::deviceName() const
{
    const auto device = device_.lock();
    return device ? device->name : unbound().deviceName();
}

std::wstring ScriptAppInterface::deviceSerial() const
{
    const auto device = device_.lock();
    if (!device)
        return unbound().deviceSerial();
    // A present device without a serial number answers 0 as text, so the result is empty only if
    // the unbound answer is.
    return device->serial.empty() ? L"0" : device->serial;
}

// Gives a default format without a device as well as after a standard exception, so the name and
// size methods need no check of their own.
cvn_imagesource::video_format_info ScriptAppInterface::currentFormat() const
{
    const auto device = device_.lock();
    if (!device)
        return {};
    // A device that is closed, or lost while still open, has no current format.
    try {
        return device->get_videoformat();
    } catch (const std::exception&) {
        return {};
    }
}

std::wstring ScriptAppInterface::deviceVideoformat() const
{
    return helper::utf8_to_wide(currentFormat().name);
}

cvngx::Vec2i ScriptAppInterface::deviceVideoformatSize() const
{
    const auto format = currentFormat();
    return {format.width, format.height};
}

} // namespace ScriptImpl
