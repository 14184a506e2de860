#include "app/plugins.h"

namespace app {

MainViewController::PluginList create_plugins(Plugin::PluginContext* /*context*/)
{
    MainViewController::PluginList plugins;
    // The overlay, measurement and video plug-ins are created here, in this order, each with
    // the context, as they arrive.
    return plugins;
}

} // namespace app
