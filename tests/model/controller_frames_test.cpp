// The device controller's frame hand-off, live control and snap, on the scripted source.

#include "model/video_device_controller.h"

#include "model_test_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace model_test;
using namespace cvn_imagesource;

class FrameHandOff : public ModelTest {
protected:
    FrameHandOff()
    {
        fake->formats = {rgb32(64, 8), format(RGGB8, 64, 8)};
        fake->rates = {30.0f};
        controller.set_clock(clock.function());
        controller.snap_timeout = std::chrono::milliseconds(50);
    }

    // Opens, switches to the format (which decides whether filters may run) and starts.
    void go_live(const std::wstring& format_name = L"RGB32 (64x8)")
    {
        ASSERT_TRUE(controller.open(L"Cam"));
        controller.set_videoformat(format_name);
        controller.start();
        ASSERT_TRUE(controller.is_live());
    }

    void enable(const wchar_t* filter, bool on = true)
    {
        for (const auto& f : controller.filters().getFilters()) {
            if (f->name == filter)
                f->setBoolParameter(L"Enabled", on);
        }
    }

    ManualClock clock;
    FakeSource::Ptr fake = std::make_shared<FakeSource>();
    app::VideoDeviceController controller{fake, true};
};

TEST_F(FrameHandOff, AFrameOutsideLiveIsMeteredButReachesNobody)
{
    HandedOn handed(controller);
    OwnedFrame frame(RGB32, 64, 8);
    for (int i = 0; i < 10; ++i)
        controller.imageready_handler(frame.descriptor);
    clock.advance(1000);
    controller.imageready_handler(frame.descriptor);
    EXPECT_EQ(handed.count(), 0u);
    EXPECT_FLOAT_EQ(controller.current_fps, 11.0f);
}

TEST_F(FrameHandOff, StartShowsTheConfiguredRateUntilTheMeterHasMeasured)
{
    go_live();
    EXPECT_FLOAT_EQ(controller.current_fps, 30.0f);
    OwnedFrame frame(RGB32, 64, 8);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(fake->deliver(frame.descriptor));
    EXPECT_FLOAT_EQ(controller.current_fps, 30.0f);
    clock.advance(1250);
    ASSERT_TRUE(fake->deliver(frame.descriptor));
    EXPECT_FLOAT_EQ(controller.current_fps, 6.0f / 1250.0f * 1000.0f);
}

TEST_F(FrameHandOff, WithoutAFilterTheFrameIsHandedOnWithoutACopy)
{
    HandedOn handed(controller);
    go_live();
    OwnedFrame frame(RGB32, 64, 8, true);
    ASSERT_TRUE(fake->deliver(frame.descriptor));
    ASSERT_EQ(handed.count(), 1u);
    EXPECT_EQ(handed.last().data, frame.descriptor.data);
    EXPECT_TRUE(handed.last().bottom_up);
}

TEST_F(FrameHandOff, AnEnabledFilterRunsIntoItsOwnBufferKeepingTypeSizeStrideAndRowOrder)
{
    std::vector<uint8_t> seen;
    HandedOn handed(controller, [&](app::VideoDeviceController&, const image_descriptor& d) {
        seen.assign(d.data, d.data + size_t(d.stride) * d.height);
    });
    go_live();
    enable(L"Invert");
    OwnedFrame frame(RGB32, 64, 8, true, 0, 10);
    ASSERT_TRUE(fake->deliver(frame.descriptor));
    const image_descriptor out = handed.last();
    EXPECT_NE(out.data, frame.descriptor.data);
    EXPECT_EQ(out.type, RGB32);
    EXPECT_EQ(out.width, 64);
    EXPECT_EQ(out.height, 8);
    EXPECT_EQ(out.stride, 256);
    EXPECT_TRUE(out.bottom_up);
    ASSERT_EQ(seen.size(), frame.pixels.size());
    EXPECT_EQ(seen[0], 245);
    EXPECT_EQ(frame.pixels[0], 10); // the source's frame is left alone
}

TEST_F(FrameHandOff, AWiderStrideOfTheSameSizeGetsABufferOfItsSize)
{
    std::vector<uint8_t> seen;
    HandedOn handed(controller, [&](app::VideoDeviceController&, const image_descriptor& d) {
        seen.assign(d.data, d.data + size_t(d.stride) * d.height);
    });
    go_live();
    enable(L"Invert");
    OwnedFrame packed(RGB32, 64, 8, false, 0, 10);
    ASSERT_TRUE(fake->deliver(packed.descriptor));
    OwnedFrame padded(RGB32, 64, 8, false, 320, 20);
    ASSERT_TRUE(fake->deliver(padded.descriptor));
    EXPECT_EQ(handed.last().stride, 320);
    ASSERT_EQ(seen.size(), padded.pixels.size());
    // The last pixel of the last row, beyond what a buffer of the packed size holds.
    EXPECT_EQ(seen[7 * 320 + 63 * 4], 235);
}

