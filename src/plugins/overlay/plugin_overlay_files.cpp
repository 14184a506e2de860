// The overlay list file of a device: which of the folder's scripts are enabled for it.

#include "plugins/overlay/plugin_overlay.h"

#include "helper/damaged_file.h"
#include "helper/directories.h"
#include "helper/file_exists.h"
#include "helper/files.h"
#include "helper/utf8.h"
#include "plugins/overlay/overlay_files.h"
#include "plugins/overlay/overlay_workspace.h"
#include "plugins/overlay/script_manager.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace app {

using nlohmann::json;

void PluginOverlay::loadOverlayForDevice(OverlayWorkspace& workspace, const cvn_imagesource::DeviceID& device)
{
    ScriptManager& manager = *workspace.manager();
    std::wstring path;
    std::optional<std::string> text;
    try {
        path = overlayListPath(device);
        text = helper::read_settings_text(path);
        if (!text || text->empty())
            return;
        json document = json::parse(*text);
        // A missing member reads as null; a top level other than an object or null throws.
        json overlays = document["overlays"];
        helper::DroppedValues dropped;
        for (const ScriptEntry& entry : manager.scripts()) {
            const std::wstring wideName = scriptName(entry.path);
            const std::string name = helper::wide_to_utf8(wideName);
            // null on the way reads as an empty object; any other kind throws and ends the load.
            const json& enabled = overlays[name]["enabled"];
            if (!enabled.is_boolean()) {
                if (!enabled.is_null())
                    dropped.add("overlays/" + name + "/enabled", enabled, "true or false");
                continue;
            }
            const bool value = enabled.get<bool>();
            // A script that cannot be made is logged by the manager and left as it was.
            if (!manager.setScriptEnabled(name, true))
                continue;
            manager.initializeScript(name);
            try {
                const std::wstring parametersPath = scriptParameterPath(device, wideName);
                std::string error;
                if (const auto parameters = helper::read_settings_text(parametersPath);
                    parameters && !manager.loadParameters(name, *parameters, error))
                    helper::keep_damaged_file(parametersPath, error);
            } catch (const std::exception& e) {
                spdlog::error("Failed to desialize overlay paramater data:{}::{}. what(): {}", helper::utf8_for_log(path),
                              name, e.what());
            }
            manager.setScriptEnabled(name, value);
        }
        dropped.keepFile(path);
    } catch (const std::exception& e) {
        spdlog::error("Failed PluginOverlay::loadOverlayForDevice. what(): {}", e.what());
        // Kept, so that the next save does not lose a list the user may have edited by hand.
        if (text && !text->empty())
            helper::keep_damaged_file(path, e.what());
    }
}

void PluginOverlay::saveOverlay(OverlayWorkspace& workspace, const cvn_imagesource::DeviceID& device)
{
    // Without a manager the script folder could not be listed: the device's list stays as it is
    // on disk rather than being replaced by an empty one.
    const ScriptManager* manager = workspace.manager();
    if (!manager)
        return;
    try {
        json document;
        document["overlays"] = json::object();
        for (const ScriptEntry& entry : manager->scripts())
                document["overlays"][helper::wide_to_utf8(scriptName(entry.path))] = {{"enabled", entry.enabled}};
        const std::string text = document.dump(4, ' ', false, json::error_handler_t::strict);
        helper::write_file(overlayListPath(device), text);
        manager->saveParameters(device);
    } catch (const std::exception& e) {
        spdlog::error("Failed DeviceInstance::saveOverlay(). what(): {}", e.what());
    }
}

} // namespace app
