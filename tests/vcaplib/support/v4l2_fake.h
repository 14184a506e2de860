#pragma once

// A fake V4L2 device layer for the back-end's tests: cameras with formats, sizes, frame
// intervals, inputs, norms and controls, memory-mapped buffers filled from frames the test
// pushes, faults on chosen calls, unplugging, and udev events. It answers the ioctls the way the
// kernel's V4L2 and videobuf2 code does where the back-end depends on it.

#include "vcaplib/v4l2/backend.h"
#include "vcaplib/v4l2/hotplug.h"
#include "vcaplib/v4l2/io.h"
#include "vcaplib/v4l2/udev_nodes.h"
#include "vcaplib_support.h"

#include <linux/videodev2.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace v4l2fake {

using namespace std::chrono_literals;

struct Size {
    uint32_t width, height;
    std::vector<v4l2_fract> intervals; // frame intervals (1/30 for 30 fps)
    std::optional<v4l2_frmival_stepwise> interval_range = std::nullopt; // or any interval of a range
};

struct Format {
    uint32_t fourcc;
    std::vector<Size> sizes;                    // discrete sizes
    std::optional<v4l2_frmsize_stepwise> range; // or a stepwise size range
    std::vector<v4l2_fract> range_intervals;    // the intervals of every size of the range
    bool enumerates_sizes = true; // false: only VIDIOC_TRY_FMT tells the range
};

struct Control {
    uint32_t id;
    uint32_t type;
    std::string name;
    int32_t minimum, maximum, step, default_value;
    uint32_t flags = 0;
    std::map<uint32_t, std::string> menu; // the entries offered
    int32_t value = 0;
};

struct Standard {
    v4l2_std_id id;
    std::string name;
    v4l2_fract frame_period;
};

struct Camera {
    // What udev knows.
    std::string devnode = "/dev/video0";
    std::string port_path = "pci-0000:00:14.0-usb-0:1:1.0";
    int index = 0;
    std::string usb_serial;
    std::string udev_capabilities = ":capture:";
    // What the driver answers.
    std::string card = "Fake Camera";
    uint32_t device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    std::vector<Format> formats;
    std::vector<std::string> inputs = {"Camera 1"};
    std::vector<Standard> standards;
    std::vector<Control> controls;
    uint32_t row_padding = 0; // bytes added to every row (bytesperline)
    uint32_t quantization = V4L2_QUANTIZATION_DEFAULT;
    // The format and interval the camera was left in.
    uint32_t fourcc = 0;
    uint32_t width = 0, height = 0;
    v4l2_fract interval{1, 30};
    // Faults: the errno the call fails with (0: none).
    int open_error = 0;
    int s_fmt_error = 0;
    int reqbufs_error = 0;
    int streamon_error = 0;
};

// The card names the test cameras' drivers report, and the names the library lists them by.
// Invented names: no real camera, card or maker is named in the tests.
inline constexpr char webcam_card[] = "Tavelo HD Webcam T30";
// With a '/' and a control character, which the listed name leaves out.
inline constexpr char mono_card[] = "Brimm MX/640\x01";
inline constexpr char mono_listed[] = "Brimm MX640";
inline constexpr char analog_card[] = "Zeltra AV2 video (Morvane)";
// A memory-to-memory decoder, which is no camera.
inline constexpr char decoder_card[] = "Quelvix decoder";

// The listed names as the library's wide strings (the names are ASCII).
inline std::wstring wide(std::string_view ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}
inline const std::wstring webcam_name = wide(webcam_card);
inline const std::wstring mono_name = wide(mono_listed);
inline const std::wstring analog_name = wide(analog_card);

// Test cameras.
Camera webcam();        // YUYV and MJPG up to 1920x1080, an H.264 format, the common UVC controls
Camera webcam_meta();   // the webcam's metadata node (/dev/video1)
Camera mono_camera();   // GREY, Y16 and Y10 over a stepwise size range, no serial (/dev/video2)
Camera analog_grabber(); // two inputs, PAL and NTSC, BGR24; enumerates neither sizes nor intervals (/dev/video3)
Camera decoder();       // a memory-to-memory device (/dev/video9)

class Fake final : public VcapLib::v4l2::DeviceIo, public VcapLib::v4l2::NodeSource {
public:
    Fake();
    ~Fake() override;

    // Attaching, removing and renumbering. A removed camera is gone from the node list; its
    // open descriptors answer ENODEV and poll reports an error.
    void attach(const Camera& camera);
    void unplug(const std::string& devnode);
    void renumber(const std::string& devnode, const std::string& new_devnode);
    // Changes a camera's settings or faults.
    template <class F>
    void change(const std::string& devnode, F&& f)
    {
        std::lock_guard lock(mutex_);
        f(find(devnode)->model);
    }

