// What live frames look like: their type, size, row order and channel order, read back from
// the simulated cameras' pattern; and how they are delivered.

#include "vcaplib_support.h"

#include "vcaplib/grabber.h"
#include "vcaplib/test_api.h"
#include "vcaplib/sim/test_pattern.h"

#include <gtest/gtest.h>

#include <set>

using namespace vcaptest;
using VcapLib::Grabber;
namespace TestApi = VcapLib::TestApi;
namespace pattern = VcapLib::pattern;

namespace {

using FramesTest = SimulatedCameras;

// Holds what a check needs from one frame, taken out inside the filter callback. It keeps values
// only and no pointer into the frame's buffer, so it can be examined after the stream has stopped.
struct Captured {
    VcapLib::FrameTypeInfo type;
    size_t buffer_size = 0;
    uint64_t number = 0;
    pattern::Report report;
};

TEST_F(FramesTest, FramesComeInTheCurrentFormatWithTheDocumentedRowOrder)
{
    // bytes_per_pixel is used twice: as the row stride handed to the pattern reader and for the
    // smallest buffer size allowed.
    struct Case {
        std::wstring camera;
        std::string format;
        VcapLib::GUID subtype;
        int width, height, bytes_per_pixel;
        bool bottom_up;
        pattern::Layout layout;
    };
    using VcapLib::MediaSubtype::RGB24, VcapLib::MediaSubtype::RGB32, VcapLib::MediaSubtype::RGB64;
    using VcapLib::MediaSubtype::Y16, VcapLib::MediaSubtype::Y800;
    // The RGB formats are read bottom-up and the grey ones top-down. A wrong flag here makes the
    // pattern reader walk the rows in the wrong order.
    const Case cases[] = {
        {colour, "RGB32 (640x480)", RGB32, 640, 480, 4, true, pattern::Layout::bgra32},
        {colour, "RGB24 (1024x768)", RGB24, 1024, 768, 3, true, pattern::Layout::bgr24},
        {colour, "RGB64 (640x480)", RGB64, 640, 480, 8, true, pattern::Layout::bgra64},
        {colour, "RGB32 (320x240) [Binning 4x4]", RGB32, 320, 240, 4, true, pattern::Layout::bgra32},
        {mono, "Y800 (640x480)", Y800, 640, 480, 1, false, pattern::Layout::grey8},
        {mono, "Y16 (1280x960)", Y16, 1280, 960, 2, false, pattern::Layout::grey16},
        {analog, "Y800 (384x288)", Y800, 384, 288, 1, false, pattern::Layout::grey8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // The filter and the vector stand before the grabber, so they are destroyed after it. A
        // failed ASSERT returns early, and even then the grabber goes first and the callback's
        // references stay good.
        RecordingFilter filter;
        std::vector<Captured> seen;
        filter.on_frame = [&](const VcapLib::IFrame& f) {
            const auto& t = f.getFrameType();
            // The rows are taken as packed, without padding: RGB24 at 1024 pixels gives a stride
            // of 1024 * 3 = 3072 bytes.
            const pattern::View view{f.getPtr(), t.dim.cx, t.dim.cy, t.dim.cx * c.bytes_per_pixel, c.bottom_up, c.layout};
            seen.push_back({t, f.getBufferSize(), f.getFrameNumber(), TestApi::read_pattern(view)});
        };
        Grabber g;
        ASSERT_TRUE(g.openDev(c.camera));
        ASSERT_TRUE(g.setVideoFormat(c.format));
        // Stepping is switched on before the stream starts. Otherwise paced frames could arrive
        // before the three steps, and both the count and the numbers checked below would be off.
        ASSERT_TRUE(TestApi::set_frame_step(c.camera));
        ASSERT_TRUE(g.setDeviceFrameFilters(&filter));
        ASSERT_TRUE(g.startLive(false));
        ASSERT_TRUE(TestApi::step_frames(c.camera, 3));
        // Stopping comes before the vector is read, because the callback fills it from the
        // streaming thread and nothing locks it.
        ASSERT_TRUE(g.stopLive());
        ASSERT_EQ(seen.size(), 3u);
        for (size_t i = 0; i < seen.size(); ++i) {
            const auto& s = seen[i];
            EXPECT_EQ(s.type.subtype, c.subtype);
            EXPECT_EQ(s.type.dim.cx, c.width);
            EXPECT_EQ(s.type.dim.cy, c.height);
            // This is a lower bound, so a larger buffer passes. For RGB32 at 640x480 it is 640 * 4
            // * 480 = 1228800 bytes; the cast makes the product a size_t.
            EXPECT_GE(s.buffer_size, static_cast<size_t>(c.width) * c.bytes_per_pixel * c.height);
            // Numbering starts at 0 for each stream: the colour camera is opened for four of the
            // cases and its first frame is number 0 each time.
            EXPECT_EQ(s.number, i);
            EXPECT_TRUE(s.report.ok) << s.report.problem;
            EXPECT_EQ(s.report.counter, i) << "the picture carries the frame's number";
        }
    }
}

TEST_F(FramesTest, OneStreamingThreadPerLiveDeviceOneFrameAtATime)
{
    // Each camera gets a filter of its own, so the recorded threads and counts can be told apart.
    // Both filters are declared before the grabbers that hold them.
    RecordingFilter colour_filter, mono_filter;
    Grabber a, b;
    ASSERT_TRUE(a.openDev(colour));
    ASSERT_TRUE(b.openDev(mono));
    for (auto* cam : {&colour, &mono})
        ASSERT_TRUE(TestApi::set_frame_step(*cam));
    ASSERT_TRUE(a.setDeviceFrameFilters(&colour_filter));
    ASSERT_TRUE(b.setDeviceFrameFilters(&mono_filter));
    ASSERT_TRUE(a.startLive(false));
    ASSERT_TRUE(b.startLive(false));
    // The mono camera is stepped from a second thread so that the two streams deliver side by
    // side. Stepping one after the other on this thread would let one camera finish its 20 frames
    // before the next began.
    std::thread other([&] { EXPECT_TRUE(TestApi::step_frames(mono, 20)); });
    ASSERT_TRUE(TestApi::step_frames(colour, 20));
    // The join comes before the streams are stopped, since step_frames fails on a camera without a
    // stream.
    other.join();
    a.stopLive();
    b.stopLive();

    EXPECT_EQ(colour_filter.frames, 20);
    EXPECT_EQ(mono_filter.frames, 20);
    EXPECT_FALSE(colour_filter.overlapped);
    // The set reduces the recorded ids to the distinct ones, so a size of 1 means that one thread
    // made all the recorded calls.
    const std::set<std::thread::id> ta(colour_filter.threads.begin(), colour_filter.threads.end());
    const std::set<std::thread::id> tb(mono_filter.threads.begin(), mono_filter.threads.end());
    // These two checks are fatal because begin() is dereferenced below, which an empty set does
    // not allow.
    ASSERT_EQ(ta.size(), 1u);
    ASSERT_EQ(tb.size(), 1u);
    EXPECT_NE(*ta.begin(), *tb.begin());
    // This thread asked for the colour camera's steps, yet the frames must not be delivered on it.
    EXPECT_NE(*ta.begin(), std::this_thread::get_id());
}

// Frame-step mode switched on while a frame is being delivered: the switch returns once that
// frame is through, and no frame comes after it without a step.
TEST_F(FramesTest, SwitchingToFrameStepsWaitsForTheFrameUnderWay)
{
    HeldFirstFrame held;
    Grabber g;
    ASSERT_TRUE(g.openDev(colour));
    ASSERT_TRUE(g.setDeviceFrameFilters(&held.filter));
    // The stream starts without frame steps, so the first frame comes by itself and is then held
    // in the filter.
    ASSERT_TRUE(g.startLive(false));
    ASSERT_TRUE(held.entered.wait());
    // Another thread has to release the frame, because set_frame_step blocks this one until the
    // frame is through. The 100 ms delay gives the switch time to begin while the frame is still
    // held.
    std::thread letGo([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        held.go.set();
    });
    ASSERT_TRUE(TestApi::set_frame_step(colour));
    EXPECT_EQ(held.filter.frames.load(), 1) << "the switch returned before the frame under way was through";
    letGo.join();
    // The colour camera opens at 30 frames a second, so 200 ms is room for about six frames if
    // pacing had gone on.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(held.filter.frames.load(), 1) << "a frame came without a step";
    g.stopLive();
}

TEST_F(FramesTest, PacedFramesArriveWithoutStepping)
{
    RecordingFilter filter;
    Event three;
    filter.on_frame = [&](const VcapLib::IFrame& f) {
        // Numbers start at 0, so number 2 is the third frame. At 59.94 frames a second it is due
        // after roughly 50 ms.
        if (f.getFrameNumber() == 2)
            three.set();
    };
    Grabber g;
    ASSERT_TRUE(g.openDev(colour));
    ASSERT_TRUE(g.setVideoFormat("RGB32 (320x240) [Binning 4x4]"));
    ASSERT_TRUE(g.setFPS(59.94));
    ASSERT_TRUE(g.setDeviceFrameFilters(&filter));
    ASSERT_TRUE(g.startLive(false));
    EXPECT_TRUE(three.wait());
    g.stopLive();
}

// A paused camera makes no pictures that nobody would receive: the numbers of the frames after
// the pause go on from the last one before it, whatever the time paused.
TEST_F(FramesTest, APausedStreamMakesNoFrames)
{
    RecordingFilter filter;
    // Guards the numbers, which the streaming thread appends while this thread reads their count.
    std::mutex m;
    std::vector<uint64_t> numbers;
    filter.on_frame = [&](const VcapLib::IFrame& f) {
        std::lock_guard lock(m);
        numbers.push_back(f.getFrameNumber());
    };
    const auto received = [&] {
        std::lock_guard lock(m);
        return numbers.size();
    };
    Grabber g;
    ASSERT_TRUE(g.openDev(colour));
    ASSERT_TRUE(g.setVideoFormat("RGB32 (320x240) [Binning 4x4]"));
    ASSERT_TRUE(g.setFPS(59.94));
    ASSERT_TRUE(g.setDeviceFrameFilters(&filter));
    ASSERT_TRUE(g.startLive(false));
    // Polls every 10 ms for up to 500 rounds, about five seconds. The count is read once more at
    // the end, so a frame that came during the last sleep still counts.
    const auto waitFor = [&](size_t count) {
        for (int i = 0; i < 500 && received() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return received() >= count;
    };
    ASSERT_TRUE(waitFor(3));
    ASSERT_TRUE(g.setPauseLive(true));
    // This count splits the list: numbers[before - 1] is the last frame before the pause and
    // numbers[before] the first one after it.
    const size_t before = received();
    // At 60 frames a second this is about 20 frames' time.
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    ASSERT_TRUE(g.setPauseLive(false));
    // Waiting for one more frame makes sure that numbers[before] exists when it is read below.
    ASSERT_TRUE(waitFor(before + 1));
    g.stopLive();
    std::lock_guard lock(m);
    // At most the one frame already made when the pause came is dropped.
    EXPECT_LE(numbers[before] - numbers[before - 1], 2u)
        << "frames " << numbers[before - 1] << " and " << numbers[before] << " around the pause";
}

} // namespace
