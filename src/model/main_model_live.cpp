// Live control of the selected device, the per-frame hook, the colour pick and the periodic
// update.

#include "model/main_model.h"

#include "helper/profiler.h"
#include "helper/utf8.h"
#include "model/video_device_controller.h"

#include <spdlog/spdlog.h>

#include <cmath>
#include <limits>

using cvn_imagesource::DeviceID;
using cvn_imagesource::image_descriptor;

namespace app {

namespace {

// A pixel coordinate cut toward zero; one that is no number reads pixel 0 (the reader clamps
// into the frame).
int whole_pixel(float v)
{
    if (!std::isfinite(v))
        return 0;
    if (v <= float(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (v >= float(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}

cvngx::Vec2i whole_position(cvngx::Vec2f p)
{
    return {whole_pixel(p.x), whole_pixel(p.y)};
}

cvngx::Color colour_of(const std::array<uint8_t, 4>& rgba)
{
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

} // namespace

// --- Format setters ---

template <class Change>
void MainModel::change_selected(const char* operation, Change change)
{
    const ControllerPtr controller = selected_device();
    if (!controller) {
        spdlog::error("MainModel::{}() failed: No device selected.", operation);
        return;
    }
    const bool was_live = controller->is_live();
    if (was_live)
        stop();
    try {
        change(*controller);
    } catch (...) {
        // A refused change may have moved the device on the way (a binning mode puts back what
        // it can): the views ask again.
        format_changed.raise(nullptr, controller);
        throw;
    }
    if (was_live)
        start();
    format_changed.raise(nullptr, controller);
}

void MainModel::set_BinningMode(const std::string& label)
{
    change_selected("set_BinningMode", [&](VideoDeviceController& c) { c.set_BinningMode(label); });
}

void MainModel::set_framerate(double rate)
{
    change_selected("set_framerate", [&](VideoDeviceController& c) { c.set_framerate(float(rate)); });
}

void MainModel::set_inputchannel(const std::string& channel)
{
    change_selected("set_inputchannel", [&](VideoDeviceController& c) { c.set_inputchannel(channel); });
}

void MainModel::set_videoformat(std::wstring format_name)
{
    change_selected("set_videoformat", [&](VideoDeviceController& c) { c.set_videoformat(format_name); });
}

void MainModel::set_videoformat(int type, int width, int height)
{
    change_selected("set_videoformat", [&](VideoDeviceController& c) { c.set_videoformat(type, width, height); });
}

void MainModel::set_videonorm(const std::string& norm)
{
    change_selected("set_videonorm", [&](VideoDeviceController& c) { c.set_videonorm(norm); });
}

// --- Snap, start, stop ---

SnapResult MainModel::snap_image()
{
    const ControllerPtr controller = selected_device();
    if (!controller) {
        spdlog::error("MainModel::snap_image() failed: No device selected.");
        return {};
    }
    return controller->snap_image();
}

void MainModel::start()
{
    const ControllerPtr controller = selected_device();
    if (!controller) {
        spdlog::error("MainModel::start() failed: No device selected.");
        return;
    }
    try {
        live_starting.raise(nullptr, controller);
        controller->start();
        return;
    } catch (const std::exception& e) {
        spdlog::error("MainModel::start() failed: {}", e.what());
    } catch (...) {
        spdlog::error("MainModel::start() failed: unknown exception");
    }
    try {
        device_failed_to_start.raise(nullptr, selected_device());
    } catch (const std::exception& e) {
        spdlog::error("MainModel::start(): device_failed_to_start: {}", e.what());
    } catch (...) {
        spdlog::error("MainModel::start(): device_failed_to_start: unknown exception");
    }
}

void MainModel::stop()
{
    const ControllerPtr controller = selected_device();
    if (!controller) {
        spdlog::error("MainModel::stop() failed: No device selected.");
        return;
    }
    try {
        controller->stop();
    } catch (...) {
        // A device that cannot stop is stopped as far as the model is concerned.
    }
}

// --- Frames ---

void MainModel::frame_handler(VideoDeviceController& controller, const image_descriptor& frame)
{
    ProfileScope scope("MainModel::frame_handler");
    const DeviceInstance::FrameScope in_frame(&controller);

    // The listeners' failures stay here: the capture thread must go on, and so must the pick
    // and the sequence of this frame.
    try {
        new_frame.raise(nullptr, &controller, frame);
    } catch (const std::exception& e) {
        spdlog::error("MainModel::frame_handler: a frame listener failed. what(): {}", e.what());
    } catch (...) {
        spdlog::error("MainModel::frame_handler: a frame listener failed with an unknown exception");
    }

    if (pick_requested_.load(std::memory_order_acquire)) {
        try {
            serve_pick(controller);
        } catch (const std::exception& e) {
            spdlog::error("Failed to pick color. what(): {}", e.what());
        }
    }

    // The copy keeps the instance alive to the end of the frame; closing the device waits for
    // this frame, so the copy is never the last one.
    const InstancePtr instance = instance_of(controller);
    if (!instance)
        return;
    try {
        instance->sequence.onFrame(frame);
    } catch (const std::exception& e) {
        spdlog::error("Failed to take a sequence image. what(): {}", e.what());
    } catch (...) {
        spdlog::error("Failed to take a sequence image: unknown exception");
    }
}

void MainModel::serve_pick(VideoDeviceController& controller)
{
    cvngx::Vec2i position;
    {
        std::lock_guard lock(pick_mutex_);
        if (controller.name != pick_target_.device.name || controller.serial != pick_target_.device.serial)
            return;
        position = whole_position(pick_target_.position);
    }
    const cvngx::Color colour = colour_of(controller.get_pixel(position.x, position.y));
    std::lock_guard lock(pick_mutex_);
    // Dropped meanwhile (another device was selected): the colour belongs to nobody.
    if (controller.name != pick_target_.device.name || controller.serial != pick_target_.device.serial)
        return;
    picked_position_ = position;
    picked_colour_ = colour;
    pick_result_ready_.store(true, std::memory_order_release);
}

void MainModel::drop_pick_of_others(const DeviceID& selected)
{
    std::lock_guard lock(pick_mutex_);
    if (pick_target_.device == selected)
        return;
    pick_requested_.store(false, std::memory_order_release);
    pick_result_ready_.store(false, std::memory_order_release);
    pick_target_ = {};
}

void MainModel::pick_color(const DeviceID& device, cvngx::Vec2f position)
{
    {
        std::lock_guard lock(pick_mutex_);
        pick_target_ = {device, position};
    }
    pick_requested_.store(true, std::memory_order_release);

    // A paused device delivers no frame that could answer: it answers from its picture now.
    const ControllerPtr controller = find_device(device);
    if (!controller || !controller->is_paused())
        return;
    const cvngx::Vec2i at = whole_position(position);
    const cvngx::Color colour = colour_of(controller->get_pixel(at.x, at.y));
    color_picked.raise(nullptr, at, colour);
}

void MainModel::update()
{
    if (pick_result_ready_.exchange(false, std::memory_order_acq_rel)) {
        cvngx::Vec2i position;
        cvngx::Color colour;
        {
            std::lock_guard lock(pick_mutex_);
            position = picked_position_;
            colour = picked_colour_;
        }
        color_picked.raise(nullptr, position, colour);
    }

    std::vector<ControllerPtr> lost;
    for (const auto& [id, instance] : devices()) {
        const ControllerPtr controller = instance->controller();
        if (controller->device_lost) {
            device_lost.raise(nullptr, controller);
            lost.push_back(controller);
        } else if (controller->check_stalled()) {
            stream_stalled.raise(nullptr, controller);
        }
    }
    for (const ControllerPtr& controller : lost)
        remove_device(controller, true, true);
}

} // namespace app