TEST_F(FrameHandOff, DisablingTheLastFilterHandsOnTheSourcesFrameAgain)
{
    HandedOn handed(controller);
    go_live();
    OwnedFrame frame(RGB32, 64, 8);
    enable(L"Invert");
    ASSERT_TRUE(fake->deliver(frame.descriptor));
    EXPECT_NE(handed.last().data, frame.descriptor.data);
    enable(L"Invert", false);
    ASSERT_TRUE(fake->deliver(frame.descriptor));
    EXPECT_EQ(handed.last().data, frame.descriptor.data);
    enable(L"Sobel");
    ASSERT_TRUE(fake->deliver(frame.descriptor));
    EXPECT_NE(handed.last().data, frame.descriptor.data);
}

TEST_F(FrameHandOff, FiltersDoNotRunOnAFormatThatCannotBeFiltered)
{
    HandedOn handed(controller);
    go_live(L"RGGB8 (64x8)");
    EXPECT_FALSE(controller.filters_allowed());
    enable(L"Invert");
    OwnedFrame frame(RGGB8, 64, 8);
    ASSERT_TRUE(fake->deliver(frame.descriptor));
    EXPECT_EQ(handed.last().data, frame.descriptor.data);
}

TEST_F(FrameHandOff, AFailingChainIsLoggedOncePerErrorAndTheFrameGoesOnUnfiltered)
{
    HandedOn handed(controller);
    go_live();
    enable(L"Invert");
    OwnedFrame odd(YUY2, 64, 8); // no filter takes it, and no converter brings it back
    OwnedFrame good(RGB32, 64, 8);
    const auto errors = [&] { return log_.count(spdlog::level::err); };

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(fake->deliver(odd.descriptor));
    EXPECT_EQ(handed.count(), 3u);
    EXPECT_EQ(handed.last().data, odd.descriptor.data);
    EXPECT_EQ(errors(), 1u) << ::testing::PrintToString(log_.texts());
    EXPECT_TRUE(log_.contains("Failed to convert from "));

    // Another reason is told again, once.
    enable(L"Invert", false);
    enable(L"Sobel");
    ASSERT_TRUE(fake->deliver(odd.descriptor));
    ASSERT_TRUE(fake->deliver(odd.descriptor));
    const auto texts = log_.texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0], texts[1]);

    // So is the same reason after a frame that worked.
    ASSERT_TRUE(fake->deliver(good.descriptor));
    ASSERT_TRUE(fake->deliver(odd.descriptor));
    EXPECT_EQ(errors(), 3u);
}

TEST_F(FrameHandOff, AThrowingListenerIsLoggedAndTheFrameStillCountsAndServesTheSnap)
{
    HandedOn handed(controller, [](app::VideoDeviceController&, const image_descriptor&) {
        throw std::runtime_error("listener failed");
    });
    go_live();
    controller.snap_timeout = std::chrono::seconds(10);
    OwnedFrame frame(RGB32, 64, 8, false, 0, 77);
    fake->stream(&frame.descriptor);
    const app::SnapResult snap = controller.snap_image();
    // The snap is woken before its frame's hand-off has ended: let one more delivery finish.
    ASSERT_TRUE(fake->wait_delivered(fake->delivered() + 1));
    fake->stream(nullptr);
    EXPECT_TRUE(snap.arrived);
    ASSERT_TRUE(snap.image);
    EXPECT_EQ(snap.image->pixels[0], 77);
    EXPECT_TRUE(log_.contains("VideoDeviceController::imageready_handler: listener failed"));
    EXPECT_EQ(handed.count(), 0u); // the listener threw before counting
    // Counted: the watchdog sees frames.
    clock.advance(5001);
    EXPECT_FALSE(controller.check_stalled());
}

// --- Snap ---

