#pragma once

// One open device as the model keeps it: its controller, its live histogram, its image sequence
// and the four forwarders through which the sequence reaches the model. It reads the device's
// histogram and sequence files when it is made and writes them when the model asks.
//
// Held through shared pointers only. The constructor, the file operations and the destructor run
// on the user-interface thread; the sequence and its forwarders also run on the device's frame
// thread. The destructor closes the controller, which waits for a frame in progress: an instance
// must never be destroyed on its own frame thread (checked in debug builds).

#include "imagetypes/image_types.h"
#include "model/histogram.h"
#include "model/image_sequence.h"

#include <functional>
#include <memory>
#include <string>

namespace app {

class VideoDeviceController;

class DeviceInstance {
    // First, so that they are destroyed last: the sequence and the forwarders use them.
    const std::shared_ptr<VideoDeviceController> controller_;
    Histogram histogram_;

public:
    // Reads the histogram and sequence files, clears the sequence's folder of the temporary files
    // of killed saves (sweep_picture_folder) and connects the sequence to the forwarders. The
    // settings directory, when the caller has looked it up already; else it is looked up here.
    explicit DeviceInstance(std::shared_ptr<VideoDeviceController> controller, std::wstring settings_folder = {});
    ~DeviceInstance();
    DeviceInstance(const DeviceInstance&) = delete;
    DeviceInstance& operator=(const DeviceInstance&) = delete;

    std::shared_ptr<VideoDeviceController> controller() const { return controller_; }
    Histogram* histogram() { return &histogram_; }
    // The display string of the controller's device identity.
    std::wstring display_name() const;

    ImageSequence sequence;

    // Set by the model right after construction, before the device delivers frames. A forwarder
    // still empty when the sequence calls it throws std::bad_function_call. The image handler
    // answers whether the writer took the image.
    std::function<bool(const cvn_imagesource::image_descriptor& frame, const std::wstring& path)> save_image_handler;
    std::function<void(std::shared_ptr<VideoDeviceController>)> sequence_started_handler;
    std::function<void(std::shared_ptr<VideoDeviceController>)> sequence_stopped_handler;
    std::function<bool(std::string folder, std::string file)> question_handler;

    // Each catches and logs its own failures; a missing file is no failure.
    void loadHistogram();
    void loadSequence();
    void saveHistogram();
    void saveSequence();

    // Marks the calling thread as handing on a frame of this controller for the guard's
    // lifetime, so that destroying an instance there is caught in debug builds.
    class FrameScope {
    public:
        explicit FrameScope(const VideoDeviceController* controller);
        ~FrameScope();
        FrameScope(const FrameScope&) = delete;
        FrameScope& operator=(const FrameScope&) = delete;

    private:
        const VideoDeviceController* previous_;
    };

private:
    // The settings directory joined with the device's file base and the suffix.
    std::wstring file_path(const std::wstring& suffix);

    std::wstring folder_; // the settings directory, once looked up
};

} // namespace app
