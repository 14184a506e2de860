// "configuration.json": the folder the save-image dialog starts in, the devices that were open,
// with the view state of each, and the number of worker threads of each device's filters when
// the user has chosen one. Written once when all devices close, read once per run.

#include "model/main_model.h"

#include "filter/worker_pool.h"
#include "helper/damaged_file.h"
#include "helper/directories.h"
#include "helper/file_exists.h"
#include "helper/files.h"
#include "helper/utf8.h"
#include "model/pictures_folder.h"
#include "model/video_device_controller.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

using nlohmann::json;

namespace app {

namespace {

std::wstring settings_file_path()
{
    return helper::from_path(helper::to_path(settings_directory()) / MainModel::settings_file_name);
}

// The member, or null when the value is no object or has no such key.
const json* member(const json& value, const char* key)
{
    if (!value.is_object())
        return nullptr;
    const auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

// The file, the view and saved images agree on a rotation from 0 up to 360.
float normalised_rotation(float degrees)
{
    if (!std::isfinite(degrees))
        return 0.0f;
    float r = std::fmod(degrees, 360.0f);
    if (r < 0.0f)
        r += 360.0f;
    // -0 and a sum that rounds up to 360 are both no turn.
    return r >= 360.0f || r == 0.0f ? 0.0f : r;
}

constexpr const char* worker_threads_key = "filter_worker_threads";

// A whole number the pool can take; anything else leaves the default (and is noted, unless the
// key is absent or null).
std::optional<int> usable_worker_threads(const json* value, helper::DroppedValues& dropped)
{
    constexpr int most = filter::WorkerPool::maximumHelperCount;
    if (!value || value->is_null())
        return std::nullopt;
    const bool usable = value->is_number_integer()
                        && (value->is_number_unsigned() ? value->get<uint64_t>() <= uint64_t(most)
                                                        : value->get<int64_t>() >= 0 && value->get<int64_t>() <= most);
    if (!usable) {
        dropped.add(std::string("application-settings/") + worker_threads_key, *value,
                    fmt::format("a whole number from 0 to {}", most));
        return std::nullopt;
    }
    return value->get<int>();
}

// A value of a device's entry read as T; one of the wrong type ends the reading with its key
// named, so that the user finds it in the file that is kept.
template <class T>
T entry_value(const json& object, const char* key, const std::string& where, const char* expected)
{
    const json& value = object.at(key);
    try {
        return value.get<T>();
    } catch (const json::type_error&) {
        throw std::invalid_argument(helper::DroppedValues::describe(where + key, value, expected));
    }
}

float usable_zoom(float zoom)
{
    return std::isfinite(zoom) && zoom > 0.0f ? zoom : 1.0f;
}

} // namespace

void MainModel::save_application_settings()
{
    try {
        json doc;
        doc["application-settings"] = json::object();
        if (image_directory.empty())
            image_directory = helper::known_folder_path(helper::folder_pictures);
        json& settings = doc["application-settings"];
        settings["image_directory"] = helper::wide_to_utf8(image_directory);
        if (const std::optional<int> threads = filter::WorkerPool::helperCountSetting())
            settings[worker_threads_key] = *threads;
        settings["devices"] = json::array();

        const DeviceMap open = devices();
        for (const auto& id : device_order) {
            const auto it = open.find(id);
            if (it == open.end())
                continue; // only open devices are written
            const ControllerPtr controller = it->second->controller();
            const ViewSettings view = controller->view_settings();
            settings["devices"].push_back({
                {"name", helper::wide_to_utf8(controller->device_id().display_name())},
                {"scrollZoom",
                 {{"zoom", double(view.zoom)},
                  {"rotation", double(view.rotation)},
                  {"horizontal_flip", view.horizontal_flip},
                  {"vertical_flip", view.vertical_flip}}},
            });
        }
        helper::write_file(settings_file_path(), doc.dump(4));
    } catch (const std::exception& e) {
        spdlog::error("FAiled to save file. what(): {}", e.what());
    }
}

void MainModel::load_application_settings()
{
    sweep_picture_folder(helper::known_folder_path(helper::folder_pictures));
    std::wstring path;
    bool read = false;
    try {
        path = settings_file_path();
        const std::optional<std::string> text = helper::read_settings_text(path);
        if (!text)
            return;
        read = true;
        const json doc = json::parse(*text);
        const json* settings = member(doc, "application-settings");
        if (!settings)
            return;
        helper::DroppedValues dropped;
        if (const json* directory = member(*settings, "image_directory"); directory && directory->is_string()) {
            image_directory = helper::utf8_to_wide(directory->get<std::string>());
            sweep_picture_folder(image_directory);
        } else if (directory && !directory->is_null()) {
            dropped.add("application-settings/image_directory", *directory, "a text");
        }
        // before the devices below open, so that their pipelines get it
        filter::WorkerPool::setHelperCountSetting(usable_worker_threads(member(*settings, worker_threads_key), dropped));
        dropped.keepFile(path);

        const json* listed = member(*settings, "devices");
        if (!listed || listed->is_null())
            return;
        const auto open_listed = [&](const json& element) {
            const std::wstring name =
                helper::utf8_to_wide(entry_value<std::string>(element, "name", "application-settings/devices/", "a text"));
            if (helper::file_exists(name)) {
                open_configured_device(name, element);
                return;
            }
            for (const std::wstring& available : get_device_list()) {
                if (available == name && open_configured_device(name, element))
                    break;
            }
        };
        if (listed->is_structured()) {
            for (const json& element : *listed)
                open_listed(element);
        } else {
            open_listed(*listed);
        }
    } catch (const std::exception& e) {
        spdlog::warn("load_application_settings error: {}", e.what());
        if (read)
            helper::keep_damaged_file(path, e.what());
    }
}

bool MainModel::open_configured_device(const std::wstring& name, json element)
{
    if (!open_device(name, false))
        return false;
    const json& view = element.at("scrollZoom");
    const std::string where = "application-settings/devices/scrollZoom/";
    ViewSettings settings;
    settings.zoom = usable_zoom(entry_value<float>(view, "zoom", where, "a number"));
    settings.rotation = normalised_rotation(entry_value<float>(view, "rotation", where, "a number"));
    settings.horizontal_flip = entry_value<bool>(view, "horizontal_flip", where, "true or false");
    settings.vertical_flip = entry_value<bool>(view, "vertical_flip", where, "true or false");

    const ControllerPtr controller = selected_device();
    if (!controller)
        return false;
    controller->set_view_settings(settings);
    device_opened.raise(nullptr, controller);
    start();
    return true;
}

} // namespace app
