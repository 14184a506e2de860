// The overlay list file of a device ("<device>_overlays.json": which of the script folder's
// scripts are on): read by the overlay plug-in when the device opens and written again when it
// closes, as the program does, with two scripts in the folder ("a" and "Maß", each declaring a
// parameter).
//
// Promises checked beyond the sanitizers: a script is on after the open only where the list
// says "enabled": true for it; the list written at the close reads back and names every script
// once with the state it had; and a list that was not taken whole is kept byte for byte beside
// the new one, so what the user wrote is never lost.

#include "fuzz_support.h"
#include "../support/named_device_overlay_host.h"

#include "helper/directories.h"
#include "helper/utf8.h"
#include "plugins/overlay/overlay_files.h"
#include "plugins/overlay/overlay_host.h"
#include "plugins/overlay/overlay_workspace.h"
#include "plugins/overlay/plugin_overlay.h"
#include "plugins/overlay/script_folder.h"
#include "plugins/overlay/script_manager.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const cvn_imagesource::DeviceID device{L"SimCam C2592", L"1a2b3c4d"};
const std::string script_names[] = {"a", "Ma\xc3\x9f"};

fs::path settings;
fs::path list;
fs::path backup;
app::PluginOverlay* plugin = nullptr; // never destroyed: it outlives every input

// What the list says of the script, read leniently: true or false where the list has a boolean
// "enabled" for it, nothing otherwise.
std::optional<bool> listed_state(const std::string& text, const std::string& name)
{
    const json doc = json::parse(text, nullptr, false);
    if (!doc.is_object())
        return std::nullopt;
    const auto overlays = doc.find("overlays");
    if (overlays == doc.end() || !overlays->is_object())
        return std::nullopt;
    const auto entry = overlays->find(name);
    if (entry == overlays->end() || !entry->is_object())
        return std::nullopt;
    const auto enabled = entry->find("enabled");
    if (enabled == entry->end() || !enabled->is_boolean())
        return std::nullopt;
    return enabled->get<bool>();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quiet_logging();
    settings = fuzzsupport::use_scratch_home();
    list = helper::to_path(app::overlayListPath(device));
    backup = helper::to_path(app::overlayListBackupPath(device));
    // An existing folder is used as it is; its watcher never gets a round in a run.
    app::test_seams::set_script_watch_interval(24 * 3600 * 1000);
    fs::create_directories(settings / "scripts");
    for (const std::string& name : script_names) {
        std::ofstream out(settings / "scripts" / helper::to_path(helper::utf8_to_wide(name + ".lua")), std::ios::binary);
        out << "function onLoad() end\n"
               "function onInitialize() addIntParameter('size', 1, 100, 10) end\n"
               "function onRender() end\n";
    }
    plugin = new app::PluginOverlay(nullptr, std::make_shared<testsupport::NamedDeviceOverlayHost>());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Everything but the script folder goes, so every input starts from the same settings.
    fuzzsupport::clear_folder_but(settings, "scripts");
    fuzzsupport::write_input(list, data, size);
    const std::string input(reinterpret_cast<const char*>(data), size);

    plugin->onDeviceOpened(device);
    const auto workspace = plugin->getWorkspace(device);
    ScriptManager* manager = workspace ? workspace->manager() : nullptr;
    if (!manager)
        fuzzsupport::fail("the device got no script manager");
    if (manager->scripts().size() != std::size(script_names))
        fuzzsupport::fail("the device does not see the folder's scripts");
    std::map<std::string, bool> opened;
    for (const std::string& name : script_names) {
        opened[name] = manager->isScriptEnabled(name);
        if (opened[name] && listed_state(input, name) != true)
            fuzzsupport::fail("the script " + name + " is on though the list does not say so");
    }
    plugin->onDeviceClosed(device);

    const std::optional<std::string> kept = fuzzsupport::read_back(backup);
    if (kept && *kept != input)
        fuzzsupport::fail("the copy kept of the list differs from the list read");
    if (!kept && !input.empty() && !json::accept(input))
        fuzzsupport::fail("a list that does not parse was written over without a copy");
    const std::optional<std::string> written = fuzzsupport::read_back(list);
    if (!written)
        fuzzsupport::fail("the close wrote no list");
    const json doc = json::parse(*written, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || doc.size() != 1 || !doc["overlays"].is_object() ||
        doc["overlays"].size() != std::size(script_names))
        fuzzsupport::fail("the list written is not one entry for every script: " + *written);
    for (const std::string& name : script_names) {
        if (listed_state(*written, name) != opened[name])
            fuzzsupport::fail("the list written does not hold the state the script " + name + " had");
        // A list read whole is written back with the same states.
        if (!kept && listed_state(input, name).value_or(false) != opened[name])
            fuzzsupport::fail("the script " + name + " did not get the state the list gave it");
    }
    return 0;
}
