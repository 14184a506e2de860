// The device controller with frames arriving while the user-interface thread starts, stops,
// pauses, snaps and changes filters and view settings, and with a camera lost while its
// controller closes: nothing deadlocks, and under ThreadSanitizer nothing races.

#include "model/video_device_controller.h"

#include "helper/utf8.h"
#include "vcaplib/test_api.h"

#include "model_test_kit.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>

namespace {

using namespace model_test;
using namespace cvn_imagesource;

// Work of the kind the model's frame hook does: reads the frame and the shared values.
void read_frame(app::VideoDeviceController& c, const image_descriptor& frame)
{
    volatile uint8_t sink = frame.data ? frame.data[0] : 0;
    (void)sink;
    (void)c.view_settings();
    (void)c.get_pixel(1, 1);
}

class Racing : public SimCameraTest {};

TEST_F(Racing, StopMeetsTheStillImageSourcesDelivery)
{
    testsupport::TempDir pictures("dodadar-pictures");
    write_test_png(pictures / "p.png", 32, 16);
    app::VideoDeviceController controller(true);
    controller.frame_callback = read_frame;
    ASSERT_TRUE(controller.open(helper::from_path(pictures / "p.png")));
    // The still source delivers at once when it starts, so every stop meets a delivery that
    // is under way or about to take the device mutex.
    for (int i = 0; i < 100; ++i) {
        controller.start();
        controller.stop();
    }
    controller.start();
    const app::SnapResult snap = controller.snap_image();
    EXPECT_TRUE(snap.arrived);
    EXPECT_EQ(snap.descriptor().width, 32);
    controller.pause();
    EXPECT_TRUE(controller.is_paused());
    EXPECT_EQ(controller.get_pixel(0, 0)[2], 128); // blue of the test picture
    controller.stop();
    EXPECT_FALSE(controller.is_paused()); // a stopped picture starts unpaused again
    controller.start();
    EXPECT_TRUE(controller.snap_image().arrived);
    controller.close();
}

TEST_F(Racing, StopSnapAndSettingsMeetTheSimulatedCamerasDelivery)
{
    app::VideoDeviceController controller(false);
    controller.snap_timeout = std::chrono::milliseconds(200);
    HandedOn handed(controller, read_frame);
    ASSERT_TRUE(controller.open(sim_colour));
    controller.set_videoformat(L"RGB32 (640x480)");

    std::atomic<bool> done{false};
    std::thread snapper([&] {
        while (!done) {
            const app::SnapResult snap = controller.snap_image();
            if (snap.image) {
                EXPECT_EQ(snap.image->pixels.size(), size_t(640) * 480 * 4);
            }
        }
    });
    std::thread settings([&] {
        for (int i = 0; !done; ++i) {
            controller.set_view_settings({1.0f + float(i % 4), float(i % 360), (i & 1) != 0, (i & 2) != 0});
            controller.filters().getFilters()[0]->setBoolParameter(L"Enabled", (i & 4) != 0);
            (void)controller.current_fps.load();
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 10; ++round) {
        const uint64_t before = handed.count();
        controller.start();
        ASSERT_TRUE(handed.wait_for(before + 2)) << round;
        if (round % 3 == 1) {
            controller.pause();
            controller.resume();
        }
        controller.stop();
    }
    done = true;
    snapper.join();
    settings.join();
    controller.close();
}

TEST_F(Racing, ClosingWhileASnapWaitsEndsTheSnap)
{
    auto fake = std::make_shared<FakeSource>();
    fake->formats = {rgb32(64, 8)};
    fake->rates = {30.0f};
    app::VideoDeviceController controller(fake, true);
    controller.snap_timeout = std::chrono::milliseconds(200);
    ASSERT_TRUE(controller.open(L"Cam"));
    controller.set_videoformat(L"RGB32 (64x8)");
    controller.filters().getFilters()[0]->setBoolParameter(L"Enabled", true);
    OwnedFrame frame(RGB32, 64, 8);
    fake->stream(&frame.descriptor);

    std::atomic<bool> done{false};
    std::thread snapper([&] {
        while (!done)
            (void)controller.snap_image();
    });
    for (int i = 0; i < 50; ++i) {
        controller.start();
        controller.pause();
        controller.resume();
        if (i % 2)
            controller.set_framerate(30.0f);
        else
            controller.stop();
    }
    controller.start();
    controller.close();
    done = true;
    snapper.join();
    fake->stream(nullptr);
}

// A camera as fast as the frame path, and a filter switched on and off by another thread as
// fast as it can: every frame handed on is the camera's picture or its filtered form, never the
// filter buffer written for no frame (zeros) or for the frame before.
TEST_F(Racing, EveryFrameHandedOnIsThePictureOrItsFilteredFormWhileAFilterToggles)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    constexpr uint64_t Frames = 100'000;
#else
    constexpr uint64_t Frames = 1'000'000;
#endif
    constexpr int Width = 16, Height = 4;
    constexpr size_t Bytes = size_t(Width) * Height;
    auto fake = std::make_shared<FakeSource>();
    fake->formats = {format(MONO8, Width, Height)};
    fake->rates = {30.0f};
    app::VideoDeviceController controller(fake, true);
    ASSERT_TRUE(controller.open(L"Cam"));
    controller.set_videoformat(L"MONO8 (16x4)");
    ASSERT_TRUE(controller.filters_allowed());
    const auto invert = controller.filters().getFilters()[0];
    ASSERT_EQ(invert->name, L"Invert");

    // Two pictures in turn, so that the frame before, filtered, cannot pass for this one; their
    // filtered forms made by a pipeline of their own.
    std::array<OwnedFrame, 2> pictures{OwnedFrame(MONO8, Width, Height), OwnedFrame(MONO8, Width, Height)};
    std::array<OwnedFrame, 2> filtered{OwnedFrame(MONO8, Width, Height), OwnedFrame(MONO8, Width, Height)};
    FilterPipeline reference(0);
    reference.filtersAllowed = true;
    reference.getFilters()[0]->setBoolParameter(L"Enabled", true);
    for (size_t k = 0; k < 2; ++k) {
        for (size_t i = 0; i < Bytes; ++i)
            pictures[k].pixels[i] = uint8_t(k == 0 ? 3 * i + 1 : 5 * i + 100);
        reference.process(pictures[k].descriptor, filtered[k].descriptor);
    }
    const std::array<const OwnedFrame*, 4> forms{&pictures[0], &pictures[1], &filtered[0], &filtered[1]};
    for (size_t a = 0; a < forms.size(); ++a) {
        ASSERT_NE(forms[a]->pixels, std::vector<uint8_t>(Bytes, 0)) << a;
        for (size_t b = a + 1; b < forms.size(); ++b)
            ASSERT_NE(forms[a]->pixels, forms[b]->pixels) << a << " " << b;
    }

    // The camera's buffer shows picture `next`; each frame handed on is checked against it, and
    // the camera shows the other picture for the next frame. Only the frame thread touches these
    // until the stream has ended.
    OwnedFrame camera(MONO8, Width, Height);
    camera.pixels = pictures[0].pixels;
    camera.descriptor.data = camera.pixels.data();
    size_t next = 0;
    uint64_t seen = 0, unfiltered = 0, inverted = 0, wrong = 0;
    std::atomic<bool> enough{false};
    controller.frame_callback = [&](app::VideoDeviceController&, const image_descriptor& frame) {
        if (std::memcmp(frame.data, pictures[next].pixels.data(), Bytes) == 0)
            ++unfiltered;
        else if (std::memcmp(frame.data, filtered[next].pixels.data(), Bytes) == 0)
            ++inverted;
        else
            ++wrong;
        next = 1 - next;
        std::memcpy(camera.pixels.data(), pictures[next].pixels.data(), Bytes);
        if (++seen == Frames)
            enough = true;
    };
    controller.start();
    fake->stream(&camera.descriptor);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (uint64_t i = 0; !enough; ++i) {
        invert->setBoolParameter(L"Enabled", (i & 1) == 0);
        if (i % 1024 == 0 && std::chrono::steady_clock::now() > deadline)
            break;
    }
    fake->stream(nullptr);
    controller.stop();
    controller.close();

    EXPECT_GE(seen, Frames);
    EXPECT_EQ(wrong, 0u) << "of " << seen << " frames";
    // Both forms came through: the switch really raced the frames.
    EXPECT_GT(unfiltered, seen / 100);
    EXPECT_GT(inverted, seen / 100);
}

// A camera unplugged while the user closes it: the library reports the loss on its own thread
// while the controller closes and goes, taking its callbacks back from the source. The report
// meets the controller at every step of that, one round a little later than the one before.
TEST_F(Racing, ACameraLostAgainAndAgainWhileItsControllerCloses)
{
    testsupport::CaptureFd quiet(1); // the camera source says on standard output what it is asked
    for (int round = 0; round < 60; ++round) {
        auto controller = std::make_unique<app::VideoDeviceController>(false);
        ASSERT_TRUE(controller->open(sim_colour));
        controller->start();
        std::thread unplugged([] { VcapLib::TestApi::lose(sim_colour_friendly); });
        std::this_thread::sleep_for(std::chrono::microseconds(25 * round));
        try {
            controller->close();
        } catch (const std::exception& e) {
            // A loss that comes between the controller's look at the source and the source's
            // stop makes the stop fail, as the model hears it when it closes a device.
            EXPECT_STREQ(e.what(), "device not valid.");
        }
        controller.reset();
        unplugged.join();
        VcapLib::TestApi::reset();
    }
}

} // namespace
