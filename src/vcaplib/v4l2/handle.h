#pragma once

// One open V4L2 camera: its inputs, norms, formats, sizes and frame rates as the driver reports
// them, its controls as property objects, and the buffers of a stream prepared from them.

#include "vcaplib/backend.h"
#include "vcaplib/v4l2/controls.h"
#include "vcaplib/v4l2/device_file.h"
#include "vcaplib/v4l2/formats.h"
#include "vcaplib/v4l2/stream.h"

#include <linux/videodev2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace VcapLib::v4l2 {

// The capabilities of the node itself (a driver with several nodes reports the device's in
// capabilities and the node's in device_caps).
uint32_t effective_caps(const v4l2_capability& cap);
// A node that captures video: not a metadata node (a UVC camera's second node), not a
// memory-to-memory converter. Multi-planar-only devices are not taken.
bool captures_video(uint32_t caps);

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

} // namespace VcapLib::v4l2
