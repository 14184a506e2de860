#pragma once

// The controller of one open device: it owns the device's image source (a camera, or a still
// image served like one) and its filter chain, hands every frame on, snaps, sets formats and
// rates, keeps the device's filter and state files, watches for a stalled stream and answers
// colour picks.
//
// Threads. Everything is called on the user-interface thread except imageready_handler, which
// runs on the source's delivery thread, stop and the restart after a trigger change, which run
// on the thread that changed the camera property, and devicelost_handler, which runs on the
// capture library's notification thread. The device mutex is held for the whole hand-off of a
// frame; no operation waits for a delivery to end (the source's stop or pause) while it holds
// that mutex, since the delivery may be waiting for it. For the same reason frame_callback must
// not start, stop, pause, resume or close its own controller. Values the frame thread shares
// with the others are atomics or sit behind a mutex of their own.

#include "filter/filter_pipeline.h"
#include "helper/clock.h"
#include "imagesource/device_id.h"
#include "imagesource/imagesource_base.h"
#include "model/snap_image.h"
#include "model/view_settings.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace app {

class VideoDeviceController {
public:
    using FrameCallback = std::function<void(VideoDeviceController&, const cvn_imagesource::image_descriptor&)>;
    using FilterAvailabilityCallback = std::function<void(VideoDeviceController&)>;
    using Clock = std::function<int64_t()>;

    // A still-image source when from_file is set, else a camera source on the capture library.
    explicit VideoDeviceController(bool from_file);
    // Over a source made elsewhere (tests, tools). is_camera says whether it stands for a
    // camera: only a camera has a device state and properties worth asking for.
    VideoDeviceController(std::shared_ptr<cvn_imagesource::imagesource_base> source, bool is_camera);
    // Takes the callbacks back from the source; neither stops nor closes it (close first).
    ~VideoDeviceController();
    VideoDeviceController(const VideoDeviceController&) = delete;
    VideoDeviceController& operator=(const VideoDeviceController&) = delete;

    const bool is_camera;
    const std::shared_ptr<cvn_imagesource::imagesource_base> source;
    // Held by the frame hand-off for a whole frame; live control takes it to set or clear live.
    std::mutex device_mutex;

    // The device as opened last: the camera's name or the image file's path, and the serial
    // ("" for an image file). Written by open on the user-interface thread only.
    std::wstring name;
    std::wstring serial;
    cvn_imagesource::DeviceID device_id() const { return {name, serial}; }

    // Set once, when the source reports the device lost; never cleared.
    std::atomic<bool> device_lost{false};
    // Frames per second for the status bar: the configured rate at start, then the measured one.
    std::atomic<float> current_fps{0.0f};

    // Called for every frame handed on, on the frame thread with the device mutex held. Set by
    // the owner while no frames are handed on (before start). An exception it throws is logged
    // and the frame is still counted and served to a waiting snap.
    FrameCallback frame_callback;
    // Called whenever filters_allowed() changes, on the thread that changed the format.
    FilterAvailabilityCallback filter_availability_callback;

    // --- Opening ---

    // Called with the identity of a device that opened valid, before its filter files are read.
    using BeforeFilesHook = std::function<void(const cvn_imagesource::DeviceID&)>;

    // Closes what was open, then opens a device by display string or an image file by path.
    // True when the device is open and valid. An open that throws is logged ("Failed to open
    // device. what(): ...") and gives false. The hook lets the owner close another open instance
    // of the same device first, so that its files are written before they are read again; it
    // must not throw.
    bool open(const std::wstring& device, const BeforeFilesHook& before_files = {});
    // Writes the filter files only when the open read them.
    void close();
    bool is_valid() const;
    // The import-image pseudo device, then every capture device, in the library's order.
    static std::vector<cvn_imagesource::DeviceID> get_device_list();

    // --- Formats and rates; each asks the source at the time of the call ---

    cvn_imagesource::video_format_info get_videoformat();
    std::wstring get_videoformat_name();
    std::vector<int> get_pixelformats();
    std::vector<std::pair<int, int>> get_resolutions(int type);
    std::vector<cvn_imagesource::video_format_info> get_preferred_videoformats();
    std::wstring get_default_videoformat();
    std::vector<float> get_framerates();
    bool has_framerates();
    float get_framerate();
    float get_default_framerate();