class Snap : public FrameHandOff {
protected:
    // Delivers frames of increasing fill (1 to 255, round and round; never 0) until the future
    // is ready, one a millisecond: on a busy machine the waiting snap may start late, and the
    // snap's own timeout ends the wait.
    template <class T>
    T deliver_until(std::future<T>& result, std::vector<std::unique_ptr<OwnedFrame>>& frames)
    {
        for (int i = 0; result.wait_for(std::chrono::milliseconds(i == 0 ? 0 : 1)) != std::future_status::ready; ++i) {
            frames.push_back(std::make_unique<OwnedFrame>(RGB32, 64, 8, false, 0, uint8_t(1 + i % 255)));
            fake->deliver(frames.back()->descriptor);
        }
        return result.get();
    }

    std::vector<std::unique_ptr<OwnedFrame>> frames;
};

TEST_F(Snap, GivesTheNextFrameInAPictureTheCallerOwns)
{
    go_live();
    controller.snap_timeout = std::chrono::seconds(10);
    auto pending = std::async(std::launch::async, [&] { return controller.snap_image(); });
    const app::SnapResult snap = deliver_until(pending, frames);
    ASSERT_TRUE(snap.arrived);
    ASSERT_TRUE(snap.image);
    const image_descriptor d = snap.descriptor();
    EXPECT_EQ(d.type, RGB32);
    EXPECT_EQ(d.width, 64);
    EXPECT_EQ(d.stride, 256);
    EXPECT_EQ(d.data, snap.image->pixels.data());
    const uint8_t value = snap.image->pixels[0];
    EXPECT_GE(value, 1);

    // Intact after the next frame, after another snap and after the device closed.
    OwnedFrame next(RGB32, 64, 8, false, 0, 200);
    ASSERT_TRUE(fake->deliver(next.descriptor));
    auto second = std::async(std::launch::async, [&] { return controller.snap_image(); });
    const app::SnapResult other = deliver_until(second, frames);
    EXPECT_NE(other.image, snap.image);
    controller.close();
    EXPECT_EQ(snap.image->pixels[0], value);
    EXPECT_EQ(snap.image->pixels.back(), value);
}

TEST_F(Snap, APictureIsFilledAgainOnlyOnceNobodyHoldsIt)
{
    go_live();
    controller.snap_timeout = std::chrono::seconds(10);
    const auto snap = [&] {
        auto pending = std::async(std::launch::async, [&] { return controller.snap_image(); });
        return deliver_until(pending, frames);
    };
    app::SnapResult first = snap();
    const uint8_t value = first.image->pixels[0];
    const app::SnapImage* first_address = first.image.get();
    for (int i = 0; i < 3; ++i) {
        const app::SnapResult later = snap();
        EXPECT_NE(later.image.get(), first_address);
        EXPECT_EQ(first.image->pixels[0], value); // still held: never written
        EXPECT_EQ(first.image->pixels.back(), value);
    }
    // Pictures let go of come round again: two buffers serve snaps that nobody keeps.
    first = {};
    const app::SnapImage* a = snap().image.get();
    const app::SnapImage* b = snap().image.get();
    const app::SnapResult c = snap();
    EXPECT_NE(a, b);
    EXPECT_EQ(c.image.get(), a);
}

// A reader on a thread of its own keeps each picture until the next one comes, looks at it once
// more and lets it go, saying so with a relaxed count that orders nothing (as a saver thread's
// last reference goes without a word to the snapping thread): the buffer's next filling must
// itself wait until those reads are done. ThreadSanitizer checks that order; every picture must
// come out whole either way.
TEST_F(Snap, APictureLetGoOnAnotherThreadIsFilledAgainOnlyAfterItsReads)
{
    go_live();
    controller.snap_timeout = std::chrono::seconds(10);
    std::mutex mutex;
    std::condition_variable handed_over;
    std::shared_ptr<const app::SnapImage> handed;
    bool done = false;
    std::atomic<int> released{0};
    std::atomic<int> torn{0};
    const auto whole = [&](const app::SnapImage& picture) {
        const std::vector<uint8_t>& pixels = picture.pixels;
        if (pixels.empty() || std::count(pixels.begin(), pixels.end(), pixels.front()) != std::ptrdiff_t(pixels.size()))
            torn.fetch_add(1);
    };
    std::thread reader([&] {
        std::shared_ptr<const app::SnapImage> kept;
        for (;;) {
            std::shared_ptr<const app::SnapImage> picture;
            {
                std::unique_lock lock(mutex);
                handed_over.wait(lock, [&] { return handed || done; });
                picture = std::move(handed);
            }
            if (kept)
                whole(*kept);
            kept = std::move(picture);
            released.fetch_add(1, std::memory_order_relaxed);
            if (!kept)
                return;
            whole(*kept);
        }
    });
    std::set<const app::SnapImage*> buffers;
    for (int i = 0; i < 12; ++i) {
        auto pending = std::async(std::launch::async, [&] { return controller.snap_image(); });
        app::SnapResult snap = deliver_until(pending, frames);
        ASSERT_TRUE(snap.arrived);
        ASSERT_TRUE(snap.image);
        buffers.insert(snap.image.get());
        {
            std::lock_guard lock(mutex);
            handed = std::move(snap.image);
        }
        handed_over.notify_one();
        // The picture before this one is let go of.
        while (released.load(std::memory_order_relaxed) <= i)
            std::this_thread::yield();
    }
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    handed_over.notify_one();
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(buffers.size(), 2u); // let go of, the pictures came round again
}

