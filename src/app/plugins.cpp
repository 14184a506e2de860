#include "app/plugins.h"

#include "plugins/measure/plugin_measure.h"

namespace app {

MainViewController::PluginList create_plugins(Plugin::PluginContext* context)
{
    MainViewController::PluginList plugins;
    // The overlay, measurement and video plug-ins are created here, in this order, each with
    // the context, as they arrive.
    plugins.push_back(std::make_shared<PluginMeasure>(context));
    return plugins;
}

} // namespace app