    // Sets the format and then the offered rate nearest the one before.
    void set_videoformat(const std::wstring& format_name);
    void set_videoformat(int type, int width, int height);
    // Stops live first when live (and does not restart it). A rate that is not a positive
    // number never reaches the source: the call is logged and changes nothing.
    void set_framerate(float rate);
    void set_videonorm(const std::string& norm);
    void set_inputchannel(const std::string& channel);
    bool has_videonorms();
    std::vector<std::string> get_videonorms();
    std::string get_videonorm();
    bool has_inputchannels();
    std::vector<std::string> get_inputchannels();
    std::string get_inputchannel();
    bool has_BinningModes();
    std::string get_BinningMode();
    std::vector<std::string> get_BinningModes();
    // Switches to the mode with this label, then to the format nearest the old picture size
    // under the new factors and the default rate. A mode, format or rate the source refuses
    // puts the old mode, format and rate back, and its error is thrown again as
    // std::runtime_error with the same text.
    void set_BinningMode(const std::string& label);

    // Whether the current pixel type can be filtered (RGB24, RGB32, RGB64, MONO8, MONO16).
    void update_filter_availability();
    bool filters_allowed() const { return filters_allowed_.load(); }
    FilterPipeline& filters() { return filters_; }

    // --- Frames, live control and snap ---

    void imageready_handler(const cvn_imagesource::image_descriptor& frame);
    void start();
    void stop();
    // Snaps the picture that stands for the paused device, then pauses the source.
    void pause();
    void resume();
    bool is_live() const { return live_.load(); }
    bool is_paused() const;
    // The frame being handed on becomes the paused device's picture: the live view must show it,
    // as no frame follows it. Call it from within frame_callback.
    bool is_pause_picture() const { return frame_snap_.pause_picture; }
    // The next frame handed on, copied into a picture the caller owns; on a paused device its
    // picture at once. Gives up after snap_timeout (the request is then withdrawn). Callers on
    // several threads are served one after the other.
    SnapResult snap_image();
    // A snap waits for its frame. Any thread.
    bool snap_waiting() const { return snap_request_.load(); }
    // The snap's time limit; tests shorten it. Set while nobody snaps.
    std::chrono::milliseconds snap_timeout{1000};

    // --- Files ---

    // The capture library's device state, read from or written to the file (cameras only; an
    // empty or missing file changes nothing). Errors pass to the caller.
    void load_device_state(std::wstring path);
    void save_device_state(std::wstring path);
    // One parameter file per filter in the settings directory, named by the device's file base,
    // the filter's name and "_.json". A failing filter is logged and the others still handled.
    void loadFilters();
    void saveFilters();
    std::wstring filter_file_path(const std::wstring& filter_name) const;

    // --- Properties, trigger, watchdog, colour pick ---

    std::vector<std::weak_ptr<cvn_imagesource::property_item>> get_property_items();
    // The first interface of that kind in an element of that id in an item of that id, looking
    // on through every match; null when there is none.
    std::shared_ptr<cvn_imagesource::property_interface> find_property_interface(int item_id, int element_id, int kind);
    std::shared_ptr<cvn_imagesource::property_abs> find_abs_interface(int item_id, int element_id);
    std::shared_ptr<cvn_imagesource::property_list> find_list_interface(int item_id, int element_id);
    std::shared_ptr<cvn_imagesource::property_switch> find_switch_interface(int item_id, int element_id);
    bool is_trigger_enabled();
    // Seconds; 0 when the camera has no exposure.
    float get_exposure();
    // Every range, absolute value, switch and list back to its default.
    void reset_properties();
    void property_changed_handler(cvn_imagesource::property_interface& changed);
    void devicelost_handler();

    // True once per arming when a live, untriggered, unpaused stream handed on no frame for a
    // whole period (5000 ms plus the exposure). Called on every tick.
    bool check_stalled();
    // The main controller switches the watchdog off while it shows its no-images message;
    // switching it on starts a new period from now.
    void set_stall_check_enabled(bool enabled);
    bool stall_check_enabled() const { return stall_check_enabled_.load(); }

