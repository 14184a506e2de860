#pragma once

#include "gx/types/keys.h"
#include "gx/types/mouse_state.h"
#include "helper/timeout_controller.h"
#include "helper/view_base.h"
#include "imagesource/device_id.h"
#include "imagetypes/image_types.h"

#include <map>
#include <memory>
#include <mutex>

namespace app {
class ILiveView;
}
namespace cvngx {
class Graphics;
}

namespace app::Plugin {

class IWorkspace;
class PluginContext;

// The base of the measurement, overlay and video plug-ins. The registry calls one of these
// operations on every plug-in for each application event; every operation but initialize and
// shutdown does nothing unless a plug-in overrides it. The timeout list is the plug-in's own,
// run by the registry on every tick.
//
// onImage comes on the capture threads while the others come on the GUI thread: a plug-in
// guards its own state.
class PluginBase : public TimeoutController {
public:
    explicit PluginBase(PluginContext* context_);
    virtual ~PluginBase();
    PluginBase(const PluginBase&) = delete;
    PluginBase& operator=(const PluginBase&) = delete;

    // After the main controller refreshed its own ribbon items.
    virtual void updateUi() {}
    // Once, after every plug-in was registered: the plug-in adds its ribbon items.
    virtual void initialize() = 0;
    // When the main window closes, after every device was closed.
    virtual void shutdown() = 0;

    // Mouse input on a live view, in the view's device pixels. onMouseReserved is raised by
    // nothing.
    virtual void onMouseMove(IViewBase* /*view*/, cvngx::MouseState /*mouse*/) {}
    virtual void onMouseReserved(IViewBase* /*view*/, cvngx::MouseState /*mouse*/) {}
    virtual void onMouseRelease(IViewBase* /*view*/, cvngx::MouseState /*mouse*/) {}
    virtual void onMousePress(IViewBase* /*view*/, cvngx::MouseState /*mouse*/) {}

    // Draws the plug-in's overlay of the device: on the live view being painted, or, with a
    // null view, into an off-screen target (a saved image or a recorded frame) in image
    // coordinates. The device is the plug-in's own copy.
    virtual void onRender(ILiveView* /*view*/, cvn_imagesource::DeviceID /*device*/, cvngx::Graphics& /*graphics*/)
    {
    }
    // The device's view changed: zoom, rotation in degrees and flips.
    virtual void onViewTransform(const cvn_imagesource::DeviceID& /*device*/, float /*zoom*/, float /*angle*/,
                                 bool /*flipHorizontal*/, bool /*flipVertical*/)
    {
    }

    // Key input on a live view.
    virtual void onKeyPress(IViewBase* /*view*/, cvngx::IKeys* /*keys*/) {}
    virtual void onKeyDown(IViewBase* /*view*/, cvngx::IKeys* /*keys*/) {}
    virtual void onKeyUp(IViewBase* /*view*/, cvngx::IKeys* /*keys*/) {}

    virtual void onDeviceOpened(const cvn_imagesource::DeviceID& /*device*/) {}
    virtual void onDeviceClosed(const cvn_imagesource::DeviceID& /*device*/) {}
    // The shown device was replaced by this one.
    virtual void onDeviceChanged(const cvn_imagesource::DeviceID& /*device*/) {}
    // Every frame of the device, on its capture thread; the pixels are valid during the call.
    virtual void onImage(const cvn_imagesource::DeviceID& /*device*/, const cvn_imagesource::image_descriptor& /*image*/)
    {
    }
    virtual void onDeviceSelected(const cvn_imagesource::DeviceID& /*device*/) {}
    // A new video format was applied to the device.
    virtual void onVideoFormatChanged(const cvn_imagesource::DeviceID& /*device*/) {}
    // Raised by nothing.
    virtual void onIdle() {}
    // The shown device is about to be replaced.
    virtual void onDeviceChanging() {}
    // The replacement announced by onDeviceChanging did not happen (the new device did not
    // open): the shown device stays, and no onDeviceClosed or onDeviceChanged follows.
    virtual void onDeviceChangeFailed() {}

    // Forgets the device's workspace, if there is one.
    void removeWorkspace(const cvn_imagesource::DeviceID& device);

protected:
    std::mutex mutex; // guards workspaces
    // One workspace per device, ordered by display name.
    std::map<cvn_imagesource::DeviceID, std::shared_ptr<IWorkspace>> workspaces;
    PluginContext* context; // not owned
};

} // namespace app::Plugin
