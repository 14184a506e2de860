#pragma once

// Helpers of the capture-library tests: a one-shot event, a frame filter that records what it
// gets, the library's wait points, and a fixture that puts the simulated cameras back to their
// standard state.

#include "vcaplib/grabber.h"
#include "vcaplib/test_api.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vcaptest {

using namespace std::chrono_literals;

inline const std::wstring colour = L"Dodadar Sim Colour";
inline const std::wstring mono = L"Dodadar Sim Mono";
inline const std::wstring analog = L"Dodadar Sim Analog";

using testsupport::Event;

// Accepts the given types (by default the five the camera source takes) and calls on_frame
// for each frame, counting frames and catching overlapping calls.
class RecordingFilter : public VcapLib::FrameFilterImpl<RecordingFilter> {
public:
    RecordingFilter()
        : accepted{VcapLib::FrameTypeInfo(VcapLib::MediaSubtype::RGB64), VcapLib::FrameTypeInfo(VcapLib::MediaSubtype::RGB32),
                   VcapLib::FrameTypeInfo(VcapLib::MediaSubtype::RGB24), VcapLib::FrameTypeInfo(VcapLib::MediaSubtype::Y16),
                   VcapLib::FrameTypeInfo(VcapLib::MediaSubtype::Y800)}
    {
    }

    void getSupportedInputTypes(VcapLib::FrameTypeInfoArray& types) const override { types = accepted; }
    bool getTransformOutputTypes(const VcapLib::FrameTypeInfo& in, VcapLib::FrameTypeInfoArray& out) const override
    {
        out = {in};
        return true;
    }
    bool transform(const VcapLib::IFrame& frame, VcapLib::IFrame&) override
    {
        if (in_transform.exchange(true))
            overlapped = true;
        {
            std::lock_guard lock(m);
            threads.push_back(std::this_thread::get_id());
        }
        if (on_frame)
            on_frame(frame);
        ++frames;
        in_transform = false;
        return false;
    }

    VcapLib::FrameTypeInfoArray accepted;
    std::function<void(const VcapLib::IFrame&)> on_frame; // set before live mode starts
    std::atomic<int> frames{0};
    std::atomic<bool> in_transform{false};
    std::atomic<bool> overlapped{false};
    std::mutex m;
    std::vector<std::thread::id> threads;
};

// A filter that holds the stream's first frame (number 0) in its callback until go is set, then
// takes 20 ms more before it marks the frame finished: an operation that must wait for a
// delivery under way shows whether it did.
struct HeldFirstFrame {
    HeldFirstFrame()
    {
        filter.on_frame = [this](const VcapLib::IFrame& f) {
            if (f.getFrameNumber() != 0)
                return;
            entered.set();
            go.wait();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            finished = true;
        };
    }
    HeldFirstFrame(const HeldFirstFrame&) = delete;
    HeldFirstFrame& operator=(const HeldFirstFrame&) = delete;

    RecordingFilter filter;
    Event entered, go;
    bool finished = false; // written by the streaming thread, read after the barrier
};

// Records the wait points the library reaches while it lives: a test waits until an
// operation is blocked at one, rather than sleeping and hoping the operation got there.
class WaitPoints {
public:
    WaitPoints()
    {
        VcapLib::TestApi::set_wait_hook([this](VcapLib::WaitPoint point) {
            std::lock_guard lock(m_);
            ++counts_[static_cast<size_t>(point)];
            cv_.notify_all();
        });
    }
    ~WaitPoints() { VcapLib::TestApi::set_wait_hook(nullptr); }
    WaitPoints(const WaitPoints&) = delete;
    WaitPoints& operator=(const WaitPoints&) = delete;

    // Waits until an operation has blocked at the point n times in all (false after 10 s).
    bool wait(VcapLib::WaitPoint point, int n = 1)
    {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return counts_[static_cast<size_t>(point)] >= n; });
    }
    int count(VcapLib::WaitPoint point)
    {
        std::lock_guard lock(m_);
        return counts_[static_cast<size_t>(point)];
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int counts_[2] = {};
};

// The names of the grabber's current format list, in order.
inline std::vector<std::string> format_names(const VcapLib::Grabber& g)
{
    std::vector<std::string> names;
    const auto formats = g.getAvailableVideoFormats_();
    for (const auto& f : *formats)
        names.push_back(f.toString());
    return names;
}

class SimulatedCameras : public ::testing::Test {
protected:
    void SetUp() override { VcapLib::TestApi::reset(); }
    void TearDown() override { VcapLib::TestApi::reset(); }
};

} // namespace vcaptest