    // Queues a frame; it fills the next buffer the back-end has queued while streaming.
    void push_frame(const std::string& devnode, std::vector<uint8_t> bytes, uint32_t flags = 0,
                    std::optional<uint32_t> bytes_used = std::nullopt);
    // Waits until every pushed frame has been taken from the driver.
    bool wait_taken(const std::string& devnode, std::chrono::milliseconds timeout = 10s);
    // Waits until every pushed frame has been taken and its buffer queued again (the frame was
    // delivered or dropped); false when the camera stopped streaming first.
    bool wait_handled(const std::string& devnode, std::chrono::milliseconds timeout = 10s);
    // Waits until a poll on one of the camera's descriptors is blocked, waiting for a frame.
    bool wait_polling(const std::string& devnode, std::chrono::milliseconds timeout = 10s);
    // The calls that changed the device, in order ("S_FMT YUYV 640x480", "S_CTRL 0x00980900=5").
    std::vector<std::string> calls(const std::string& devnode);
    void clear_calls(const std::string& devnode);
    int count_calls(const std::string& devnode, const std::string& prefix);
    // Times the controls were enumerated from the first.
    int control_enumerations(const std::string& devnode);
    int32_t control_value(const std::string& devnode, uint32_t id);
    bool streaming(const std::string& devnode);
    // Descriptors open and buffers mapped right now (both end at 0 once all is closed).
    int open_descriptors();
    // Polls that ended because their time was up.
    int poll_timeouts();
    int mapped_buffers();

    // DeviceIo
    int open(const char* path, int flags) override;
    int close(int fd) override;
    int ioctl(int fd, unsigned long request, void* arg) override;
    int poll(pollfd* fds, nfds_t count, int timeout_ms) override;
    void* mmap(size_t length, int prot, int flags, int fd, off_t offset) override;
    int munmap(void* address, size_t length) override;
    int make_wakeup() override;
    int signal_wakeup(int fd) override;

    // NodeSource
    std::vector<VcapLib::v4l2::VideoNode> nodes() override;

private:
    struct Pending {
        std::vector<uint8_t> bytes;
        uint32_t flags;
        std::optional<uint32_t> bytes_used;
    };
    struct Done {
        uint32_t index, bytes_used, flags;
    };
    struct State {
        Camera model;
        bool attached = true;
        bool lost = false;
        uint32_t input = 0;
        size_t standard = 0;
        int owner = -1; // the descriptor that holds the buffers
        bool streaming = false;
        uint32_t buffer_length = 0; // of each buffer, as QUERYBUF reports it
        std::vector<std::vector<uint8_t>> buffers;
        std::vector<bool> queued_flags;
        std::deque<uint32_t> queued;
        std::deque<Done> done;
        std::deque<Pending> pending;
        uint32_t sequence = 0;
        std::vector<std::string> calls;
        int mapped = 0;
        int enumerations = 0;
        int polling = 0; // polls blocked on the camera's descriptors
    };
    struct Descriptor {
        std::shared_ptr<State> camera; // null for a wake-up descriptor
        bool signalled = false;
    };

    State* find(const std::string& devnode);
    int camera_ioctl(int fd, State& s, unsigned long request, void* arg);
    void fill_format(const State& s, v4l2_pix_format& pix) const;
    void transfer(State& s);

    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::shared_ptr<State>> cameras_;
    std::map<int, Descriptor> descriptors_;
    int next_fd_ = 1000;
    int poll_timeouts_ = 0;
};

// udev events the test sends through a pipe.
class EventFeed {
public:
    EventFeed();
    ~EventFeed();
    void send(const std::string& action, const std::string& devnode);
    // A source for the back-end's watcher (each source reads the same feed).
    std::unique_ptr<VcapLib::v4l2::EventSource> source();

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

// The hot-plug watcher's clock in a test: time moves only when the test advances it.
class SteppedClock final : public VcapLib::v4l2::WatchClock {
public:
    SteppedClock();
    ~SteppedClock() override;
    SteppedClock(const SteppedClock&) = delete;
    SteppedClock& operator=(const SteppedClock&) = delete;

    void advance(std::chrono::milliseconds step);
    // Waits until the watcher waits again with nothing left to take in: no event waiting, the
    // clock's steps seen and its moment (if any) not come. False after the timeout.
    bool settle(std::chrono::milliseconds timeout = 10s);

    // WatchClock
    time_point now() override;
    int wait(pollfd* fds, nfds_t count, std::optional<time_point> until) override;

private:
    bool quiet_locked();

    std::mutex mutex_;
    std::condition_variable cv_;
    time_point now_{};
    int wake_fd_ = -1;
    bool waiting_ = false;
    std::vector<pollfd> watched_;
    std::optional<time_point> until_;
};

// The layers of a fake world.
VcapLib::v4l2::Layers layers(const std::shared_ptr<Fake>& fake, const std::shared_ptr<EventFeed>& events = nullptr,
                             std::chrono::milliseconds debounce = 50ms,
                             std::shared_ptr<VcapLib::v4l2::WatchClock> clock = nullptr);


// The library with its V4L2 back-end on a fake device layer (and the simulated cameras reset).
class LibraryWithFakeCameras : public vcaptest::SimulatedCameras {
protected:
    void SetUp() override
    {
        SimulatedCameras::SetUp();
        ASSERT_TRUE(VcapLib::v4l2::use_layers_for_tests(layers(fake, feed)));
    }
    void TearDown() override
    {
        VcapLib::v4l2::use_layers_for_tests(VcapLib::v4l2::system_layers());
        SimulatedCameras::TearDown();
    }
    std::shared_ptr<Fake> fake = std::make_shared<Fake>();
    std::shared_ptr<EventFeed> feed = std::make_shared<EventFeed>();
};

} // namespace v4l2fake