TEST_F(Snap, ATimeOutSaysSoAndWithdrawsTheRequest)
{
    go_live();
    // Nothing ever snapped: no picture.
    app::SnapResult snap = controller.snap_image();
    EXPECT_FALSE(snap.arrived);
    EXPECT_FALSE(snap.image);
    EXPECT_EQ(snap.descriptor().data, nullptr);

    controller.snap_timeout = std::chrono::seconds(10);
    auto pending = std::async(std::launch::async, [&] { return controller.snap_image(); });
    const app::SnapResult first = deliver_until(pending, frames);
    ASSERT_TRUE(first.arrived);

    // The time-out answers with the picture from before and says no frame came.
    controller.snap_timeout = std::chrono::milliseconds(20);
    snap = controller.snap_image();
    EXPECT_FALSE(snap.arrived);
    EXPECT_EQ(snap.image, first.image);

    // A frame after the time-out is not snapped by anyone: the paused device's picture (whose
    // own snap also times out here) is still the first one.
    OwnedFrame late(RGB32, 64, 8, false, 0, 250);
    ASSERT_TRUE(fake->deliver(late.descriptor));
    controller.pause();
    const app::SnapResult paused = controller.snap_image();
    EXPECT_EQ(paused.image, first.image);
}

TEST_F(Snap, APausedDeviceAnswersAtOnceWithItsPicture)
{
    go_live();
    controller.snap_timeout = std::chrono::seconds(10);
    OwnedFrame frame(RGB32, 64, 8, false, 0, 42);
    fake->stream(&frame.descriptor);
    controller.pause();
    fake->stream(nullptr);
    ASSERT_TRUE(controller.is_paused());
    EXPECT_TRUE(controller.is_live()); // pausing is not stopping

    controller.snap_timeout = std::chrono::hours(1); // an answer must not wait
    const app::SnapResult snap = controller.snap_image();
    EXPECT_TRUE(snap.arrived);
    ASSERT_TRUE(snap.image);
    EXPECT_EQ(snap.image->pixels[0], 42);
    EXPECT_EQ(controller.get_pixel(0, 0), (std::array<uint8_t, 4>{42, 42, 42, 42}));

    // Pausing again takes no new picture.
    controller.pause();
    EXPECT_EQ(fake->count_calls("pause"), 1u);
    EXPECT_EQ(controller.snap_image().image, snap.image);

    controller.resume();
    EXPECT_FALSE(controller.is_paused());
}

