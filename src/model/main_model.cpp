// The model's construction and destruction and its lookups.

#include "model/main_model.h"

#include "helper/utf8.h"
#include "model/image_recycler.h"
#include "model/save_image_thread.h"
#include "model/video_device_controller.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace app {

// The default factory only makes the controller; open_device opens it. Being a public member, the
// factory can be replaced before the first device opens.
MainModel::MainModel()
    : controller_factory([](bool from_file) { return std::make_shared<VideoDeviceController>(from_file); }),
      recycler_(ImageRecycler::create(3)),
      writer_(std::make_unique<save_image_thread>())
{
    // Runs on the writer's thread and holds a bare pointer to the model, so the writer has to be
    // gone before save_error is; the destructor resets it first for that reason.
    writer_->error_callback = [this](const SaveFailure& failure) { save_error.raise(nullptr, failure); };
}

MainModel::~MainModel()
{
    // Closing works on a copy because close waits for a frame in progress, and that frame may
    // itself be waiting for mutex_; closing under the lock could deadlock.
    DeviceMap open;
    {
        std::lock_guard lock(mutex_);
        open = devices_;
    }
    // No frame may reach the model once it is gone, also of a device someone else still holds;
    // after the close no frame is under way, so the callbacks can go.
    for (const auto& [id, instance] : open) {
        const ControllerPtr controller = instance->controller();
        // Caught per device, so that one failed close neither skips the devices after it nor lets
        // an exception leave the destructor, which would end the program.
        try {
            controller->close();
        } catch (const std::exception& e) {
            spdlog::error("MainModel: closing '{}' failed. what(): {}", helper::utf8_for_log(id.display_name()), e.what());
        }
        controller->frame_callback = nullptr;
        controller->filter_availability_callback = nullptr;
    }
    // What is still queued is written now, while the lists that hear of a failure still exist.
    writer_.reset();
}

MainModel::ControllerPtr MainModel::selected_device() const
{
    std::lock_guard lock(mutex_);
    return selected_ ? selected_->controller() : nullptr;
}

MainModel::InstancePtr MainModel::selected_instance() const
{
    std::lock_guard lock(mutex_);
    return selected_;
}

bool MainModel::same_device(const VideoDeviceController& controller, const cvn_imagesource::DeviceID& id)
{
    // Both parts count: cameras whose serial cannot be read all report "0", so the serial alone
    // would take two different models for one device.
    return controller.name == id.name && controller.serial == id.serial;
}

MainModel::InstancePtr MainModel::find_device_instance(const cvn_imagesource::DeviceID& id) const
{
    std::lock_guard lock(mutex_);
    for (const auto& [key, instance] : devices_) {
        if (same_device(*instance->controller(), id))
            return instance;
    }
    return nullptr;
}

MainModel::ControllerPtr MainModel::find_device(const cvn_imagesource::DeviceID& id) const
{
    const InstancePtr instance = find_device_instance(id);
    return instance ? instance->controller() : nullptr;
}

Histogram* MainModel::find_histogram(const cvn_imagesource::DeviceID& id) const
{
    std::lock_guard lock(mutex_);
    // Searches by the map's key order, whereas find_device compares name and serial through
    // same_device. The raw pointer returned keeps nothing alive.
    const auto it = devices_.find(id);
    return it == devices_.end() ? nullptr : it->second->histogram();
}

MainModel::DeviceMap MainModel::devices() const
{
    std::lock_guard lock(mutex_);
    return devices_;
}

size_t MainModel::device_count() const
{
    std::lock_guard lock(mutex_);
    return devices_.size();
}

MainModel::InstancePtr MainModel::instance_of(const VideoDeviceController& controller) const
{
    std::lock_guard lock(mutex_);
    for (const auto& [key, instance] : devices_) {
        // Compares addresses, not identities: while a device is being replaced, two controllers
        // can carry the same name and serial. One whose entry has been replaced gets null.
        if (instance->controller().get() == &controller)
            return instance;
    }
    return nullptr;
}

bool MainModel::wait_images_written(std::chrono::milliseconds timeout)
{
    return writer_->wait_idle(timeout);
}

} // namespace app
