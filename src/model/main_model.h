#pragma once

// The one application-wide model of the open devices: it owns every open device as a
// DeviceInstance, keeps which one is selected, owns the image writer, reads and writes
// "configuration.json" and publishes what happens to the devices as events.
//
// Threads. Everything is called on the user-interface thread except frame_handler, which each
// device's controller calls on its frame thread with its device mutex held, and save_image,
// which sequence shots call there too. `devices` and `selected` sit behind the model's lock; a
// lookup holds it only to copy a pointer out. The lock is never held while an event is raised,
// a controller is called or a device is closed: a frame thread enters the model holding its
// device mutex, so the model's lock always comes after a device mutex, never before.
//
// Events are raised with a null sender; `new_frame` on a frame thread, `sequence_stopped` there
// when a series ends by itself, `sequence_image_saved`, `save_error` and `sequence_write_failed`
// on the writer's thread, all others on the user-interface thread. Listeners are added before
// any device opens.

#include "gx/types/color.h"
#include "gx/types/vec2.h"
#include "helper/event.h"
#include "imagesource/device_id.h"
#include "imagetypes/image_types.h"
#include "model/device_instance.h"
#include "model/save_failure.h"
#include "model/snap_image.h"
#include "model/view_settings.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ImageUtil {
struct Image;
}

namespace app {

class VideoDeviceController;
class ImageRecycler;
class save_image_thread;
class ImageSequence;

class MainModel {
public:
    using ControllerPtr = std::shared_ptr<VideoDeviceController>;
    using InstancePtr = std::shared_ptr<DeviceInstance>;
    using DeviceMap = std::map<cvn_imagesource::DeviceID, InstancePtr>;
    // Makes the controller of a device to open: over a still-image source when from_file is set,
    // else over a camera. Tests and tools put in their own sources.
    using ControllerFactory = std::function<ControllerPtr(bool from_file)>;

    static constexpr const char* settings_file_name = "configuration.json";

    // Starts the image writer.
    MainModel();
    // Closes what is still open (without writing files), then lets the writer finish.
    ~MainModel();
    MainModel(const MainModel&) = delete;
    MainModel& operator=(const MainModel&) = delete;

    // Where the save-image dialog starts; kept in "configuration.json".
    std::wstring image_directory;
    // The devices in the order of their live views; written by the main controller, read when
    // "configuration.json" is written.
    std::vector<cvn_imagesource::DeviceID> device_order;
    ControllerFactory controller_factory;

    // --- Events ---
    Event<cvngx::Vec2i, const cvngx::Color&> color_picked;
    Event<ControllerPtr> device_opened;
    Event<const cvn_imagesource::DeviceID&> device_closed;
    // An empty pointer when no device is left.
    Event<ControllerPtr> device_selected;
    Event<ControllerPtr> device_lost;
    Event<ControllerPtr> stream_stalled;
    Event<ControllerPtr> device_failed_to_start;
    // The frame's pixels belong to the controller and are valid only during the call.
    Event<VideoDeviceController*, cvn_imagesource::image_descriptor> new_frame;
    Event<VideoDeviceController&> sequence_stopped;
    Event<VideoDeviceController&> sequence_started;
    // A sequence start found files it may write over (folder, next file name): true goes on.
    std::function<bool(std::string, std::string)> overwrite_question;
    Event<ControllerPtr> live_starting;
    // A sequence image is on disk, under that path.
    Event<VideoDeviceController&, const std::wstring&> sequence_image_saved;
    Event<VideoDeviceController&> filter_availability_changed;
    // A setter of the live control below changed the selected device's format, rate, norm,
    // input channel or binning mode, or tried to and put the old one back: what the device
    // offers (formats, sizes, rates) may differ now. Raised after the change, also when it threw.
    Event<ControllerPtr> format_changed;
    // An image that is no sequence image (a snapshot) could not be written.
    Event<const SaveFailure&> save_error;
    // An image of the device's sequence could not be written; the sequence has stopped. Raised
    // once per run, for its first failure; the later failures of the run are only logged.
    Event<const cvn_imagesource::DeviceID&, const SaveFailure&> sequence_write_failed;

    // --- Lookups; each copies a pointer out ---
    ControllerPtr selected_device() const;
    InstancePtr selected_instance() const;
    // The open device whose controller's name and serial both equal the identity's.
    InstancePtr find_device_instance(const cvn_imagesource::DeviceID& id) const;
    ControllerPtr find_device(const cvn_imagesource::DeviceID& id) const;
    // Null when no device is stored under the identity. The histogram lives as long as its
    // device instance.
    Histogram* find_histogram(const cvn_imagesource::DeviceID& id) const;
    // A copy of the open devices, in map order.
    DeviceMap devices() const;
    // How many devices are open, without copying the map (the frame path asks on every frame).
    size_t device_count() const;

    // --- Opening, selecting, closing ---

    // Opens a camera by display string, or an image file (or folder) when the name exists in
    // the file system, and selects it; the device is not started. A device of the same identity
    // that is open already (a picture imported again) is closed first, files saved and
    // device_closed raised, before the new one reads them. False when it did not open,
    // or when neither its saved state nor its default format and rate could be applied (it is
    // closed again then). A file-system query that fails throws filesystem_error "exists".
    bool open_device(const std::wstring& name, bool raise_opened);
    void select_device(const cvn_imagesource::DeviceID& id);
    // Saves the device's files, closes it and forgets it.
    void remove_device(const ControllerPtr& controller, bool select_next, bool notify);
    // Replaces the selected device by the named one; true when it did.
    bool close_device(const std::wstring& name);
    // Writes "configuration.json", then saves the files of every device and closes it.
    void close_all_devices();
    // Display strings of the devices that can be opened: the import pseudo device, then the
    // cameras that are not open.
    std::vector<std::wstring> get_device_list() const;

