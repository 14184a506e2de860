#pragma once

#include "ui/controller/main_view_controller.h"

namespace app {

// The plug-ins the main controller registers, in this order: overlay scripts, measurement,
// video recording (so that measurements are drawn over the scripts' drawings).
MainViewController::PluginList create_plugins(Plugin::PluginContext* context);

} // namespace app
