// The device state file (norm, channel, format, rate and camera properties of a camera): read
// by the device controller of each simulated camera, as the program reads a camera's state
// file when it opens the camera, and applied to the camera.
//
// Promises checked beyond the sanitizers: loading never throws, the camera stays open and
// valid, and the state it has afterwards is written as a text that reads back undamaged.

#include "fuzz_support.h"

#include "helper/utf8.h"
#include "imagesource/oq_imagesource.h"
#include "model/video_device_controller.h"
#include "vcaplib/device_state.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

std::filesystem::path file;
std::vector<std::unique_ptr<app::VideoDeviceController>> cameras;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quiet_logging();
    const auto settings = fuzzsupport::use_scratch_home();
    file = settings / "camera.json";
    oq_imagesource::init_library();
    // The simulated colour camera (formats, binning, properties), the grey one and the analog
    // grabber (norms and input channels).
    for (const auto& id : app::VideoDeviceController::get_device_list()) {
        if (id.display_name().rfind(L"Sim", 0) != 0)
            continue;
        auto controller = std::make_unique<app::VideoDeviceController>(false);
        if (!controller->open(id.display_name()))
            fuzzsupport::fail("cannot open " + helper::utf8_for_log(id.display_name()));
        cameras.push_back(std::move(controller));
    }
    if (cameras.size() != 3)
        fuzzsupport::fail("expected the three simulated cameras");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::write_input(file, data, size);
    for (const auto& camera : cameras) {
        camera->load_device_state(helper::from_path(file));
        if (!camera->is_valid())
            fuzzsupport::fail("the camera is no longer valid after reading a device state");
        const std::string saved = oq_imagesource::save_device_state(
            dynamic_cast<oq_imagesource*>(camera->source.get()));
        const auto state = VcapLib::device_state::parse(saved);
        if (!state || state->damaged())
            fuzzsupport::fail("the state written after reading a device state does not read back");
    }
    return 0;
}
