#pragma once

// The simulated cameras: always attached after the real ones, streaming the test pattern at
// their frame rate, or one frame per step in frame-step mode, and nothing while live mode is
// paused. The test API drives them.

#include "vcaplib/backend.h"
#include "vcaplib/sim/camera.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace VcapLib::sim {

// Frame-step mode of one device, shared by the device and its stream.
struct StepControl {
    std::mutex mutex;
    std::condition_variable cv;
    bool enabled = false;
    uint64_t permits = 0;   // frames the stream may still produce
    uint64_t processed = 0; // frames delivered or dropped since the device was attached
    bool in_flight = false; // a frame has left the stream and is not yet delivered or dropped
    // Trigger mode of the open device: frames come only for software triggers.
    bool trigger_mode = false;
    uint64_t triggers = 0; // triggers not yet answered by a frame
};

struct SimDevice {
    std::string id;
    CameraModel model;
    std::atomic<bool> faults[fault_count] = {};
    std::shared_ptr<StepControl> step = std::make_shared<StepControl>();

    bool fault(Fault f) const { return faults[static_cast<int>(f)].load(); }
};

class SimHandle;

class SimBackend final : public backend::Backend {
public:
    // Attaches the three standard cameras.
    SimBackend();

    std::vector<backend::DeviceInfo> devices() override;
    std::shared_ptr<backend::DeviceHandle> open(const std::string& id) override;

    // Test operations; devices are named by their friendly name (the first match).
    // Back to the three standard cameras, no faults, no frame-step mode.
    void reset();
    void plug(const CameraModel& model);
    bool unplug(const std::wstring& friendly_name);
    // The device's open handle is lost; the device stays attached and can be opened again.
    bool lose(const std::wstring& friendly_name);
    bool set_fault(const std::wstring& friendly_name, Fault fault, bool on);
    bool set_frame_step(const std::wstring& friendly_name, bool on);
    // Lets n more frames through and waits until they have been delivered (or dropped while
    // paused). False when the device is not in frame-step mode or the frames did not come in
    // time (the device is not live).
    bool step_frames(const std::wstring& friendly_name, unsigned n, std::chrono::milliseconds timeout);

private:
    struct Attached {
        std::shared_ptr<SimDevice> device;
        std::weak_ptr<SimHandle> handle;
    };

    std::shared_ptr<SimDevice> attach_locked(const CameraModel& model);
    Attached* find_locked(const std::wstring& friendly_name);
    std::shared_ptr<SimDevice> find(const std::wstring& friendly_name);

    std::mutex mutex_;
    std::vector<Attached> attached_;
    uint64_t next_id_ = 1;
};

} // namespace VcapLib::sim
