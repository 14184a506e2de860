// Opening, selecting and closing devices, the device list and the per-device state file.

#include "model/main_model.h"

#include "helper/directories.h"
#include "helper/file_exists.h"
#include "helper/free_memory.h"
#include "helper/plugin_broadcast.h"
#include "helper/utf8.h"
#include "model/device_file_base.h"
#include "model/video_device_controller.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>

using cvn_imagesource::DeviceID;

namespace app {

namespace {

void close_logged(VideoDeviceController& controller)
{
    try {
        controller.close();
    } catch (const std::exception& e) {
        spdlog::error("Failed to close device '{}'. what(): {}", helper::utf8_for_log(controller.device_id().display_name()),
                      e.what());
    }
}

std::wstring state_file_path(const MainModel::ControllerPtr& controller, const std::wstring& folder)
{
    const std::wstring base = folder.empty() ? settings_directory() : folder;
    return helper::from_path(helper::to_path(base) / helper::to_path(device_file_base(controller) + L".json"));
}

} // namespace

void MainModel::connect_controller(const ControllerPtr& controller)
{
    controller->frame_callback = [this](VideoDeviceController& c, const cvn_imagesource::image_descriptor& frame) {
        frame_handler(c, frame);
    };
    controller->filter_availability_callback = [this](VideoDeviceController& c) {
        filter_availability_changed.raise(nullptr, c);
    };
}

void MainModel::install_forwarders(DeviceInstance& instance, const ControllerPtr& controller)
{
    // The forwarders live in the instance, which holds the controller anyway; the sequence is
    // the instance's own.
    ImageSequence* sequence = &instance.sequence;
    instance.save_image_handler = [this, controller, sequence](const cvn_imagesource::image_descriptor& frame,
                                                               const std::wstring& path) {
        return save_sequence_image(controller, *sequence, frame, path);
    };
    instance.sequence_stopped_handler = [this](ControllerPtr c) { sequence_stopped.raise(nullptr, *c); };
    instance.sequence_started_handler = [this](ControllerPtr c) { sequence_started.raise(nullptr, *c); };
    instance.question_handler = [this](std::string folder, std::string file) {
        return overwrite_question(std::move(folder), std::move(file));
    };
}

void MainModel::apply_initial_format(const ControllerPtr& controller, const std::wstring& settings_folder)
{
    if (load_device_state(controller, settings_folder))
        return;
    controller->set_videoformat(controller->get_default_videoformat());
    // A device that offers no rates answers 0: its source keeps the rate it has.
    const float rate = controller->get_default_framerate();
    if (rate > 0.0f)
        controller->set_framerate(rate);
}

void MainModel::close_open_instance(const DeviceID& id)
{
    ControllerPtr open;
    {
        std::lock_guard lock(mutex_);
        const auto it = devices_.find(id);
        if (it != devices_.end())
            open = it->second->controller();
    }
    if (!open)
        return;
    // An ordinary close: its files are written before the new instance reads them, and its view
    // goes with device_closed.
    try {
        remove_device(open, true, true);
    } catch (const std::exception& e) {
        spdlog::error("MainModel::open_device: {0}", e.what());
    }
}

bool MainModel::open_device(const std::wstring& name, bool raise_opened)
{
    const bool from_file = helper::file_exists(name);
    ControllerPtr controller = controller_factory(from_file);
    if (!controller->open(name, [this](const DeviceID& id) { close_open_instance(id); })) {
        // open may leave the source open (a device that opened but is not valid).
        close_logged(*controller);
        return false;
    }
    const DeviceID id = controller->device_id();

    // Looked up once for all the device's files; a failure is reported by each file operation.
    std::wstring folder;
    try {
        folder = settings_directory();
    } catch (const std::exception&) {
    }
    auto instance = std::make_shared<DeviceInstance>(controller, folder);
    install_forwarders(*instance, controller);

    InstancePtr replaced;
    {
        std::lock_guard lock(mutex_);
        InstancePtr& slot = devices_[id];
        replaced = std::move(slot);
        slot = instance;
        if (replaced && selected_ == replaced)
            selected_.reset(); // the new device is selected below
    }
    if (replaced) {
        close_logged(*replaced->controller());
        replaced.reset();
    }
    connect_controller(controller);

    try {
        apply_initial_format(controller, folder);
    } catch (const std::exception& e) {
        // A device without a format it can deliver would be shown without a live view.
        spdlog::error("MainModel::open_device: {0}", e.what());
        {
            std::lock_guard lock(mutex_);
            const auto it = devices_.find(id);
            if (it != devices_.end() && it->second == instance)
                devices_.erase(it);
        }
        close_logged(*controller);
        return false;
    }
    if (raise_opened) {
        try {
            device_opened.raise(nullptr, controller);
        } catch (const std::exception& e) {
            spdlog::error("MainModel::open_device: {0}", e.what());
        }
    }
    select_device(id);
    return true;
}

void MainModel::select_device(const DeviceID& id)
{
    InstancePtr found;
    {
        std::lock_guard lock(mutex_);
        if (selected_ && same_device(*selected_->controller(), id))
            return;
        for (const auto& [key, instance] : devices_) {
            if (same_device(*instance->controller(), id)) {
                found = instance;
                break;
            }
        }
        if (found)
            selected_ = found;
    }
    if (!found) {
        spdlog::error("MainModel::select_device() failed: Device '{}' is not availabale.",
                      helper::utf8_for_log(id.display_name()));
        return;
    }
    drop_pick_of_others(id);
    device_selected.raise(nullptr, found->controller());
}

void MainModel::save_device_files(DeviceInstance& instance, const ControllerPtr& controller)
{
    if (controller->is_valid())
        save_device_state(controller);
    instance.saveHistogram();
    instance.saveSequence();
}

void MainModel::remove_device(const ControllerPtr& controller, bool select_next, bool notify)
{
    if (!controller)
        return;
    const DeviceID id = controller->device_id();
    InstancePtr instance;
    {
        std::lock_guard lock(mutex_);
        const auto it = devices_.find(id);
        if (it == devices_.end() || it->second->controller() != controller)
            return;
        instance = it->second;
    }
    save_device_files(*instance, controller);

    bool was_selected = false;
    InstancePtr next;
    {
        std::lock_guard lock(mutex_);
        const auto it = devices_.find(id);
        if (it != devices_.end() && it->second == instance)
            devices_.erase(it);
        was_selected = selected_ == instance;
        if (was_selected) {
            selected_.reset();
            // Chosen before anyone hears of the close, so that the window, the Device tab and
            // the docks move to this device and never to one the close picks on its own.
            if (select_next && !devices_.empty()) {
                next = devices_.begin()->second;
                selected_ = next;
            }
        }
    }
    // Waits for a frame in progress, whose thread then lets go of its copy of the instance: the
    // reference dropped here is the last one.
    close_logged(*controller);
    instance.reset();

    if (notify)
        device_closed.raise(nullptr, id);
    if (was_selected && select_next) {
        drop_pick_of_others(next ? next->controller()->device_id() : DeviceID{});
        device_selected.raise(nullptr, next ? next->controller() : nullptr);
    }
    // By now the device's frames are gone: its live view went with device_closed, and its
    // recordings and series were finished before that returned. Without notice, the caller
    // finishes the close and gives the memory back.
    if (notify)
        helper::release_free_memory();
}

bool MainModel::close_device(const std::wstring& name)
{
    const ControllerPtr old = selected_device();
    if (!old) {
        spdlog::error("MainModel::close_device() failed: No device selected.");
        return false;
    }
    const DeviceID old_id = old->device_id();
    if (!open_device(name, false))
        return false;
    remove_device(old, false, false);
    plugin_broadcast()->onDeviceClosed(old_id);
    helper::release_free_memory();
    return true;
}

void MainModel::close_all_devices()
{
    save_application_settings();
    {
        const DeviceMap open = devices();
        {
            std::lock_guard lock(mutex_);
            selected_.reset();
        }
        for (const auto& [key, instance] : open) {
            const ControllerPtr controller = instance->controller();
            save_device_files(*instance, controller);
            close_logged(*controller);
            device_closed.raise(nullptr, controller->device_id());
        }
        {
            std::lock_guard lock(mutex_);
            devices_.clear();
            selected_.reset();
        }
        // The instances go with `open`, outside the lock.
    }
    helper::release_free_memory();
}

std::vector<std::wstring> MainModel::get_device_list() const
{
    std::vector<ControllerPtr> cameras;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, instance] : devices_) {
            if (instance->controller()->is_camera)
                cameras.push_back(instance->controller());
        }
    }
    std::vector<std::wstring> names;
    for (const DeviceID& entry : VideoDeviceController::get_device_list()) {
        // The whole identity: cameras whose serial cannot be read all report "0".
        const bool open = std::any_of(cameras.begin(), cameras.end(),
                                      [&](const ControllerPtr& c) { return same_device(*c, entry); });
        if (!open)
            names.push_back(entry.display_name());
    }
    return names;
}

bool MainModel::load_device_state(const ControllerPtr& controller, const std::wstring& settings_folder)
{
    try {
        const std::wstring path = state_file_path(controller, settings_folder);
        if (!helper::file_exists(path))
            return false;
        controller->load_device_state(path);
        return true;
    } catch (const std::exception& e) {
        spdlog::error("Exception at VideoDeviceController::load_device_state: {}", e.what());
        return false;
    }
}

void MainModel::save_device_state(const ControllerPtr& controller)
{
    try {
        controller->save_device_state(state_file_path(controller, {}));
    } catch (const std::exception& e) {
        spdlog::error("Exception at VideoDeviceController::save_device_state: {}", e.what());
    }
}

} // namespace app
