#pragma once

#include "imagesource/video_format.h"
#include "plugins/overlay/api/app_interface.h"

#include <memory>

namespace app {
class LiveViewController;
class VideoDeviceController;
} // namespace app
namespace cvngx {
class graphics_context;
}

namespace ScriptImpl {

// The scripts' view of one device: its live-view controller, its device controller, its
// histogram and the live view's graphics context (mouse and keys). The controllers and the
// context are held by weak reference: a script that runs after the live view or the device
// went away (a reload on the watcher thread, say) gets the neutral answers, as it does before
// the first binding, and never reaches a destroyed object.
//
// No lock of its own: the device's script manager binds it under its mutex, which every script
// callback holds, so a binding never overlaps a read.
class ScriptAppInterface final : public LuaContext::IAppInterface {
public:
    ScriptAppInterface() = default;
    ~ScriptAppInterface() override;
    ScriptAppInterface(const ScriptAppInterface&) = delete;
    ScriptAppInterface& operator=(const ScriptAppInterface&) = delete;

    // Replaces the binding; the graphics context is the one of the controller's live view at
    // this moment. An empty controller binds nothing of the live view.
    void bind(const std::shared_ptr<app::LiveViewController>& liveView,
              const std::shared_ptr<app::VideoDeviceController>& device,
              std::shared_ptr<LuaContext::IHistogramAccess> histogram);

    std::shared_ptr<LuaContext::IHistogramAccess> histogram() const override;
    float liveViewZoomFactor() const override;
    int32_t liveViewAngle() const override;
    bool liveViewVFlip() const override;
    bool liveViewHFlip() const override;
    cvngx::Vec2f windowPointFromDataPoint(cvngx::Vec2f point) const override;
    cvngx::Vec2f dataPointFromWindowPoint(cvngx::Vec2f point) const override;
    cvngx::Vec2i mousePosition() const override;
    bool mouseDown(int32_t button) const override;
    bool keyDown(int32_t key) const override;
    cvngx::MouseState mouseState() const override;
    std::wstring deviceName() const override;
    std::wstring deviceSerial() const override;
    std::wstring deviceVideoformat() const override;
    cvngx::Vec2i deviceVideoformatSize() const override;

private:
    cvn_imagesource::video_format_info currentFormat() const;

    std::weak_ptr<app::LiveViewController> liveView_;
    std::weak_ptr<app::VideoDeviceController> device_;
    std::shared_ptr<LuaContext::IHistogramAccess> histogram_;
    std::weak_ptr<cvngx::graphics_context> graphicsContext_;
};

} // namespace ScriptImpl