// A pause that comes while a frame is on its way, after that frame was handed on as an ordinary
// one (which the live view may have dropped), takes the next frame as the paused device's
// picture: the frame that becomes the picture is the one handed on as it.
TEST_F(Snap, APauseDuringAFrameTakesTheNextFrameHandedOnAsThePicture)
{
    go_live();
    controller.snap_timeout = std::chrono::seconds(10);
    std::vector<std::pair<uint8_t, bool>> handed; // first byte, handed on as the pause picture
    std::future<void> pausing;
    HandedOn on(controller, [&](app::VideoDeviceController& device, const image_descriptor& frame) {
        handed.emplace_back(frame.data[0], device.is_pause_picture());
        if (handed.size() != 1)
            return;
        pausing = std::async(std::launch::async, [&] { controller.pause(); });
        for (int i = 0; i < 5000 && !controller.snap_waiting(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    OwnedFrame underWay(RGB32, 64, 8, false, 0, 200);
    ASSERT_TRUE(fake->deliver(underWay.descriptor));
    ASSERT_TRUE(pausing.valid());
    deliver_until(pausing, frames);
    ASSERT_TRUE(controller.is_paused());

    const app::SnapResult picture = controller.snap_image();
    ASSERT_TRUE(picture.arrived);
    const uint8_t value = picture.image->pixels[0];
    EXPECT_NE(value, 200) << "the frame under way became the picture";
    int shown = 0;
    for (const auto& [first, pausePicture] : handed) {
        if (pausePicture) {
            ++shown;
            EXPECT_EQ(first, value) << "handed on as the picture, but not the picture";
        }
    }
    EXPECT_EQ(shown, 1);
}

TEST_F(Snap, TwoCallersGetTwoSuccessiveFrames)
{
    go_live();
    controller.snap_timeout = std::chrono::seconds(10);
    auto a = std::async(std::launch::async, [&] { return controller.snap_image(); });
    auto b = std::async(std::launch::async, [&] { return controller.snap_image(); });
    std::vector<std::unique_ptr<OwnedFrame>> frames;
    for (int i = 1; a.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready ||
                    b.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready;
         ++i) {
        frames.push_back(std::make_unique<OwnedFrame>(RGB32, 64, 8, false, 0, uint8_t(i)));
        fake->deliver(frames.back()->descriptor);
        ASSERT_LT(i, 10000);
    }
    const app::SnapResult first = a.get();
    const app::SnapResult second = b.get();
    ASSERT_TRUE(first.arrived);
    ASSERT_TRUE(second.arrived);
    EXPECT_NE(first.image->pixels[0], second.image->pixels[0]);
}

// --- Live control ---

TEST_F(FrameHandOff, StartOnALiveSourceChangesNothing)
{
    go_live();
    controller.start();
    EXPECT_EQ(fake->count_calls("start"), 1u);
    EXPECT_TRUE(controller.is_live());
}

TEST_F(FrameHandOff, NoFrameIsHandedOnAfterStop)
{
    HandedOn handed(controller);
    go_live();
    OwnedFrame frame(RGB32, 64, 8);
    ASSERT_TRUE(fake->deliver(frame.descriptor));
    controller.stop();
    EXPECT_FALSE(controller.is_live());
    EXPECT_FALSE(fake->is_live());
    controller.imageready_handler(frame.descriptor); // a late delivery
    EXPECT_EQ(handed.count(), 1u);
}

TEST_F(FrameHandOff, AStoppedPausedDeviceStartsUnpaused)
{
    HandedOn handed(controller);
    go_live();
    controller.pause();
    ASSERT_TRUE(controller.is_paused());
    controller.stop();
    EXPECT_FALSE(controller.is_paused());
    EXPECT_FALSE(fake->is_live());
    controller.start();
    OwnedFrame frame(RGB32, 64, 8);
    ASSERT_TRUE(fake->deliver(frame.descriptor));
    EXPECT_EQ(handed.count(), 1u);
}

TEST_F(FrameHandOff, TheSourceIsStoppedAndPausedOnlyWithTheDeviceMutexFree)
{
    // A delivery may be waiting for the device mutex; the source's stop and pause wait for the
    // delivery, so they must not be called with the mutex held.
    std::vector<std::string> held;
    std::vector<std::thread> probes; // joined at the end: a blocked probe gets the mutex later
    fake->on_call = [&](const std::string& call) {
        if (call != "stop" && call != "pause")
            return;
        // Another thread must get the mutex while the source's call is under way (between two
        // deliveries, which take it too). If this thread held it, the probe would only get it
        // after the call returned.
        auto got = std::make_shared<testsupport::Event>();
        probes.emplace_back([this, got] {
            std::lock_guard lock(controller.device_mutex);
            got->set();
        });
        if (!got->wait(std::chrono::seconds(5)))
            held.push_back(call);
    };
    OwnedFrame frame(RGB32, 64, 8);
    go_live();
    fake->stream(&frame.descriptor);
    controller.pause();
    controller.resume();
    controller.set_framerate(30.0f); // stops
    controller.start();
    controller.stop();
    controller.start();
    controller.close();
    fake->stream(nullptr);
    for (auto& p : probes)
        p.join();
    EXPECT_GE(fake->count_calls("stop"), 3u);
    EXPECT_EQ(fake->count_calls("pause"), 1u);
    EXPECT_TRUE(held.empty()) << ::testing::PrintToString(held);
}

TEST_F(FrameHandOff, ALostDeviceIsClosedWithoutCallingTheSourcesStop)
{
    go_live();
    fake->lose();
    EXPECT_TRUE(controller.device_lost);
    controller.close();
    EXPECT_FALSE(controller.is_live());
    EXPECT_EQ(fake->count_calls("stop"), 0u);
}

} // namespace
