// The parameter file of an overlay script ("<device>_overlay_<script>.json"): read by the overlay
// plug-in when the device opens with the script on, into the parameters the script declared
// (of every kind a script can declare), and written again when the device closes, as the
// program does.
//
// Promises checked beyond the sanitizers: every value read lies in its parameter's range (or is
// one of its list entries); the file written at the close reads back to the values the script
// had; and a file that was not read whole is kept byte for byte as "<name>.bak" beside the new
// one, so what the user wrote is never lost.

#include "fuzz_support.h"
#include "../support/named_device_overlay_host.h"

#include "helper/directories.h"
#include "helper/parameter.h"
#include "helper/parameter_container.h"
#include "helper/utf8.h"
#include "plugins/overlay/host/script_time_limit.h"
#include "plugins/overlay/lua_script.h"
#include "plugins/overlay/overlay_files.h"
#include "plugins/overlay/overlay_workspace.h"
#include "plugins/overlay/plugin_overlay.h"
#include "plugins/overlay/script_folder.h"
#include "plugins/overlay/script_manager.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const cvn_imagesource::DeviceID device{L"SimCam C2592", L"1a2b3c4d"};

fs::path settings;
fs::path parameters;
fs::path kept;
app::PluginOverlay* plugin = nullptr; // never destroyed: it outlives every input

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quiet_logging();
    settings = fuzzsupport::use_scratch_home();
    parameters = helper::to_path(app::scriptParameterPath(device, L"p"));
    kept = parameters;
    kept += ".bak";
    // An existing folder is used as it is; its watcher never gets a round in a run.
    app::test_seams::set_script_watch_interval(24 * 3600 * 1000);
    // The script's clock stands still: on a machine busy with other targets its start could
    // otherwise run past the time limit, which is not what this target looks at.
    app::ScriptTimeLimit::test_seams::set_clock([] { return std::chrono::steady_clock::time_point{}; });
    fs::create_directories(settings / "scripts");
    std::ofstream(settings / "scripts" / "p.lua", std::ios::binary)
        << "function onInitialize()\n"
           "  addIntParameter('Size', 10, 4000, 240)\n"
           "  addFloatParameter('Opacity', 0.05, 1, 0.5)\n"
           "  addBoolParameter('Panel', true)\n"
           "  addColorParameter('Colour', 0xFF40C0FF)\n"
           "  addListParamater('Channels', 'RGB', {'RGB', 'Red', 'Gr\xc3\xbcn'})\n"
           "end\n"
           "function onRender() end\n";
    plugin = new app::PluginOverlay(nullptr, std::make_shared<testsupport::NamedDeviceOverlayHost>());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Everything but the script folder goes, so every input starts from the same settings.
    fuzzsupport::clear_folder_but(settings, "scripts");
    std::ofstream(helper::to_path(app::overlayListPath(device)), std::ios::binary)
        << R"({"overlays": {"p": {"enabled": true}}})";
    fuzzsupport::write_input(parameters, data, size);
    const std::string input(reinterpret_cast<const char*>(data), size);

    plugin->onDeviceOpened(device);
    const auto workspace = plugin->getWorkspace(device);
    ScriptManager* manager = workspace ? workspace->manager() : nullptr;
    if (!manager || !manager->isScriptEnabled("p"))
        fuzzsupport::fail("the script is not on");
    std::shared_ptr<app::LuaScript> script;
    for (const ScriptEntry& entry : manager->scripts())
        script = entry.script;
    if (!script || script->parameterList().size() != 5)
        fuzzsupport::fail("the script did not declare its parameters");
    fuzzsupport::check_values_in_range(*script, "the script's parameters");
    const std::string held = script->serialize();
    plugin->onDeviceClosed(device);

    const std::optional<std::string> copy = fuzzsupport::read_back(kept);
    if (copy && *copy != input)
        fuzzsupport::fail("the copy kept of the file differs from the file read");
    if (!copy && !input.empty() && !nlohmann::json::accept(input))
        fuzzsupport::fail("a file that does not parse was written over without a copy");
    const std::optional<std::string> written = fuzzsupport::read_back(parameters);
    if (!written || *written != held)
        fuzzsupport::fail("the close did not write the values the script had");
    return 0;
}
