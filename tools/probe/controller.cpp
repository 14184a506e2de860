// dodadar-probe controller DEVICE --frames N --save FILE [--filter NAME]: opens a camera (display
// or friendly name) or a picture file through the device controller with its default format
// and rate, prints them and one line per frame handed on, snaps, writes the snapshot through the
// image writer and prints how long the snap waited, in frame intervals. Closing the device
// writes its filter files into the settings directory.

#include "frame_lines.h"
#include "probe_command.h"

#include "helper/file_exists.h"
#include "helper/utf8.h"
#include "imagesource/oq_imagesource.h"
#include "imageutil/image_util.h"
#include "model/save_image_thread.h"
#include "model/video_device_controller.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {

using clock_type = std::chrono::steady_clock;

const char* const usage = "controller DEVICE --frames N --save FILE [--filter NAME]";

void enable_filter(app::VideoDeviceController& controller, const std::string& name)
{
    std::string known;
    for (const auto& f : controller.filters().getFilters()) {
        const std::string filter_name = helper::wide_to_utf8(f->name);
        if (filter_name == name) {
            f->setBoolParameter(L"Enabled", true);
            return;
        }
        known += (known.empty() ? "" : ", ") + filter_name;
    }
    throw std::invalid_argument("--filter: no filter \"" + name + "\" (filters: " + known + ")");
}

// Everything after the open; the caller closes the device whatever happens here.
int run_open_device(app::VideoDeviceController& controller, int wanted, const std::string& save_path,
    std::chrono::milliseconds limit)
{
    const std::wstring format = controller.get_default_videoformat();
    controller.set_videoformat(format);
    const float rate = controller.get_default_framerate();
    controller.set_framerate(rate);
    std::printf("device: %s\nformat: %s\nrate: %g fps\n", helper::wide_to_utf8(controller.device_id().display_name()).c_str(),
        helper::wide_to_utf8(controller.get_videoformat_name()).c_str(), double(controller.get_framerate()));
    std::fflush(stdout);

    std::mutex mutex;
    std::condition_variable done;
    int handed_on = 0;
    const auto started = clock_type::now();
    controller.frame_callback = [&](app::VideoDeviceController&, const cvn_imagesource::image_descriptor& frame) {
        std::lock_guard lock(mutex);
        if (handed_on >= wanted)
            return;
        ++handed_on;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - started).count();
        std::printf("frame %d: %s %dx%d stride=%d bottom_up=%s %lld ms\n", handed_on,
            cvn_imagesource::image_type_to_string(frame.type).c_str(), frame.width, frame.height, frame.stride,
            frame.bottom_up ? "true" : "false", static_cast<long long>(ms));
        std::fflush(stdout);
        if (handed_on >= wanted)
            done.notify_all();
    };

    controller.start();
    bool complete = false;
    {
        std::unique_lock lock(mutex);
        complete = done.wait_for(lock, limit, [&] { return handed_on >= wanted; });
    }
    if (!complete) {
        std::fprintf(stderr, "dodadar-probe controller: frames stopped coming after %d of %d\n", handed_on, wanted);
        return probe::kFailed;
    }

    // The program's one-second limit is for a user waiting on a live camera; the probe checks
    // that a snap is served at all, also on a machine so busy that frames come late.
    controller.snap_timeout = std::chrono::seconds(10);
    const auto asked = clock_type::now();
    const app::SnapResult snap = controller.snap_image();
    const double waited_ms = std::chrono::duration<double, std::milli>(clock_type::now() - asked).count();
    controller.stop();
    if (!snap.arrived || !snap.image) {
        std::fprintf(stderr, "dodadar-probe controller: the snap got no frame\n");
        return probe::kFailed;
    }
    const cvn_imagesource::image_descriptor picture = snap.descriptor();
    const double interval_ms = rate > 0 ? 1000.0 / rate : 0.0;
    std::printf("snap: %s %dx%d after %.2f frame intervals (%.1f ms)\n",
        cvn_imagesource::image_type_to_string(picture.type).c_str(), picture.width, picture.height,
        interval_ms > 0 ? waited_ms / interval_ms : 0.0, waited_ms);

    std::wstring failure;
    {
        app::save_image_thread writer;
        writer.error_callback = [&](const app::SaveFailure& failed) { failure = failed.message; };
        writer.push(ImageUtil::createOrientedRgba(picture, 0, false, false), helper::utf8_to_wide(save_path), 100);
        writer.wait_idle(std::chrono::minutes(2));
    }
    if (!failure.empty()) {
        std::fprintf(stderr, "dodadar-probe controller: %s", helper::utf8_for_log(failure).c_str());
        return probe::kFailed;
    }
    std::printf("saved: %s\n", save_path.c_str());
    return 0;
}

int run_controller(const probe::Args& args)
{
    const probe::Args names = probe::positionals(args);
    if (names.size() != 1)
        throw std::invalid_argument(std::string("expects one device name or picture file (usage: ") + usage + ")");
    const int wanted = probe::parse_frame_count(probe::option_value(args, "--frames", "10"));
    const std::string save_path = probe::option_value(args, "--save", "");
    if (save_path.empty())
        throw std::invalid_argument(std::string("--save names the file the snapshot is written to (usage: ") + usage + ")");
    const std::vector<std::string> filters = probe::option_values(args, "--filter");

    // A name that is an existing path is a picture, as when the program reopens its devices.
    const std::wstring device = helper::utf8_to_wide(names[0]);
    const bool picture = helper::file_exists(device);
    if (!picture)
        oq_imagesource::init_library();
    app::VideoDeviceController controller(picture);
    for (const auto& f : filters)
        enable_filter(controller, f); // a wrong name is refused before anything opens
    if (!controller.open(device))
        throw std::runtime_error("the device did not open");
    // Re-enabled after the open: the device's filter files may have switched them off.
    for (const auto& f : filters)
        enable_filter(controller, f);

    const auto limit = picture ? std::chrono::milliseconds(100) * wanted + std::chrono::seconds(10)
                               : std::chrono::milliseconds(std::chrono::seconds(30));
    int result = probe::kFailed;
    try {
        result = run_open_device(controller, wanted, save_path, limit);
    } catch (...) {
        controller.close();
        throw;
    }
    controller.close();
    return result;
}

const probe::ProbeCommand controller_command{"controller", "DEVICE --frames N --save FILE [--filter NAME]",
    "Opens a camera or picture through the device controller with its default format and rate, prints N frames, "
    "snaps, writes the snapshot (BMP, PNG, JPEG or TGA) and prints the snap's wait in frame intervals.",
    &run_controller};

} // namespace
