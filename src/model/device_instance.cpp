/*
 * Reads a device's histogram and sequence settings when the instance is made, ties the sequence's
 * callbacks to the model's handlers, and closes the controller at the end. The settings paths come
 * from file_path, which looks the folder up once and keeps it. Exceptions from reading or writing
 * these files become log lines, so a bad file does not stop the device from being opened. A
 * thread-local pointer, set by FrameScope, tells the destructor whether it runs inside a frame of
 * its own controller.
 */
#include "model/device_instance.h"

#include "helper/damaged_file.h"
#include "helper/directories.h"
#include "helper/file_exists.h"
#include "helper/files.h"
#include "helper/utf8.h"
#include "model/device_file_base.h"
#include "model/file_prefix_rule.h"
#include "model/pictures_folder.h"
#include "model/video_device_controller.h"

#include <spdlog/spdlog.h>

#include <cassert>
#include <optional>
#include <stdexcept>
#include <utility>

namespace app {

namespace {

// The controller whose frame the calling thread is handing on, if any.
thread_local const VideoDeviceController* frame_in_progress = nullptr;

// A prefix read from the sequence file gets the check the settings dock gives a typed one: one
// that cannot begin a file name would make every name of the sequence fail.
void keep_usable_prefix(ImageSequence& sequence, const std::wstring& file)
{
    // This is a copy; the new prefix takes effect only through setSettings below.
    SequenceViewData settings = sequence.getSettings();
    if (is_usable_file_prefix(settings.filenamePrefix))
        return;
    // The replacement is the parameter's own default, looked up by name. A missing entry or one
    // that is not a string throws, which loadSequence catches and logs.
    const auto parameter = sequence.parameterMap().find(L"filenamePrefix");
    const auto* prefix = parameter == sequence.parameterMap().end()
                             ? nullptr
                             : dynamic_cast<const helper::stringParameter*>(parameter->second.get());
    if (!prefix)
        throw std::logic_error("The sequence has no file name prefix.");
    spdlog::warn("The file name prefix '{}' in '{}' cannot begin a file name; '{}' is used instead.",
                 helper::utf8_for_log(settings.filenamePrefix), helper::utf8_for_log(file),
                 helper::utf8_for_log(prefix->defaultValue));
    settings.filenamePrefix = prefix->defaultValue;
    sequence.setSettings(std::move(settings));
}

} // namespace

DeviceInstance::FrameScope::FrameScope(const VideoDeviceController* controller) : previous_(frame_in_progress)
{
    frame_in_progress = controller;
}

DeviceInstance::FrameScope::~FrameScope()
{
    // Putting back the earlier pointer instead of null lets scopes nest: when a scope for B ends
    // inside one for A, the thread is again marked as handing on a frame of A.
    frame_in_progress = previous_;
}

DeviceInstance::DeviceInstance(std::shared_ptr<VideoDeviceController> controller, std::wstring settings_folder)
    : controller_(std::move(controller)), folder_(std::move(settings_folder))
{
    // Checked first, because the loading below reaches the device's identity through this pointer.
    if (!controller_)
        throw std::invalid_argument("DeviceInstance: no controller");
    loadHistogram();
    loadSequence();
    sequence.deviceName = display_name();

    // The callbacks capture this and read the handler at each call, so the model can set the
    // handlers after construction. The instance must therefore stay at its address.
    sequence.shotCallback = [this](const cvn_imagesource::image_descriptor& frame, const std::wstring& path) {
        return save_image_handler(frame, path);
    };
    sequence.stoppedCallback = [this](ImageSequence&) { sequence_stopped_handler(controller_); };
    sequence.startedCallback = [this](ImageSequence&) { sequence_started_handler(controller_); };
    sequence.questionCallback = [this](std::string folder, std::string file) {
        return question_handler(std::move(folder), std::move(file));
    };
}

DeviceInstance::~DeviceInstance()
{
    // Closing waits for the frame in progress, which on this very thread would never end.
    assert(frame_in_progress != controller_.get() && "a device instance destroyed on its own frame thread");
    // An exception that left the destructor would end the program, so a failed close is only
    // logged.
    try {
        controller_->close();
    } catch (const std::exception& e) {
        spdlog::error("DeviceInstance: closing the device failed. what(): {}", e.what());
    }
}

std::wstring DeviceInstance::display_name() const
{
    return controller_->device_id().display_name();
}

std::wstring DeviceInstance::file_path(const std::wstring& suffix)
{
    // If the lookup throws, folder_ stays empty and the next call tries again.
    if (folder_.empty())
        folder_ = settings_directory(); // may throw; each caller reports it
    return helper::from_path(helper::to_path(folder_) / helper::to_path(device_file_base(controller_) + suffix));
}

void DeviceInstance::loadHistogram()
{
    try {
        histogram_.load(file_path(L"_histogram.json"));
    } catch (const std::exception& e) {
        spdlog::error("Failed DeviceInstance::loadHistogram(). what(): {}", e.what());
    }
}

void DeviceInstance::loadSequence()
{
    try {
        const std::wstring path = file_path(L"_sequence.json");
        const std::optional<std::string> text = helper::read_settings_text(path);
        std::string error;
        // A missing or empty file leaves the sequence's settings as they are; text that cannot be
        // read goes to keep_damaged_file with the reason.
        if (text && !text->empty() && !sequence.deserialize(*text, error))
            helper::keep_damaged_file(path, error);
        keep_usable_prefix(sequence, path);
    } catch (const std::exception& e) {
        spdlog::error("Failed DeviceInstance::loadSequence(). what(): {}", e.what());
    }
    // A series killed while an image was being written left its temporary file in its folder.
    sweep_picture_folder(sequence.getSettings().targetDirectory);
}

void DeviceInstance::saveHistogram()
{
    try {
        histogram_.save(file_path(L"_histogram.json"));
    } catch (const std::exception& e) {
        spdlog::error("Failed to save file. what(): {}", e.what());
    }
}

void DeviceInstance::saveSequence()
{
    try {
        // The text is made and checked before the file is touched, so a failure here leaves the
        // previous file as it was.
        const std::string text = sequence.serialize();
        if (text.empty())
            throw std::runtime_error("The sequence settings could not be written as text.");
        helper::write_file(file_path(L"_sequence.json"), text);
    } catch (const std::exception& e) {
        spdlog::error("Failed DeviceInstance::saveSequence(). what(): {}", e.what());
    }
}

} // namespace app
