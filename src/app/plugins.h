#pragma once

#include "ui/controller/main_view_controller.h"

namespace app {

// The plug-ins the main controller registers, in this order: overlay scripts, measurement,
// video recording (so that measurements are drawn over the scripts' drawings).
MainViewController::PluginList create_plugins(Plugin::PluginContext* context);

// Returns once the scripts let go are closed and their commands have ended with what they left
// in their groups, as the static objects' end waits for them. The ends of the program that run no
// destructor (a signal's, the display's loss) call it after the close.
void finish_script_commands();

} // namespace app
