#include "app/plugins.h"

#include "plugins/measure/plugin_measure.h"
#include "plugins/overlay/context_overlay_host.h"
#include "plugins/overlay/host/script_closing.h"
#include "plugins/overlay/host/script_commands.h"
#include "plugins/overlay/plugin_overlay.h"
#include "plugins/video/main_view_avi_host.h"
#include "plugins/video/plugin_avi.h"
#include "ui/plugin/plugin_context.h"

namespace app {

namespace {

std::shared_ptr<Plugin::PluginBase> make_video_plugin(Plugin::PluginContext* context)
{
    MainViewController* controller = context->controller;
    MainViewAviHost::Services services;
    services.devices = [context] { return context->getDevices(); };
    services.selected = [context] { return context->selectedDevice(); };
    services.hasLiveView = [controller](const cvn_imagesource::DeviceID& id) {
        return controller->find_live_view_controller(id) != nullptr;
    };
    return std::make_shared<PluginAvi>(context, std::make_shared<MainViewAviHost>(controller->view(), services));
}

} // namespace

MainViewController::PluginList create_plugins(Plugin::PluginContext* context)
{
    MainViewController::PluginList plugins;
    // Overlay scripts first: every later plug-in draws over their drawings.
    plugins.push_back(std::make_shared<PluginOverlay>(context, std::make_shared<ContextOverlayHost>(context)));
    // Measurements second, over the scripts' drawings.
    plugins.push_back(std::make_shared<PluginMeasure>(context));
    // Video recording last: its frames carry what the plug-ins before it draw.
    plugins.push_back(make_video_plugin(context));
    return plugins;
}

void finish_script_commands()
{
    // A script's interpreter hands its commands over as it is closed.
    ScriptClosing::waitUntilClosed();
    ScriptCommands::finish();
}

} // namespace app
