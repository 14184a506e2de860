/*
 * Ties one device's scripts to what they see of it. Both bind and render end in bindLocked, which
 * they hand to the manager as a callback so that it runs under the manager's mutex; without a
 * manager neither does anything.
 */
#include "plugins/overlay/overlay_workspace.h"

#include "plugins/overlay/script_manager.h"

namespace app {

OverlayWorkspace::OverlayWorkspace(Plugin::PluginContext* context, std::unique_ptr<ScriptManager> manager)
    : IWorkspace(context), manager_(std::move(manager))
{
    if (manager_)
        manager_->setAppInterface(&appInterface_);
}

OverlayWorkspace::~OverlayWorkspace()
{
    // As the last declared member it would go first anyway; the explicit reset keeps that order if
    // the members are rearranged.
    manager_.reset();
}

void OverlayWorkspace::bind(const std::shared_ptr<LiveViewController>& liveView,
                            const std::shared_ptr<VideoDeviceController>& device, std::weak_ptr<Histogram> histogram)
{
    if (manager_)
        manager_->locked([&] { bindLocked(liveView, device, std::move(histogram)); });
}

bool OverlayWorkspace::render(const std::shared_ptr<LiveViewController>& liveView,
                              const std::shared_ptr<VideoDeviceController>& device, std::weak_ptr<Histogram> histogram,
                              cvngx::Graphics& graphics)
{
    // The callback moves the histogram out, so it can serve one call only.
    return manager_ && manager_->onRender(&graphics, [&] { bindLocked(liveView, device, std::move(histogram)); });
}

void OverlayWorkspace::bindLocked(const std::shared_ptr<LiveViewController>& liveView,
                                  const std::shared_ptr<VideoDeviceController>& device,
                                  std::weak_ptr<Histogram> histogram)
{
    // Set before hasTarget is asked: its answer decides whether the interface gets the shared
    // histogram object or null.
    histogram_->setTarget(std::move(histogram));
    appInterface_.bind(liveView, device, histogram_->hasTarget() ? histogram_ : nullptr);
}

} // namespace app
