#include "ui/plugin/plugin_base.h"

#include "ui/plugin/workspace.h"

namespace app::Plugin {

PluginBase::PluginBase(PluginContext* context_) : context(context_) {}

PluginBase::~PluginBase() = default;

void PluginBase::removeWorkspace(const cvn_imagesource::DeviceID& device)
{
    std::shared_ptr<IWorkspace> removed;
    std::lock_guard lock(mutex);
    const auto it = workspaces.find(device);
    if (it == workspaces.end())
        return;
    // Destroyed after the lock is released: a workspace's destructor may save its files.
    removed = std::move(it->second);
    workspaces.erase(it);
}

} // namespace app::Plugin