    // The pixel at (x, y) as red, green, blue and a fourth byte: of the frame being handed on
    // (call it from within frame_callback), or of the paused device's picture.
    std::array<uint8_t, 4> get_pixel(int x, int y);

    // --- View settings, shared with the frame thread (a sequence shot turns its picture) ---

    ViewSettings view_settings() const;
    void set_view_settings(const ViewSettings& settings);

    // The monotonic clock of the watchdog and the frame-rate meter (milliseconds). Tests set
    // their own before the device starts.
    void set_clock(Clock clock);

private:
    // Puts a binning mode back, with its format and rate where given (empty, 0: left as they
    // are); a step that fails is logged and the others are still tried.
    void restore_binning(const cvn_imagesource::binning_mode& mode, const std::string& format, float rate);
    void install_callbacks();
    // Clears live, without calling the source after a device loss.
    void leave_live();
    // The start's checks and resets under the device mutex; false when nothing is to start.
    bool prepare_start();
    void rearm_watchdog(bool armed);
    void tick_meter();
    bool run_filters(const cvn_imagesource::image_descriptor& frame, cvn_imagesource::image_descriptor& working);
    void report_filter_error(const char* text);
    // The snap request waiting as a frame starts, for that frame to serve (none: number 0).
    struct FrameSnap {
        uint64_t request = 0;
        bool pause_picture = false;
    };
    FrameSnap waiting_snap();
    // Serves the request of that number with the frame; false when it is no longer waiting.
    bool serve_snap(const cvn_imagesource::image_descriptor& frame, uint64_t request);
    SnapResult snap(bool pause_picture);
    std::shared_ptr<const SnapImage> stored_snapshot();
    int64_t now() const;

    // Serialises start, stop, pause and resume; never taken by the frame path.
    std::mutex control_mutex_;
    // Pause asks for the paused device's picture; once a frame has become it, the frames that
    // still come before the source pauses are not handed on, so none replaces it on screen.
    enum class PausePicture : uint8_t { none, wanted, taken };
    std::atomic<PausePicture> pause_picture_{PausePicture::none};
    std::atomic<bool> live_{false};
    bool opened_ = false;
    // The filter files were read at open, so the filters hold the user's settings.
    bool filters_loaded_ = false;

    FilterPipeline filters_;
    // The pipeline's filters, fixed at construction.
    const std::vector<std::shared_ptr<filter::FilterBase>> filter_list_;
    std::atomic<bool> filters_allowed_{false};
    // The frame thread's own, under the device mutex.
    cvn_imagesource::image_descriptor filter_output_{};
    std::vector<uint8_t> filter_buffer_;
    std::string last_filter_error_;
    cvn_imagesource::image_descriptor last_frame_{};

    // Snap hand-off. The request flag is read by the frame thread without a lock on every
    // frame; it is set, served and withdrawn under snap_mutex_, with the request's number and
    // whether it asks for the paused device's picture.
    std::mutex snap_call_mutex_;
    std::atomic<bool> snap_request_{false};
    uint64_t snap_number_ = 0;
    bool snap_for_pause_ = false;
    // Which request the frame being handed on serves, decided before it is handed on (frame
    // thread, under the device mutex). A request made while the frame is on its way waits for
    // the next one: the frame was handed on as an ordinary frame, which the live view's throttle
    // may have dropped, and as the paused device's picture it would never be shown.
    FrameSnap frame_snap_;
    std::mutex snap_mutex_;
    std::condition_variable snap_done_cv_;
    bool snap_done_ = false;
    std::shared_ptr<SnapImage> snapshot_;       // handed out, never written again while shared
    std::shared_ptr<SnapImage> spare_snapshot_; // the one before; the frame thread's own

    // Watchdog.
    std::atomic<bool> stall_check_enabled_{true};
    std::atomic<bool> stall_armed_{false};
    std::atomic<int64_t> stall_check_time_{0};
    std::atomic<uint64_t> frame_count_{0};
    std::atomic<uint64_t> frame_count_at_check_{0};

    // Ticked on the frame thread, reset by start on another.
    std::mutex meter_mutex_;
    helper::fps_counter meter_;
    Clock clock_ = &helper::steady_time_ms;

    mutable std::mutex view_mutex_;
    ViewSettings view_settings_;
};

} // namespace app
