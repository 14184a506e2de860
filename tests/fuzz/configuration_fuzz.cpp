// "configuration.json" (the folder the save-image dialog starts in and the devices that were
// open, with their view state): MainModel::load_application_settings, as the main controller
// calls it at start-up, with the simulated cameras attached. Names that exist as files open
// pictures; the seeds name one of the still-image seeds by its path from the repository's top
// folder, where scripts/fuzz.sh runs the targets.
//
// Promises checked beyond the sanitizers: reading never throws; every device it opened has a
// zoom above 0 and a rotation from 0 up to 360; and what the model writes afterwards reads back
// with the same folder and the same devices and views, so a file read once can always be saved
// again.

#include "fuzz_support.h"

#include "helper/utf8.h"
#include "imagesource/oq_imagesource.h"
#include "model/device_file_base.h"
#include "model/main_model.h"
#include "model/video_device_controller.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

fs::path settings;
fs::path file;
app::MainModel* model = nullptr; // never destroyed: it outlives every input

std::string read_back()
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The cameras' state files, which keep each at its smallest format: full-size frames through
// the sanitizers would make an input take seconds.
std::map<fs::path, std::string> camera_states;

void write_camera_states()
{
    for (const auto& [path, text] : camera_states)
        fuzzsupport::write_input(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void make_camera_states()
{
    for (const auto& id : app::VideoDeviceController::get_device_list()) {
        if (id.display_name().rfind(L"Sim", 0) != 0)
            continue;
        auto camera = std::make_shared<app::VideoDeviceController>(false);
        if (!camera->open(id.display_name()))
            fuzzsupport::fail("cannot open " + helper::utf8_for_log(id.display_name()));
        const auto formats = camera->source->get_videoformats();
        const auto smallest = std::min_element(formats.begin(), formats.end(), [](const auto& a, const auto& b) {
            return int64_t(a.width) * a.height < int64_t(b.width) * b.height;
        });
        if (smallest == formats.end())
            fuzzsupport::fail("a simulated camera has no format");
        camera->set_videoformat(helper::utf8_to_wide(smallest->name));
        const fs::path path = settings / helper::to_path(app::device_file_base(camera) + L".json");
        camera->save_device_state(helper::from_path(path));
        std::ifstream in(path, std::ios::binary);
        camera_states[path] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        camera->close();
    }
    if (camera_states.size() != 3)
        fuzzsupport::fail("expected the three simulated cameras");
}

// Whatever the model wrote about the devices of this input (state files, histogram and sequence
// settings) goes, so the next input starts from the same settings folder.
void clear_settings()
{
    for (const auto& entry : fs::directory_iterator(settings)) {
        std::error_code ec;
        fs::remove_all(entry.path(), ec);
    }
    write_camera_states();
}

void check_views()
{
    for (const auto& [id, instance] : model->devices()) {
        const app::ViewSettings view = instance->controller()->view_settings();
        if (!std::isfinite(view.zoom) || view.zoom <= 0.0f)
            fuzzsupport::fail("a device was opened with a zoom that is no size");
        if (!std::isfinite(view.rotation) || view.rotation < 0.0f || view.rotation >= 360.0f)
            fuzzsupport::fail("a device was opened with a rotation outside 0 up to 360");
    }
}

// The main controller keeps the devices in the order of their live views; here the map's.
void check_written_back()
{
    const app::MainModel::DeviceMap open = model->devices();
    model->device_order.clear();
    for (const auto& [id, instance] : open)
        model->device_order.push_back(id);
    model->save_application_settings();

    const json doc = json::parse(read_back(), nullptr, false);
    if (doc.is_discarded())
        fuzzsupport::fail("the configuration written after reading one does not parse");
    const json& written = doc["application-settings"];
    if (written.value("image_directory", json()) != json(helper::wide_to_utf8(model->image_directory)))
        fuzzsupport::fail("the image folder written differs from the one read");
    const json& devices = written["devices"];
    if (!devices.is_array() || devices.size() != open.size())
        fuzzsupport::fail("the devices written are not the devices open");
    size_t i = 0;
    for (const auto& [id, instance] : open) {
        const json& entry = devices[i++];
        const app::ViewSettings view = instance->controller()->view_settings();
        const json expected = {{"name", helper::wide_to_utf8(id.display_name())},
                               {"scrollZoom",
                                {{"zoom", double(view.zoom)},
                                 {"rotation", double(view.rotation)},
                                 {"horizontal_flip", view.horizontal_flip},
                                 {"vertical_flip", view.vertical_flip}}}};
        if (entry != expected)
            fuzzsupport::fail("a device written differs from the device open: " + entry.dump());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quiet_logging();
    settings = fuzzsupport::use_scratch_home();
    file = settings / app::MainModel::settings_file_name;
    oq_imagesource::init_library();
    make_camera_states();
    model = new app::MainModel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    clear_settings();
    fuzzsupport::write_input(file, data, size);
    model->image_directory.clear();
    try {
        model->load_application_settings();
    } catch (const std::exception& e) {
        fuzzsupport::fail(std::string("reading the configuration threw: ") + e.what());
    }
    check_views();
    check_written_back();
    for (const auto& [id, instance] : model->devices())
        model->remove_device(instance->controller(), false, false);
    return 0;
}
