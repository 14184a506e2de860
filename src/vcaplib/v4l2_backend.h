#pragma once

// The V4L2 back-end: real cameras (UVC and vendor V4L2 drivers) as /dev/video* nodes, listed
// through libudev, streamed with memory-mapped buffers and a poll loop, their frames converted
// to the types the library delivers.

#include "vcaplib/backend.h"
#include "vcaplib/udev_nodes.h"
#include "vcaplib/v4l2_controls.h"
#include "vcaplib/v4l2_device_file.h"
#include "vcaplib/v4l2_formats.h"
#include "vcaplib/v4l2_hotplug.h"
#include "vcaplib/v4l2_io.h"
#include "vcaplib/v4l2_stream.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace VcapLib::v4l2 {

// What the back-end stands on; tests replace each part.
struct Layers {
    std::shared_ptr<DeviceIo> io;
    std::shared_ptr<NodeSource> nodes;
    // Makes the source of hot-plug events; may be empty or give null (then the list is not
    // refreshed on its own).
    std::function<std::unique_ptr<EventSource>()> events;
    std::chrono::milliseconds debounce{500};
};

// The real system: system calls, libudev enumeration and monitor.
Layers system_layers();

// The reason a user is given for a failed call with this errno.
std::string reason_for(int error, const std::string& devnode);

class V4l2Backend final : public backend::Backend {
public:
    explicit V4l2Backend(Layers layers);
    ~V4l2Backend() override;

    std::vector<backend::DeviceInfo> devices() override;
    std::shared_ptr<backend::DeviceHandle> open(const std::string& id) override;

    // Puts other layers in place; devices open until now keep the ones they were opened with.
    void use_layers(Layers layers);

private:
    struct Listed {
        VideoNode node;
        backend::DeviceInfo info;
    };
    std::vector<Listed> list(DeviceIo& io, NodeSource& nodes);
    void start_watcher(const Layers& layers);
    void node_removed(const std::string& devnode);

    std::mutex layers_mutex_;
    Layers layers_;
    std::mutex watcher_mutex_; // replacing the watcher; its handlers never take it
    std::unique_ptr<HotplugWatcher> watcher_;

    std::mutex mutex_;
    std::vector<std::weak_ptr<DeviceFile>> open_files_;
    std::set<std::string> reported_; // nodes whose listing failure has been logged
};

// One open camera.
class V4l2Handle final : public backend::DeviceHandle {
public:
    // Reads what the camera offers; throws std::runtime_error with a reason for the user.
    explicit V4l2Handle(std::shared_ptr<DeviceFile> file);
    ~V4l2Handle() override;

    bool lost() const override { return file_->lost(); }
    void set_lost_handler(std::function<void()> handler) override { file_->set_lost_handler(std::move(handler)); }

    std::vector<std::string> norms() override;
    std::string norm() override;
    bool set_norm(const std::string& name) override;

    std::vector<std::string> input_channels() override;
    std::string input_channel() override;
    bool set_input_channel(const std::string& name) override;

    std::optional<std::vector<backend::FormatDesc>> format_descs() override { return descs_; }
    backend::CurrentFormat format() override;
    bool set_format(size_t desc_index, SIZE size) override;

    std::vector<double> frame_rates(size_t desc_index, SIZE size) override;
    double frame_rate() override { return interval_.rate(); }
    bool set_frame_rate(double rate) override;

    bool prepare() override;
    std::unique_ptr<backend::FrameStream> start_stream() override;

    // The controls as property objects; the grabber keeps their values in the device state.
    std::shared_ptr<IDevicePropertyItems> properties() override { return properties_; }

    // The camera's controls, ready for the library's property objects.
    ControlSet& controls() { return *controls_; }

private:
    struct Norm {
        uint64_t id;
        std::string name;
        Interval frame_period;
    };
    struct Input {
        uint32_t index;
        std::string name;
    };

    void read_norms();
    void read_formats();
    std::vector<Interval> intervals(size_t desc_index, SIZE size);
    void choose_rate(std::optional<Interval> wanted);
    bool fail(const char* operation, int error);

    std::shared_ptr<DeviceFile> file_;
    uint32_t caps_ = 0;
    std::vector<Input> inputs_;
    size_t input_ = 0;
    std::vector<Norm> norms_;
    size_t norm_ = 0;
    std::vector<CameraFormat> formats_;
    std::vector<backend::FormatDesc> descs_;
    size_t current_ = 0;
    SIZE size_{};
    Interval interval_;
    std::unique_ptr<StreamBuffers> prepared_;
    // Shared with nothing: the property objects hold it weakly and fail once the handle is gone.
    std::shared_ptr<ControlSet> controls_;
    std::shared_ptr<IDevicePropertyItems> properties_;
};

// The library's V4L2 back-end on the real system.
std::unique_ptr<backend::Backend> make_system_backend();

// Tests: puts these layers under the library's V4L2 back-end. False when there is none.
bool use_layers_for_tests(Layers layers);

} // namespace VcapLib::v4l2
