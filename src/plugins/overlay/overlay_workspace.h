#pragma once

#include "plugins/overlay/api/device_histogram.h"
#include "plugins/overlay/api/script_app_interface.h"
#include "ui/plugin/workspace.h"

#include <memory>
#include <string>

class ScriptManager;

namespace cvngx {
class Graphics;
}

namespace app {

class Histogram;
class LiveViewController;
class VideoDeviceController;

// The overlay plug-in's state for one open device: the device's script manager (which scripts
// are enabled and their loaded interpreters) and the interface through which those scripts see
// the device and its live view.
class OverlayWorkspace : public Plugin::IWorkspace {
public:
    // A null manager stands for a script folder that could not be made or listed: the device
    // then has no scripts.
    OverlayWorkspace(Plugin::PluginContext* context, std::unique_ptr<ScriptManager> manager);
    // The manager goes first: it leaves the script folder before the interface it calls goes.
    ~OverlayWorkspace() override;

    ScriptManager* manager() const { return manager_.get(); }

    // Points the scripts' interface at the device, its live view and its histogram, under the
    // manager's mutex: a reload on the watcher thread may be running the scripts.
    void bind(const std::shared_ptr<LiveViewController>& liveView,
              const std::shared_ptr<VideoDeviceController>& device, std::weak_ptr<Histogram> histogram);
    // Binds as above and runs the scripts' onRender, in one hold of the manager's mutex. True
    // when a script ran.
    bool render(const std::shared_ptr<LiveViewController>& liveView,
                const std::shared_ptr<VideoDeviceController>& device, std::weak_ptr<Histogram> histogram,
                cvngx::Graphics& graphics);

private:
    void bindLocked(const std::shared_ptr<LiveViewController>& liveView,
                    const std::shared_ptr<VideoDeviceController>& device, std::weak_ptr<Histogram> histogram);

    ScriptImpl::ScriptAppInterface appInterface_;
    std::shared_ptr<ScriptImpl::DeviceHistogram> histogram_ = std::make_shared<ScriptImpl::DeviceHistogram>();
    std::unique_ptr<ScriptManager> manager_;
};

} // namespace app
