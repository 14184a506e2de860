// The library's thread guarantees (the delivery barrier itself has its own test over both
// back-ends): notifications on a thread of their own, listener removal, the order of a device
// loss, and queries from the frame and notification paths. Run under ThreadSanitizer too.

#include "vcaplib_support.h"

#include "vcaplib/grabber.h"
#include "vcaplib/test_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

using namespace vcaptest;
using VcapLib::Grabber;
using VcapLib::GrabberListener;
namespace TestApi = VcapLib::TestApi;

namespace {

using ConcurrencyTest = SimulatedCameras;

// A filter may ask the grabber about its state while another thread stops live mode.
TEST_F(ConcurrencyTest, QueriesFromTheFramePathDoNotBlockWhileStopping)
{
    RecordingFilter filter;
    Grabber g;
    Event entered, go;
    std::atomic<bool> answered{false};
    filter.on_frame = [&](const VcapLib::IFrame& f) {
        if (f.getFrameNumber() != 0)
            return;
        entered.set();
        go.wait();
        // By now the stop below is waiting for this frame.
        (void)g.isLive();
        (void)g.getVideoFormat();
        (void)g.getFPS();
        (void)g.isDevValid();
        (void)g.getAvailableVideoFormats_();
        answered = true;
    };
    ASSERT_TRUE(g.openDev(colour));
    ASSERT_TRUE(g.setDeviceFrameFilters(&filter));
    ASSERT_TRUE(g.startLive(false));
    ASSERT_TRUE(entered.wait());
    WaitPoints waits;
    std::thread stopper([&] { g.stopLive(); });
    EXPECT_TRUE(waits.wait(VcapLib::WaitPoint::delivery));
    go.set();
    stopper.join();
    EXPECT_TRUE(answered);
}

// A frame callback that drops the last owner of its grabber (the device model releasing a
// device from the frame path) must not make the streaming thread wait for itself.
TEST_F(ConcurrencyTest, AFrameCallbackMayDestroyItsGrabber)
{
    RecordingFilter filter;
    auto grabber = std::make_unique<Grabber>();
    Event gone;
    filter.on_frame = [&](const VcapLib::IFrame&) {
        if (grabber) {
            grabber.reset();
            gone.set();
        }
    };
    ASSERT_TRUE(grabber->openDev(colour));
    ASSERT_TRUE(grabber->setDeviceFrameFilters(&filter));
    ASSERT_TRUE(grabber->startLive(false));
    ASSERT_TRUE(gone.wait());
    // The streaming thread ends once the callback returns and gives the camera back.
    Grabber next;
    bool reopened = false;
    for (int i = 0; i < 1000 && !reopened; ++i) {
        reopened = next.openDev(colour);
        if (!reopened)
            std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(reopened);
    EXPECT_EQ(filter.frames, 1);
}

// The same while the device is lost at that moment: the loss is handled on the library thread
// under the grabber's control lock, waiting for the streaming thread, while the callback's
// destructor waits for that lock.
TEST_F(ConcurrencyTest, AFrameCallbackMayDestroyItsGrabberWhileTheDeviceIsLost)
{
    RecordingFilter filter;
    auto grabber = std::make_unique<Grabber>();
    Event gone;
    std::atomic<bool> first{true};
    WaitPoints waits;
    bool loss_waited = false;
    filter.on_frame = [&](const VcapLib::IFrame&) {
        if (!first.exchange(false))
            return;
        TestApi::lose(colour);
        // The loss task now holds the control lock and waits for this thread.
        loss_waited = waits.wait(VcapLib::WaitPoint::delivery);
        grabber.reset();
        gone.set();
    };
    ASSERT_TRUE(grabber->openDev(colour));
    ASSERT_TRUE(grabber->setDeviceFrameFilters(&filter));
    ASSERT_TRUE(grabber->startLive(false));
    if (!gone.wait()) {
        // The two threads wait for each other for good; end here rather than hang at exit.
        std::fprintf(stderr, "deadlock: the destroying frame callback never returned\n");
        std::_Exit(1);
    }
    EXPECT_TRUE(loss_waited) << "the loss was handled before the callback destroyed the grabber";
    Grabber next;
    bool reopened = false;
    for (int i = 0; i < 1000 && !reopened; ++i) {
        reopened = next.openDev(colour);
        if (!reopened)
            std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(reopened);
}

class RecordingListener : public GrabberListener {
public:
    void deviceLost(Grabber& caller) override
    {
        lost_thread = std::this_thread::get_id();
        if (on_lost)
            on_lost(caller);
        ++lost;
        lost_event.set();
    }
    void deviceListChanged(Grabber& caller) override
    {
        list_thread = std::this_thread::get_id();
        if (on_list)
            on_list(caller);
        ++lists;
        list_event.set();
    }
    std::function<void(Grabber&)> on_lost, on_list;
    std::atomic<int> lost{0}, lists{0};
    std::thread::id lost_thread, list_thread;
    Event lost_event, list_event;
};

TEST_F(ConcurrencyTest, LossEndsStreamingBeforeTheListenerRunsOnTheLibraryThread)
{
    RecordingFilter filter;
    RecordingListener listener;
    Grabber g;
    struct Seen {
        bool live = true, valid = true, open = false, in_transform = true;
        int frames = -1;
        VcapLib::IFrameFilter* filter_after_reset = nullptr;
    } seen;
    listener.on_lost = [&](Grabber& caller) {
        EXPECT_EQ(&caller, &g);
        seen.in_transform = filter.in_transform;
        seen.frames = filter.frames;
        seen.live = caller.isLive();
        seen.valid = caller.isDevValid();
        seen.open = caller.isDevOpen();
        // What the camera source does on a loss: calls back into the library from here.
        caller.setSinkType();
        caller.setDeviceFrameFilters(nullptr);
        seen.filter_after_reset = caller.getDeviceFrameFilter();
    };
    ASSERT_TRUE(g.addListener(&listener, GrabberListener::eDEVICELOST | GrabberListener::eDEVICELISTCHANGED));
    ASSERT_TRUE(g.openDev(colour));
    ASSERT_TRUE(g.setDeviceFrameFilters(&filter));
    ASSERT_TRUE(g.startLive(false)); // paced, so frames are arriving when the loss comes
    for (int i = 0; i < 2000 && filter.frames < 2; ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_GE(filter.frames, 2);
    std::thread::id streaming;
    {
        std::lock_guard lock(filter.m);
        streaming = filter.threads.front();
    }

    ASSERT_TRUE(TestApi::lose(colour));
    ASSERT_TRUE(listener.lost_event.wait());
    EXPECT_FALSE(seen.in_transform);
    EXPECT_FALSE(seen.live);
    EXPECT_FALSE(seen.valid);
    EXPECT_TRUE(seen.open);
    EXPECT_EQ(seen.filter_after_reset, nullptr);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(filter.frames, seen.frames) << "a frame came after the loss was reported";
    EXPECT_EQ(listener.lost, 1);
    EXPECT_NE(listener.lost_thread, std::this_thread::get_id());
    EXPECT_NE(listener.lost_thread, streaming);

    // Lost: not live, not valid, still open; closing works and the camera opens again.
    EXPECT_FALSE(g.isLive());
    EXPECT_FALSE(g.isDevValid());
    EXPECT_TRUE(g.isDevOpen());
    EXPECT_FALSE(g.startLive(false));
    EXPECT_TRUE(g.closeDev());
    EXPECT_FALSE(g.isDevOpen());
    EXPECT_TRUE(g.openDev(colour));
    EXPECT_TRUE(g.isDevValid());

    // The list notification comes on the same library thread.
    TestApi::plug(VcapLib::sim::qz7_camera());
    ASSERT_TRUE(listener.list_event.wait());
    EXPECT_EQ(listener.list_thread, listener.lost_thread);
    g.removeListener(&listener);
}

TEST_F(ConcurrencyTest, RemovingAListenerWaitsForItsCallAndNoneFollows)
{
    RecordingListener blocking, witness;
    Grabber g, other;
    Event entered, go;
    bool finished = false; // written on the notification thread, read after removeListener
    blocking.on_list = [&](Grabber&) {
        entered.set();
        go.wait();
        std::this_thread::sleep_for(20ms);
        finished = true;
    };
    ASSERT_TRUE(g.addListener(&blocking, GrabberListener::eDEVICELISTCHANGED));
    TestApi::plug(VcapLib::sim::qz7_camera());
    ASSERT_TRUE(entered.wait());

    bool finished_when_removed = false;
    WaitPoints waits;
    std::thread remover([&] {
        g.removeListener(&blocking, GrabberListener::eALL);
        finished_when_removed = finished;
    });
    EXPECT_TRUE(waits.wait(VcapLib::WaitPoint::listener));
    go.set();
    remover.join();
    EXPECT_TRUE(finished_when_removed);

    // The next notification reaches the witness but not the removed listener.
    ASSERT_TRUE(other.addListener(&witness, GrabberListener::eDEVICELISTCHANGED));
    ASSERT_TRUE(TestApi::unplug(L"Dodadar Sim Service"));
    ASSERT_TRUE(witness.list_event.wait());
    EXPECT_EQ(blocking.lists, 1);

    // A listener only hears the events of its mask; a grabber's destruction removes its own.
    RecordingListener lost_only;
    {
        Grabber short_lived;
        ASSERT_TRUE(short_lived.addListener(&lost_only, GrabberListener::eDEVICELOST));
    }
    witness.list_event.reset();
    TestApi::plug(VcapLib::sim::qz7_camera());
    ASSERT_TRUE(witness.list_event.wait());
    EXPECT_EQ(lost_only.lists, 0);
    other.removeListener(&witness);
}

// Many threads driving one grabber at once: control operations, queries and frames.
TEST_F(ConcurrencyTest, OperationsFromSeveralThreadsAtOnce)
{
    RecordingFilter filter;
    Grabber g;
    ASSERT_TRUE(g.openDev(colour));
    ASSERT_TRUE(g.setVideoFormat("RGB32 (320x240) [Binning 4x4]"));
    ASSERT_TRUE(g.setFPS(59.94));
    ASSERT_TRUE(g.setDeviceFrameFilters(&filter));
    std::atomic<bool> done{false};
    std::thread control([&] {
        for (int i = 0; i < 40; ++i) {
            g.startLive(false);
            g.setPauseLive(i % 3 == 0);
            std::this_thread::sleep_for(2ms);
            g.setPauseLive(false);
            if (i % 4 == 0)
                g.setDeviceFrameFilters(&filter);
            g.stopLive();
        }
        done = true;
    });
    std::thread queries([&] {
        while (!done) {
            (void)g.isLive();
            (void)g.getPauseLive();
            (void)g.isLivePrepared();
            (void)g.getVideoFormat();
            (void)g.getAvailableVideoFormatDescs_();
            (void)g.getDev();
        }
    });
    std::thread second_control([&] {
        while (!done) {
            g.startLive(false);
            std::this_thread::sleep_for(1ms);
        }
    });
    control.join();
    queries.join();
    second_control.join();
    g.stopLive();
    EXPECT_FALSE(filter.overlapped);
    const int frames = filter.frames;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(filter.frames, frames);
}

} // namespace
