#pragma once

// One live run of a V4L2 camera: its memory-mapped buffers and the poll loop that takes
// frames from them on the library's streaming thread.

#include "vcaplib/backend.h"
#include "vcaplib/v4l2/convert.h"
#include "vcaplib/v4l2/device_file.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace VcapLib::v4l2 {

// The buffers of a prepared device and the converter for its format. Giving them back stops
// streaming, unmaps the buffers and frees them in the driver, so another program can use the
// camera again.
class StreamBuffers {
public:
    struct Mapped {
        uint8_t* start;
        size_t length;
    };

    // Asks the driver for buffers and maps them. On failure throws StreamError with the errno.
    StreamBuffers(std::shared_ptr<DeviceFile> file, std::unique_ptr<FrameConverter> converter, uint32_t count);
    ~StreamBuffers();
    StreamBuffers(const StreamBuffers&) = delete;
    StreamBuffers& operator=(const StreamBuffers&) = delete;

    DeviceFile& file() const { return *file_; }
    const std::vector<Mapped>& buffers() const { return buffers_; }
    FrameConverter& converter() const { return *converter_; }

private:
    void release() noexcept;

    std::shared_ptr<DeviceFile> file_;
    std::unique_ptr<FrameConverter> converter_;
    std::vector<Mapped> buffers_;
    bool requested_ = false;
};

// A failed system call while setting up a stream.
struct StreamError {
    const char* operation;
    int error;
};

class V4l2Stream final : public backend::FrameStream {
public:
    // Queues every buffer and starts streaming; throws StreamError on failure.
    V4l2Stream(std::shared_ptr<DeviceFile> file, std::unique_ptr<StreamBuffers> buffers);
    ~V4l2Stream() override;

    backend::StreamFrame next() override;
    void release(const backend::StreamFrame& frame) override;
    void cancel() override;

    // Longest single wait in poll; a wait never outlasts cancel, which wakes it.
    static constexpr int poll_timeout_ms = 1000;

private:
    bool requeue(uint32_t index);
    backend::StreamFrame lost(const std::string& why);

    std::shared_ptr<DeviceFile> file_;
    std::unique_ptr<StreamBuffers> buffers_;
    int wake_fd_ = -1;
    std::atomic<bool> cancelled_{false};
    int64_t held_ = -1; // the buffer a delivered frame points into (streaming thread only)
    bool broken_ = false;
    uint64_t number_ = 0;
    uint64_t dropped_ = 0;
};

} // namespace VcapLib::v4l2