    // --- Per-device state file, in the settings directory (looked up when not given) ---
    bool load_device_state(const ControllerPtr& controller, const std::wstring& settings_folder = {});
    void save_device_state(const ControllerPtr& controller);

    // --- "configuration.json" ---
    void save_application_settings();
    // Reopens the listed devices with their view state and starts them.
    void load_application_settings();
    // Opens the device of one "devices" element, restores its view state and starts it; true
    // when it opened. A view state of the wrong type throws the JSON library's error and leaves
    // the device open, selected and stopped.
    bool open_configured_device(const std::wstring& name, nlohmann::json element);

    // --- Saving images ---

    // Turns the frame upright by the view settings (the rotation cut to whole degrees), lets the
    // plug-ins draw their overlays into it and queues it for writing. False when nothing was
    // queued: a frame without pixels or of a type that cannot be turned, or a writer whose
    // queue is full.
    bool save_image(const cvn_imagesource::image_descriptor& frame, const ViewSettings& view,
                    cvn_imagesource::DeviceID device, std::wstring path, int quality);
    // One image of a running sequence, on the device's frame thread: true when the writer took
    // it, false when it had no room (nothing is turned then). The image is announced once it is
    // written; the first failed write of the run stops the sequence. Throws for a frame that
    // holds no picture.
    bool save_sequence_image(const ControllerPtr& controller, ImageSequence& sequence,
                             const cvn_imagesource::image_descriptor& frame, const std::wstring& path);
    // Until every queued image is written (tools and tests); false when the time ran out.
    bool wait_images_written(std::chrono::milliseconds timeout);
    save_image_thread& image_writer() { return *writer_; }

    // --- Live control of the selected device ---
    void set_BinningMode(const std::string& label);
    void set_framerate(double rate);
    void set_inputchannel(const std::string& channel);
    void set_videoformat(std::wstring format_name);
    void set_videoformat(int type, int width, int height);
    void set_videonorm(const std::string& norm);
    // The next frame (waiting at most a second), or the paused device's picture; empty when
    // nothing is selected.
    SnapResult snap_image();
    // Never throws: a failure is raised as device_failed_to_start.
    void start();
    void stop();

    // --- Frames, colour pick, periodic update ---

    // Every frame of every device, on its frame thread.
    void frame_handler(VideoDeviceController& controller, const cvn_imagesource::image_descriptor& frame);
    // The pointer is over the live view of that device, at that image position: its frames
    // answer with the colour there, published by the next update (at once for a paused device).
    void pick_color(const cvn_imagesource::DeviceID& device, cvngx::Vec2f position);
    // On every tick: publishes a picked colour, reports lost and stalled devices and removes the
    // lost ones.
    void update();

    // Whether the controller is the device of that identity, without building its identity (which
    // allocates): for the frame path.
    static bool same_device(const VideoDeviceController& controller, const cvn_imagesource::DeviceID& id);

private:
    void connect_controller(const ControllerPtr& controller);
    // Closes the open device of that identity, if any, as the close command does.
    void close_open_instance(const cvn_imagesource::DeviceID& id);
    void install_forwarders(DeviceInstance& instance, const ControllerPtr& controller);
    // The instance whose controller is this one, by identity of the object.
    InstancePtr instance_of(const VideoDeviceController& controller) const;
    void save_device_files(DeviceInstance& instance, const ControllerPtr& controller);
    // Applies the saved state or else the default format and rate; throws when neither could be.
    void apply_initial_format(const ControllerPtr& controller, const std::wstring& settings_folder);
    // Stops the selected device when live, makes the change, starts it again.
    template <class Change>
    void change_selected(const char* operation, Change change);
    // Reads the colour at the requested position when the frame is of the requested device.
    void serve_pick(VideoDeviceController& controller);
    // The selection changed: a pick aimed at another device, and its colour not yet published,
    // are forgotten.
    void drop_pick_of_others(const cvn_imagesource::DeviceID& selected);
    // The frame upright by the view, with the plug-ins' overlays; null for a frame without
    // pixels or of a type that cannot be turned.
    std::shared_ptr<ImageUtil::Image> prepare_image(const cvn_imagesource::image_descriptor& frame,
                                                    const ViewSettings& view, const cvn_imagesource::DeviceID& device);

    // Saved images are made in memory that comes back from the writer.
    std::shared_ptr<ImageRecycler> recycler_;
    std::unique_ptr<save_image_thread> writer_;

    mutable std::mutex mutex_; // devices_ and selected_
    DeviceMap devices_;
    InstancePtr selected_;

    // The colour pick. The request flag is set by a request and stays set until a change of
    // selection drops the pick; the target and the served colour are exchanged whole under
    // pick_mutex_.
    struct PickTarget {
        cvn_imagesource::DeviceID device;
        cvngx::Vec2f position;
    };
    std::atomic<bool> pick_requested_{false};
    std::atomic<bool> pick_result_ready_{false};
    mutable std::mutex pick_mutex_;
    PickTarget pick_target_;
    cvngx::Vec2i picked_position_;
    cvngx::Color picked_colour_;
};

} // namespace app
