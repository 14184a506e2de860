/*
 * Holds a workspace's context and device; setDevice replaces the device without calling changed.
 */
#include "ui/plugin/workspace.h"

#include <utility>

namespace app::Plugin {

IWorkspace::IWorkspace(PluginContext* context_) : context(context_) {}

IWorkspace::~IWorkspace() = default;

void IWorkspace::setDevice(cvn_imagesource::DeviceID id)
{
    device = std::move(id);
}

} // namespace app::Plugin
