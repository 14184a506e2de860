/*
 * Builds the paths of the overlay plug-in's files as wide strings; the per-device ones are a file
 * name made here and joined to the settings directory by inSettings.
 */
#include "plugins/overlay/overlay_files.h"

#include "helper/directories.h"
#include "helper/utf8.h"
#include "model/device_file_base.h"

namespace app {

namespace {

std::wstring inSettings(const std::wstring& fileName)
{
    return helper::from_path(helper::to_path(settings_directory()) / helper::to_path(fileName));
}

} // namespace

std::wstring overlayListPath(const cvn_imagesource::DeviceID& device)
{
    return inSettings(device_file_base(device) + L"_overlays.json");
}

std::wstring overlayListBackupPath(const cvn_imagesource::DeviceID& device)
{
    return inSettings(device_file_base(device) + L"_overlays.json.bak");
}

std::wstring scriptParameterPath(const cvn_imagesource::DeviceID& device, const std::wstring& scriptName)
{
    // Base "cam" and script "a.lua" give "cam_overlay_a.lua.json". The script name goes in
    // unchanged, so a '/' in it would point into a subfolder.
    return inSettings(device_file_base(device) + L"_overlay_" + scriptName + L".json");
}

std::wstring scriptFolderPath()
{
    return helper::from_path(helper::to_path(settings_directory()) / "scripts");
}

} // namespace app
