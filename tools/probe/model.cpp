// dodadar-probe model --settings DIR --out DIR: the device model end to end on the simulated
// colour camera. Opens it through the model, sets 640x480 and a rotation of 90 degrees, starts
// it, saves a snapshot as PNG and a sequence of five BMP images into the out folder, closes
// everything (which writes "configuration.json" and the device's files into the settings
// folder), then reads "configuration.json" with a new model and prints the files written and
// the rotation it restored. Runs without a display; a second run over the same folders
// overwrites the images.

#include "probe_command.h"

#include "helper/directories.h"
#include "helper/localization.h"
#include "helper/utf8.h"
#include "imagesource/oq_imagesource.h"
#include "model/main_model.h"
#include "model/video_device_controller.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const usage = "model --settings DIR --out DIR";
const std::wstring colour_camera = L"SimCam C2592 (1a2b3c4d)";
constexpr int sequence_length = 5;

std::string utf8(const std::wstring& text)
{
    return helper::wide_to_utf8(text);
}

// What went wrong on another thread (the writer's, a frame thread's), and the sequence's end.
struct Watch {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> errors;
    bool sequence_ended = false;

    void watch(app::MainModel& model)
    {
        model.save_error += [this](app::IViewBase*, const app::SaveFailure& failure) {
            std::lock_guard lock(mutex);
            errors.push_back(utf8(failure.message));
        };
        model.sequence_write_failed +=
            [this](app::IViewBase*, const cvn_imagesource::DeviceID&, const app::SaveFailure& failure) {
                std::lock_guard lock(mutex);
                errors.push_back(utf8(failure.message));
            };
        model.sequence_stopped += [this](app::IViewBase*, app::VideoDeviceController&) {
            std::lock_guard lock(mutex);
            sequence_ended = true;
            changed.notify_all();
        };
        // Images of an earlier run are written over.
        model.overwrite_question = [](std::string, std::string) { return true; };
    }
    bool wait_for_sequence(std::chrono::seconds limit)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [this] { return sequence_ended; });
    }
    void check()
    {
        std::lock_guard lock(mutex);
        if (!errors.empty())
            throw std::runtime_error("the image writer failed: " + errors.front());
    }
};

// First run: everything up to closing.
void capture(const fs::path& out)
{
    app::MainModel model;
    Watch watch;
    watch.watch(model);
    if (!model.open_device(colour_camera, true))
        throw std::runtime_error("the colour camera did not open");
    const auto instance = model.selected_instance();
    const auto controller = instance->controller();
    model.set_videoformat(cvn_imagesource::RGB32, 640, 480);
    controller->set_view_settings({1.0f, 90.0f, false, false});
    std::printf("device: %s\nformat: %s\n", utf8(instance->display_name()).c_str(),
                utf8(controller->get_videoformat_name()).c_str());
    model.start();
    if (!controller->is_live())
        throw std::runtime_error("the colour camera did not start");

    // A user at a live camera waits one second for a snap; the probe asks only whether a snap
    // is served, so it waits longer where frames come late (a busy machine, a sanitizer build).
    controller->snap_timeout = std::chrono::seconds(10);
    const app::SnapResult snap = model.snap_image();
    if (!snap.arrived)
        throw std::runtime_error("the snap got no frame");
    const fs::path snapshot = out / "snapshot.png";
    if (!model.save_image(snap.descriptor(), controller->view_settings(), controller->device_id(),
                          helper::from_path(snapshot), 100))
        throw std::runtime_error("the snapshot was not saved");

    app::ImageSequence& sequence = instance->sequence;
    app::SequenceViewData settings = sequence.getSettings();
    settings.targetDirectory = helper::from_path(out);
    settings.filenamePrefix = L"Image";
    settings.indexEnabled = true;
    settings.index = 0;
    settings.timestampEnabled = false;
    settings.imageFiletype = L"BMP";
    settings.intervallMinutes = 0;
    settings.intervallSeconds = 0;
    settings.endAfterTimeEnabled = false;
    settings.endAfterFramesEnabled = true;
    settings.endFrames = sequence_length;
    sequence.setSettings(settings);
    sequence.start();
    if (!sequence.isRunning())
        throw std::runtime_error("the sequence did not start");
    if (!watch.wait_for_sequence(std::chrono::seconds(30)))
        throw std::runtime_error("the sequence did not end");
    model.stop();
    if (!model.wait_images_written(std::chrono::minutes(1)))
        throw std::runtime_error("the image writer did not finish");
    watch.check();

    model.device_order = {controller->device_id()};
    model.close_all_devices();
}

// Second run: a new model reads what the first one wrote.
void restore()
{
    app::MainModel model;
    Watch watch;
    watch.watch(model);
    model.load_application_settings();
    const auto controller = model.selected_device();
    if (!controller)
        throw std::runtime_error("no device was restored from configuration.json");
    std::printf("restored: %s live=%s rotation=%g\n", utf8(controller->device_id().display_name()).c_str(),
                controller->is_live() ? "true" : "false", double(controller->view_settings().rotation));
    model.device_order = {controller->device_id()};
    model.close_all_devices();
}

void print_files(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            names.push_back(entry.path().string());
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names)
        std::printf("written: %s\n", name.c_str());
}

int run_model(const probe::Args& args)
{
    const std::string settings_arg = probe::option_value(args, "--settings", "");
    const std::string out_arg = probe::option_value(args, "--out", "");
    if (settings_arg.empty() || out_arg.empty() || !probe::positionals(args).empty())
        throw std::invalid_argument(std::string("expects --settings DIR and --out DIR (usage: ") + usage + ")");
    const fs::path settings_root = fs::absolute(settings_arg);
    const fs::path out = fs::absolute(out_arg);
    fs::create_directories(settings_root);
    fs::create_directories(out);
    // The settings directory lives in the given folder; nothing here needs a display.
    ::setenv("XDG_CONFIG_HOME", settings_root.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);

    // The device list names its import entry in the user's language.
    Localization::loadLanguageFile(L"en-US");
    oq_imagesource::init_library();
    capture(out);
    std::fflush(stdout);
    print_files(out);
    print_files(helper::to_path(settings_directory()));
    restore();
    return 0;
}

const probe::ProbeCommand model_command{"model", usage,
    "Opens the simulated colour camera through the device model at 640x480 turned by 90 degrees, saves a PNG "
    "snapshot and five BMP sequence images into the out folder, closes everything, then restores the device from "
    "configuration.json with a new model and prints the files written and the restored rotation.",
    &run_model};

} // namespace
