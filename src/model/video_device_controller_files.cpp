// The device controller's device-state file and per-filter parameter files.

#include "model/video_device_controller.h"

#include "helper/damaged_file.h"
#include "helper/device_file_name.h"
#include "helper/directories.h"
#include "helper/file_exists.h"
#include "helper/files.h"
#include "helper/utf8.h"
#include "imagesource/oq_imagesource.h"
#include "model/device_file_base.h"
#include "vcaplib/device_state.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace app {

void VideoDeviceController::load_device_state(std::wstring path)
{
    if (!is_camera)
        return;
    const auto camera = std::dynamic_pointer_cast<oq_imagesource>(source);
    if (!camera)
        return; // a stand-in source keeps no library state
    const std::optional<std::string> text = helper::read_settings_text(path);
    if (!text || text->empty())
        return;
    // Applied as far as it goes; a state the camera cannot take in full is no damage, a text
    // that is no device state is.
    if (const auto state = VcapLib::device_state::parse(*text); !state)
        helper::keep_damaged_file(path, "it is not a device state");
    else if (state->damaged)
        helper::keep_damaged_file(path, fmt::format("some of its entries cannot be used: \"{}\"",
                                                    fmt::join(state->unusable, "\", \"")));
    oq_imagesource::load_device_state(*text, camera.get());
    // The state may hold another video format.
    update_filter_availability();
}

void VideoDeviceController::save_device_state(std::wstring path)
{
    if (!is_camera)
        return;
    const auto camera = std::dynamic_pointer_cast<oq_imagesource>(source);
    if (!camera)
        return;
    const std::string text = oq_imagesource::save_device_state(camera.get());
    if (!text.empty())
        helper::write_file(path, text);
}

namespace {

std::wstring filter_file_in(const std::wstring& folder, const std::wstring& base, const std::wstring& filter_name)
{
    // The cleaned base keeps a name with a slash, or an image file's absolute path, from placing
    // the file anywhere but in the settings directory.
    const std::wstring file = base + L"_" + helper::clean_file_base(filter_name) + L"_.json";
    return helper::from_path(helper::to_path(folder) / helper::to_path(file));
}

} // namespace

std::wstring VideoDeviceController::filter_file_path(const std::wstring& filter_name) const
{
    return filter_file_in(settings_directory(), device_file_base(device_id()), filter_name);
}

void VideoDeviceController::loadFilters()
{
    std::wstring folder;
    const std::wstring base = device_file_base(device_id());
    for (const auto& filter : filter_list_) {
        try {
            if (folder.empty())
                folder = settings_directory();
            const std::wstring path = filter_file_in(folder, base, filter->name);
            const auto text = helper::read_settings_text(path);
            std::string error;
            if (text && !text->empty() && !filter->deserialize(*text, error))
                helper::keep_damaged_file(path, error);
        } catch (const std::exception& e) {
            spdlog::error("Failed  VideoDeviceController::loadFilters(...). what(): {}", e.what());
        }
    }
}

void VideoDeviceController::saveFilters()
{
    std::wstring folder;
    const std::wstring base = device_file_base(device_id());
    for (const auto& filter : filter_list_) {
        try {
            const std::string text = filter->serialize();
            if (text.empty())
                continue; // already logged; the old file stays as it was
            if (folder.empty())
                folder = settings_directory();
            helper::write_file(filter_file_in(folder, base, filter->name), text);
        } catch (const std::exception& e) {
            spdlog::error("Failed  VideoDeviceController::saveFilters(...). what(): {}", e.what());
        }
    }
}

} // namespace app
