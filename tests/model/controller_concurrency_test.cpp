// The device controller with frames arriving while the user-interface thread starts, stops,
// pauses, snaps and changes filters and view settings: nothing deadlocks, and under
// ThreadSanitizer nothing races.

#include "model/video_device_controller.h"

#include "helper/utf8.h"

#include "model_test_kit.h"

#include <gtest/gtest.h>

#include <atomic>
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

} // namespace
