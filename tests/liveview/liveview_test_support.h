#pragma once

// Fakes for the live-view tests: a view whose size the test sets, pixel buffers that must be
// locked before they can be written (as mapped graphics-card buffers must), an application
// context that makes them and can fail after a given count, an injected clock, and frames.

#include "gx/pixmap.h"
#include "imagesource/video_format.h"
#include "imagetypes/image_types.h"
#include "liveview/live_view.h"
#include "support/test_application_context.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace liveviewtest {

class FakeLiveView : public app::ILiveView {
public:
    explicit FakeLiveView(cvngx::Vec2f size = {800, 600}) : size_(size) {}

    void setPhysicalSize(cvngx::Vec2f size) { size_ = size; }

    cvngx::Vec2f physicalSize() const override { return size_; }
    void setSelected(bool) override {}
    cvngx::GuiContext* guiContext() override { return nullptr; }
    cvngx::Graphics* graphics() override { return nullptr; }
    float devicePixelRatio() const override { return 1.0f; }
    std::shared_ptr<cvngx::graphics_context> graphicsContext() override { return {}; }

private:
    cvngx::Vec2f size_;
};

// Stands in for a graphics-card pixel buffer: data() is null unless the buffer is locked
// (mapped). contents() reads the bytes whatever the state, as the texture upload would.
class FakePixelBuffer : public cvngx::IImageBuffer {
public:
    FakePixelBuffer(int32_t width, int32_t height, int32_t stride, cvngx::PixelFormat format)
        : pixels_(width, height, stride, format)
    {
    }

    int32_t stride() const override { return pixels_.stride(); }
    int32_t width() const override { return pixels_.width(); }
    int32_t height() const override { return pixels_.height(); }
    cvngx::PixelFormat format() const override { return pixels_.format(); }
    uint8_t* data() override
    {
        ++dataCalls;
        return locked ? pixels_.data() : nullptr;
    }
    uint8_t* lock() override
    {
        locked = true;
        ++lockCalls;
        return pixels_.data();
    }
    void unlock() override { locked = false; }
    cvngx::Vec2f size() const override { return pixels_.size(); }

    const uint8_t* contents() { return pixels_.data(); }

    std::atomic<bool> locked{false};
    std::atomic<int> lockCalls{0};
    // Every fill asks for data() once, so this counts the frames written into the buffer.
    std::atomic<int> dataCalls{0};

private:
    cvngx::Pixmap pixels_;
};

// Makes FakePixelBuffers; with failAfter >= 0 the call after that many buffers throws the way
// a failed mapping does.
class PixelBufferContext : public testsupport::TestApplicationContext {
public:
    explicit PixelBufferContext(int failAfter = -1) : failAfter_(failAfter) {}

    std::shared_ptr<cvngx::IImageBuffer> create_pixel_buffer(int32_t width, int32_t height, int32_t stride,
                                                             cvngx::PixelFormat format) override
    {
        if (onCreate)
            onCreate();
        std::lock_guard lock(mutex_);
        if (failAfter_ >= 0 && int(made_.size()) >= failAfter_)
            throw std::runtime_error("glMapBuffer failed.");
        auto buffer = std::make_shared<FakePixelBuffer>(width, height, stride, format);
        made_.push_back(buffer);
        return buffer;
    }

    // Called as each buffer is made, on the thread that makes it.
    std::function<void()> onCreate;

    int made() const
    {
        std::lock_guard lock(mutex_);
        return int(made_.size());
    }
    // Buffers made that are still held by someone.
    int alive() const
    {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& b : made_)
            n += b.expired() ? 0 : 1;
        return n;
    }
    // Frames written into all buffers made so far.
    int fills() const
    {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& b : made_)
            if (const auto buffer = b.lock())
                n += buffer->dataCalls;
        return n;
    }

private:
    mutable std::mutex mutex_;
    int failAfter_;
    std::vector<std::weak_ptr<FakePixelBuffer>> made_;
};

// A monotonic clock in nanoseconds that only the test moves.
struct ManualClock {
    std::shared_ptr<std::atomic<int64_t>> now = std::make_shared<std::atomic<int64_t>>(int64_t(1'000'000'000'000));

    std::function<int64_t()> function() const
    {
        auto n = now;
        return [n] { return n->load(); };
    }
    void advanceUs(int64_t us) { *now += us * 1000; }
};

// A frame that owns its pixels.
struct TestFrame {
    std::vector<uint8_t> bytes;
    cvn_imagesource::image_descriptor descriptor;

    TestFrame(cvn_imagesource::image_type type, int32_t width, int32_t height, int32_t stride = 0,
              bool bottomUp = false, uint8_t fill = 0)
    {
        if (stride == 0)
            stride = width * cvn_imagesource::bytes_per_pixel(type);
        bytes.assign(size_t(stride) * size_t(height), fill);
        descriptor = {type, width, height, stride, bottomUp, bytes.data()};
    }
    void fillWith(uint8_t value) { std::memset(bytes.data(), value, bytes.size()); }
    // Stored row r (memory order), not picture row.
    uint8_t* storedRow(int32_t r) { return bytes.data() + size_t(r) * size_t(descriptor.stride); }
};

inline cvn_imagesource::video_format_info formatOf(cvn_imagesource::image_type type, int32_t width, int32_t height)
{
    cvn_imagesource::video_format_info format;
    format.width = width;
    format.height = height;
    format.bytes_per_pixel = cvn_imagesource::bytes_per_pixel(type);
    format.type = type;
    format.name = cvn_imagesource::image_type_to_string(type) + " (" + std::to_string(width) + "x" +
                  std::to_string(height) + ")";
    return format;
}

// The bytes of a buffer as an upload would read them.
inline const uint8_t* bytesOf(const std::shared_ptr<cvngx::IImageBuffer>& buffer)
{
    if (auto* fake = dynamic_cast<FakePixelBuffer*>(buffer.get()))
        return fake->contents();
    return buffer->data();
}

} // namespace liveviewtest
