#pragma once

// The back-ends behind the library's operations. A back-end lists the devices of one kind
// (simulated cameras now; V4L2 cameras next) and opens them; the grabber does everything
// else (names, listeners, live mode, the streaming thread, barriers) the same way for all.
//
// Threads: a back-end and its handles are called from several threads. The grabber serialises
// the calls of one handle except for FrameStream::next (streaming thread) and
// FrameStream::cancel, and DeviceHandle::lost (any thread). Handlers that a back-end calls
// (list changed, device lost) must only hand the event on: they are called without the
// library's locks but possibly with the back-end's own.

#include "vcaplib/guid.h"
#include "vcaplib/items.h"
#include "vcaplib/properties.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace VcapLib::backend {

// Two frame rates name the same listed rate when they differ by at most a relative 1e-6, so a
// rate that went through a float, or through a driver's frame interval, still selects it.
inline bool same_rate(double a, double b)
{
    return std::fabs(a - b) <= 1e-6 * std::max(std::fabs(a), std::fabs(b));
}

// One attached device as the back-end lists it.
struct DeviceInfo {
    std::string id; // unique in the library while the device is attached ("sim:1", ...)
    std::wstring friendly_name;
    std::wstring base_name;
    std::optional<int64_t> serial; // empty when the serial number cannot be read
};

// A format description: one pixel layout with one binning or skipping mode, and the sizes the
// device can deliver in it.
struct FormatDesc {
    GUID subtype{};
    int bits_per_pixel = 0;
    int binning_h = 1, binning_v = 1;
    int skipping_h = 1, skipping_v = 1;
    // The camera's own format where a back-end converts frames ("MJPG", "YUYV"): tagged onto
    // the format name, so two camera formats delivered as the same type keep distinct names.
    std::string camera_format;
    // Sizes the format list offers, ascending by area. For a device with discrete sizes these
    // are the only valid ones.
    std::vector<SIZE> sizes;
    // A device that takes any size from min to max in steps of step.
    bool stepwise = false;
    SIZE min_size{}, max_size{}, step{1, 1};

    bool is_valid_size(SIZE size) const;
    SIZE largest() const;
    // The format's name: subtype name, size and a tag for binned or skipped descriptions,
    // "RGB32 (1280x960)", "Y16 (640x480)", "RGB32 (648x486) [Binning 4x4]".
    std::string format_name(SIZE size) const;
    // The size in a name of this description, or nothing when the name belongs to another.
    std::optional<SIZE> parse_format_name(const std::string& name) const;
};

// The current format of an open device.
struct CurrentFormat {
    size_t desc_index = 0; // into DeviceHandle::format_descs()
    FormatDesc desc;
    SIZE size{};
};

// One frame of a stream: valid until FrameStream::release.
struct StreamFrame {
    enum class Status { frame, cancelled, lost };
    Status status = Status::cancelled;
    uint8_t* data = nullptr;
    size_t size = 0;
    uint64_t number = 0;
};

// The frames of one live run, in the format that was current when it started. A stream keeps
// alive what it needs (its handle among it): when live mode is ended from inside a frame
// callback, the stream is finished by its thread after the grabber has closed the device.
class FrameStream {
public:
    virtual ~FrameStream() = default;
    // Blocks until the next frame is ready, cancel was called, or the device is lost.
    virtual StreamFrame next() = 0;
    // Gives the frame's buffer back once it has been delivered or dropped.
    virtual void release(const StreamFrame& frame) = 0;
    // Makes a next that is waiting, and every later one, return cancelled. Any thread.
    virtual void cancel() = 0;
    // Live mode is paused (frames are not delivered) or goes on. A stream that must be drained
    // while paused (a camera's buffers) keeps delivering frames to be dropped; one that makes its
    // frames itself makes none meanwhile. Any thread.
    virtual void pause(bool /*paused*/) {}
};

// One open device. Closing is destroying the handle.
class DeviceHandle {
public:
    virtual ~DeviceHandle() = default;

    // The device went away or stopped working; the handle stays until it is closed.
    virtual bool lost() const = 0;
    // Called once, on any thread, when the device is lost; set right after open.
    virtual void set_lost_handler(std::function<void()> handler) = 0;

    // Video norms (empty when the device has none), and the current one.
    virtual std::vector<std::string> norms() = 0;
    virtual std::string norm() = 0;
    virtual bool set_norm(const std::string& name) = 0;

    // Input channels (empty when the device has none), and the current one.
    virtual std::vector<std::string> input_channels() = 0;
    virtual std::string input_channel() = 0;
    virtual bool set_input_channel(const std::string& name) = 0;

    // The format descriptions under the current norm; nothing when the device gives no list.
    virtual std::optional<std::vector<FormatDesc>> format_descs() = 0;
    virtual CurrentFormat format() = 0;
    virtual bool set_format(size_t desc_index, SIZE size) = 0;

    // Frame rates of a format (descs index and size), the current rate and setting one exactly
    // as listed for the current format.
    virtual std::vector<double> frame_rates(size_t desc_index, SIZE size) = 0;
    virtual double frame_rate() = 0;
    virtual bool set_frame_rate(double rate) = 0;

    // Gets the device ready to stream the current format (buffers, hardware set-up).
    virtual bool prepare() = 0;
    // Starts streaming the current format; null when the device cannot start.
    virtual std::unique_ptr<FrameStream> start_stream() = 0;

    // The camera's property objects (see properties.h); null for a device without properties.
    // The grabber hands them out as they are, and saves and restores their values in the
    // device state through them. They must stay safe to call after the handle is gone.
    virtual std::shared_ptr<IDevicePropertyItems> properties() { return nullptr; }
};

class Backend {
public:
    virtual ~Backend() = default;
    // The attached devices, in the back-end's order.
    virtual std::vector<DeviceInfo> devices() = 0;
    // Opens the device with this id; null when it is not attached, is in use or fails.
    virtual std::shared_ptr<DeviceHandle> open(const std::string& id) = 0;

    // Called, on any thread, after the list of attached devices changed.
    void set_list_changed_handler(std::function<void()> handler)
    {
        std::lock_guard lock(handler_mutex_);
        list_changed_handler_ = std::move(handler);
    }

protected:
    // The back-end's devices came or went: tells the handler, outside the back-end's locks.
    void list_changed()
    {
        std::function<void()> handler;
        {
            std::lock_guard lock(handler_mutex_);
            handler = list_changed_handler_;
        }
        if (handler)
            handler();
    }

private:
    std::mutex handler_mutex_;
    std::function<void()> list_changed_handler_;
};

} // namespace VcapLib::backend
