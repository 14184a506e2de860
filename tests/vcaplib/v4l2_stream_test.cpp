// Streaming a V4L2 camera through the library: frames in the delivered type and row order,
// buffers handed back, damaged frames dropped, the camera lost while streaming, the reasons
// users get for the failures they meet most, and a stop that wakes a stream waiting for a
// frame (run under ThreadSanitizer too).

#include "v4l2_fake.h"
#include "vcaplib_support.h"

#include "vcaplib/failure_reason.h"
#include "vcaplib/grabber.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace vcaptest;
using VcapLib::Grabber;
using VcapLib::GrabberListener;
using v4l2fake::Camera;

namespace {

using V4l2Stream = v4l2fake::LibraryWithFakeCameras;

// The fake is addressed by node and the library by camera name. These two must both belong to the
// camera that mono_camera() attaches, or frames would be pushed to a node nobody streams from.
const std::string mono_node = "/dev/video2";
const std::wstring mono_name = v4l2fake::mono_name;

// Frames of 256 x 4 grey pixels, each byte the frame's marker plus its row.
std::vector<uint8_t> grey_frame(uint8_t marker)
{
    std::vector<uint8_t> f(256 * 4);
    // i / 256 is the row, 0 to 3, so marker 30 gives rows of 30, 31, 32 and 33. The marker
    // identifies the frame and the row offset shows up any change in row order.
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = static_cast<uint8_t>(marker + i / 256);
    return f;
}

// Filled from the frame callback and read by the test thread, so both sides take m. The three
// vectors grow together: index i means the same frame in each.
struct Seen {
    std::mutex m;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint64_t> numbers;
    std::vector<VcapLib::FrameTypeInfo> types;
    void add(const VcapLib::IFrame& f)
    {
        std::lock_guard lock(m);
        // Copies the pixels, so the later comparison does not depend on how long the frame's own
        // memory stays valid.
        frames.emplace_back(f.getPtr(), f.getPtr() + f.getBufferSize());
        numbers.push_back(f.getFrameNumber());
        types.push_back(f.getFrameType());
    }
};

class Live {
public:
    // Uses EXPECT because gtest's ASSERT macros return from the function and cannot be used in a
    // constructor. A failed step is recorded and the test body still runs.
    Live(const std::wstring& name, const std::string& format)
    {
        filter.on_frame = [this](const VcapLib::IFrame& f) { seen.add(f); };
        EXPECT_TRUE(g.openDev(name));
        EXPECT_TRUE(g.setVideoFormat(format));
        EXPECT_TRUE(g.setDeviceFrameFilters(&filter));
    }
    bool wait_frames(int n)
    {
        // Polls for at least 10 seconds (2000 times 5 ms) but leaves as soon as n frames are in.
        // The final comparison decides the result, so a frame arriving during the last sleep still
        // counts.
        for (int i = 0; i < 2000 && filter.frames < n; ++i)
            std::this_thread::sleep_for(5ms);
        return filter.frames >= n;
    }
    // Declaration order matters: members are destroyed in reverse, so the grabber goes first,
    // while the filter it holds and the record its callback writes to still exist.
    RecordingFilter filter;
    Seen seen;
    Grabber g;
};

TEST_F(V4l2Stream, GreyFramesArriveTopDownAndEveryBufferComesBack)
{
    fake->attach(v4l2fake::mono_camera());
    Live live(mono_name, "Y800 (256x4) [GREY]");
    ASSERT_TRUE(live.g.startLive());
    // More frames than buffers: each delivered buffer must be queued again.
    for (uint8_t i = 0; i < 10; ++i)
        fake->push_frame(mono_node, grey_frame(static_cast<uint8_t>(i * 10)));
    ASSERT_TRUE(live.wait_frames(10));
    live.g.stopLive();
    std::lock_guard lock(live.seen.m);
    ASSERT_EQ(live.seen.frames.size(), 10u);
    for (size_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(live.seen.numbers[i], i);
        EXPECT_EQ(live.seen.types[i], (VcapLib::FrameTypeInfo(VcapLib::MediaSubtype::Y800, {256, 4})));
        // Matching the whole pushed frame also checks the row order, since each row has its own
        // value; a flipped image would start with marker + 3.
        EXPECT_EQ(live.seen.frames[i], grey_frame(static_cast<uint8_t>(i * 10)));
    }
}

TEST_F(V4l2Stream, RgbFramesArriveBottomUp)
{
    fake->attach(v4l2fake::analog_grabber());
    Live live(v4l2fake::analog_name, "RGB24 (640x480) [BGR3]");
    ASSERT_TRUE(live.g.startLive());
    // Each row is filled with its own number modulo 256, so the bottom row, 479, holds 223 and the
    // top row holds 0. After the flip 223 is expected at offset 0, and 0 at the start of the last
    // row, 479 * 1920.
    std::vector<uint8_t> frame(640 * 3 * 480);
    for (size_t y = 0; y < 480; ++y)
        std::fill_n(frame.begin() + y * 640 * 3, 640 * 3, static_cast<uint8_t>(y));
    fake->push_frame("/dev/video3", frame);
    ASSERT_TRUE(live.wait_frames(1));
    live.g.stopLive();
    std::lock_guard lock(live.seen.m);
    EXPECT_EQ(live.seen.types[0], (VcapLib::FrameTypeInfo(VcapLib::MediaSubtype::RGB24, {640, 480})));
    const auto& got = live.seen.frames[0];
    ASSERT_EQ(got.size(), frame.size());
    EXPECT_EQ(got[0], static_cast<uint8_t>(479)) << "the first row in memory is the bottom one";
    EXPECT_EQ(got[479 * 640 * 3], 0);
}

TEST_F(V4l2Stream, ShortAndDamagedFramesAreDropped)
{
    fake->attach(v4l2fake::mono_camera());
    Live live(mono_name, "Y800 (256x4) [GREY]");
    ASSERT_TRUE(live.g.startLive());
    // The last argument is the number of bytes the driver reports as filled: 1023 of the 1024
    // needed here, and 0 for the empty frame. The good frame is pushed last, so its arrival means
    // the three bad ones were already passed over.
    fake->push_frame(mono_node, grey_frame(1), 0, 256 * 4 - 1);           // short
    fake->push_frame(mono_node, grey_frame(2), V4L2_BUF_FLAG_ERROR);       // flagged by the driver
    fake->push_frame(mono_node, grey_frame(3), 0, 0);                      // empty
    fake->push_frame(mono_node, grey_frame(4));
    ASSERT_TRUE(live.wait_frames(1));
    ASSERT_TRUE(fake->wait_taken(mono_node));
    live.g.stopLive();
    std::lock_guard lock(live.seen.m);
    ASSERT_EQ(live.seen.frames.size(), 1u);
    EXPECT_EQ(live.seen.frames[0], grey_frame(4));
    EXPECT_EQ(live.seen.numbers[0], 0u) << "dropped frames are not counted";
}

// The flag starts as true, so the test passes only if the callback really ran and found live mode
// ended. The event is set last, so whoever wakes on it sees the count and the flag already stored.
class LossListener : public GrabberListener {
public:
    void deviceLost(Grabber& g) override
    {
        live_when_told = g.isLive();
        ++count;
        lost.set();
    }
    std::atomic<int> count{0};
    std::atomic<bool> live_when_told{true};
    Event lost;
};

TEST_F(V4l2Stream, UnpluggingWhileStreamingIsReportedOnceAsALoss)
{
    fake->attach(v4l2fake::mono_camera());
    Live live(mono_name, "Y800 (256x4) [GREY]");
    LossListener listener;
    ASSERT_TRUE(live.g.addListener(&listener, GrabberListener::eDEVICELOST));
    ASSERT_TRUE(live.g.startLive());
    fake->push_frame(mono_node, grey_frame(0));
    ASSERT_TRUE(live.wait_frames(1));

    fake->unplug(mono_node); // the driver's poll now reports an error, its ioctls ENODEV
    ASSERT_TRUE(listener.lost.wait());
    EXPECT_FALSE(listener.live_when_told);
    // A lost camera is no longer valid but stays open until closeDev, which is why startLive has
    // to be refused below and closing still succeeds.
    EXPECT_FALSE(live.g.isDevValid());
    EXPECT_TRUE(live.g.isDevOpen());
    feed->send("remove", mono_node); // udev's word on it comes later and changes nothing
    // Leaves time for a second report to arrive, which would raise the count to 2.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(listener.count, 1);
    EXPECT_FALSE(live.g.startLive());
    EXPECT_TRUE(live.g.closeDev());
    live.g.removeListener(&listener);
    EXPECT_EQ(fake->open_descriptors(), 0);
    EXPECT_EQ(fake->mapped_buffers(), 0);
}

TEST_F(V4l2Stream, FailuresCarryTheirReason)
{
    const std::string in_use = "the camera is in use by another program";
    const std::string bandwidth =
        "not enough USB bandwidth for the chosen size and frame rate (choose a smaller size, a lower frame rate or "
        "another USB port)";
    // The fault is applied to the camera before it is attached. opens says where the failure is
    // expected: false means openDev itself fails, true means opening works and startLive fails.
    struct Case {
        const char* name;
        std::function<void(Camera&)> fault;
        bool opens;
        std::string reason;
    };
    // EBUSY gives the same text whether it comes from opening or from requesting buffers. ENOSPC
    // from STREAMON is how Linux USB video drivers report that the bus has no bandwidth left.
    const Case cases[] = {
        {"no permission", [](Camera& c) { c.open_error = EACCES; }, false,
         "no permission to use /dev/video2 (the user must be in the 'video' group)"},
        {"busy at open", [](Camera& c) { c.open_error = EBUSY; }, false, in_use},
        {"busy at set-up", [](Camera& c) { c.reqbufs_error = EBUSY; }, true, in_use},
        {"bandwidth", [](Camera& c) { c.streamon_error = ENOSPC; }, true, bandwidth},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Camera cam = v4l2fake::mono_camera();
        c.fault(cam);
        fake->attach(cam);
        RecordingFilter filter; // outlives the grabber that holds it
        Grabber g;
        VcapLib::FailureReason reason;
        const bool opened = g.openDev(mono_name);
        EXPECT_EQ(opened, c.opens);
        if (opened) {
            ASSERT_TRUE(g.setDeviceFrameFilters(&filter));
            EXPECT_FALSE(g.startLive());
        }
        EXPECT_EQ(reason.text(), c.reason);
        if (opened) {
            // Once the cause is gone, starting again works: nothing was left half set up.
            fake->change(mono_node, [](Camera& k) { k.reqbufs_error = k.streamon_error = 0; });
            // A fresh object, because the one above still holds the text of the failed start.
            VcapLib::FailureReason none;
            EXPECT_TRUE(g.startLive());
            EXPECT_TRUE(none.empty());
        }
        g.closeDev();
        EXPECT_EQ(fake->open_descriptors(), 0);
        EXPECT_EQ(fake->mapped_buffers(), 0);
        // Frees the node, as the next case attaches its own camera under the same one.
        fake->unplug(mono_node);
    }
}

TEST_F(V4l2Stream, AnotherProgramStreamingFromTheCameraIsNamedAsTheReason)
{
    fake->attach(v4l2fake::mono_camera());
    // The other program holds the camera's buffers.
    const int other = fake->open(mono_node.c_str(), 0);
    // In V4L2 any number of descriptors may open a node, but the one that requests buffers owns
    // the stream, and others get EBUSY for theirs. That is why only startLive fails below.
    v4l2_requestbuffers held{};
    held.count = 2;
    held.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    held.memory = V4L2_MEMORY_MMAP;
    ASSERT_EQ(fake->ioctl(other, VIDIOC_REQBUFS, &held), 0);

    RecordingFilter filter; // outlives the grabber that holds it
    Grabber g;
    ASSERT_TRUE(g.openDev(mono_name)) << "opening is allowed while another program streams";
    ASSERT_TRUE(g.setVideoFormat("Y800 (256x4) [GREY]")) << "and so is choosing a format";
    ASSERT_TRUE(g.setDeviceFrameFilters(&filter));
    {
        VcapLib::FailureReason reason;
        EXPECT_FALSE(g.startLive());
        EXPECT_EQ(reason.text(), "the camera is in use by another program");
    }
    // Closing the owning descriptor releases its buffers, and with them the claim on the stream.
    fake->close(other);
    EXPECT_TRUE(g.startLive()) << "the camera is free again";
    g.closeDev();
}

// A frame callback may drop the last owner of its grabber; the stream then finishes on its own
// thread and still gives the camera back.
TEST_F(V4l2Stream, AStreamEndedFromItsOwnFrameStillGivesTheCameraBack)
{
    fake->attach(v4l2fake::mono_camera());
    RecordingFilter filter;
    auto g = std::make_unique<Grabber>();
    Event dropped;
    // Runs on the stream's thread and destroys the grabber from inside its own callback. The check
    // on g keeps a further frame from dropping it twice.
    filter.on_frame = [&](const VcapLib::IFrame&) {
        if (g) {
            g.reset();
            dropped.set();
        }
    };
    ASSERT_TRUE(g->openDev(mono_name));
    ASSERT_TRUE(g->setVideoFormat("Y800 (256x4) [GREY]"));
    ASSERT_TRUE(g->setDeviceFrameFilters(&filter));
    ASSERT_TRUE(g->startLive());
    // The test does not touch g after this line: the callback may reset it at any moment once a
    // frame is available.
    fake->push_frame(mono_node, grey_frame(0));
    ASSERT_TRUE(dropped.wait());
    // The event is set while the callback is still running, before the stream has finished, so the
    // release of the camera has to be waited for separately.
    for (int i = 0; i < 2000 && (fake->open_descriptors() != 0 || fake->mapped_buffers() != 0); ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(fake->open_descriptors(), 0);
    EXPECT_EQ(fake->mapped_buffers(), 0);
    EXPECT_FALSE(fake->streaming(mono_node));
}

TEST_F(V4l2Stream, StoppingAStreamThatWaitsForAFrameWakesItsPoll)
{
    fake->attach(v4l2fake::mono_camera());
    Live live(mono_name, "Y800 (256x4) [GREY]");
    ASSERT_TRUE(live.g.startLive());
    // Without this wait the stop could come before the stream's thread blocks in poll, and the
    // test would pass without the wake-up being exercised.
    ASSERT_TRUE(fake->wait_polling(mono_node));
    live.g.stopLive();
    EXPECT_EQ(fake->poll_timeouts(), 0) << "stop waited for the poll to time out";
    EXPECT_FALSE(fake->streaming(mono_node));
    EXPECT_EQ(fake->calls(mono_node).back(), "REQBUFS 0");
}

} // namespace
