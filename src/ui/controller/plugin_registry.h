#pragma once

#include "gx/types/keys.h"
#include "gx/types/mouse_state.h"
#include "helper/plugin_broadcast.h"
#include "helper/view_base.h"
#include "imagesource/device_id.h"
#include "imagetypes/image_types.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace app {
class ILiveView;
namespace Plugin {
class PluginBase;
}
} // namespace app
namespace cvngx {
class Graphics;
}

// The plug-ins in the order they were added (overlay, measurement, video), and the one place
// that passes each application event on to them: every broadcast calls the plug-in operation of
// the same name on each plug-in in that order, so overlay scripts draw first and measurements on
// top of them.
//
// The list changes only on the GUI thread, before any device is open and after every device was
// closed, so no capture thread reads it while it changes and it takes no lock. A broadcast
// calls the plug-ins that were there when it started, each held by its own reference during its
// call. An exception of a plug-in leaves the broadcast; the plug-ins after it miss that event.
class PluginRegistry final : public app::IPluginBroadcast {
public:
    // The process's registry.
    static const std::shared_ptr<PluginRegistry>& instance();

    PluginRegistry() = default;
    PluginRegistry(const PluginRegistry&) = delete;
    PluginRegistry& operator=(const PluginRegistry&) = delete;

    void add(std::shared_ptr<app::Plugin::PluginBase> plugin);

    void updateUi();
    void initialize();
    // Shuts every plug-in down, then lets go of them; a second call finds none.
    void shutdown();
    void onMouseMove(app::IViewBase* view, cvngx::MouseState mouse);
    void onMouseReserved(app::IViewBase* view, cvngx::MouseState mouse);
    void onMouseRelease(app::IViewBase* view, cvngx::MouseState mouse);
    void onMousePress(app::IViewBase* view, cvngx::MouseState mouse);
    // Each plug-in gets its own copy of the device. A null view draws off screen.
    void onRender(app::ILiveView* view, cvn_imagesource::DeviceID device, cvngx::Graphics& graphics);
    void onViewTransform(const cvn_imagesource::DeviceID& device, float zoom, float angle, bool flipHorizontal,
                         bool flipVertical);
    void onKeyPress(app::IViewBase* view, cvngx::IKeys* keys);
    void onKeyDown(app::IViewBase* view, cvngx::IKeys* keys);
    void onKeyUp(app::IViewBase* view, cvngx::IKeys* keys);
    void onDeviceOpened(const cvn_imagesource::DeviceID& device);
    void onDeviceClosed(const cvn_imagesource::DeviceID& device) override;
    void onDeviceChanged(const cvn_imagesource::DeviceID& device);
    // On the capture threads, concurrently with the GUI thread's broadcasts.
    void onImage(const cvn_imagesource::DeviceID& device, const cvn_imagesource::image_descriptor& image);
    void onDeviceSelected(const cvn_imagesource::DeviceID& device);
    void onVideoFormatChanged(const cvn_imagesource::DeviceID& device);
    void onDeviceChanging();
    void onDeviceChangeFailed();

    // The device model's off-screen render: onRender with no live view.
    void onRender(const cvn_imagesource::DeviceID& device, cvngx::Graphics& graphics) override;

    // Runs every plug-in's own deferred calls and timeouts (the tick, GUI thread).
    void update();

private:
    template <typename Call>
    void broadcast(const Call& call);

    std::vector<std::shared_ptr<app::Plugin::PluginBase>> plugins_;
};
