// A fast camera paused again and again, read from the X server: the picture on screen must be
// the paused device's picture (the one Save Image, the colour pick and the measurements use),
// never a frame before it that the display throttle let through.
#include "liveview/live_view_controller.h"
#include "liveview/qt_live_view.h"
#include "model/main_model.h"
#include "model/video_device_controller.h"
#include "ui/controller/main_view_controller.h"
#include "ui/window/qt_main_view.h"
#include "vcaplib/sim/test_pattern.h"
#include "vcaplib/test_api.h"

#include "liveview/gl/screen_reader.h"
#include "screen_program_test.h"
#include "running_program.h"

#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>

namespace {

const std::wstring monoCamera = L"SimCam M1280 (0)";
const std::wstring monoFriendly = L"Dodadar Sim Mono";
constexpr int Width = 640;
constexpr int Height = 480;

struct Program : uitest::RunningProgram {
    Program() : RunningProgram(0, 0, 1100, 900) {}

    app::QtLiveView* liveView() const
    {
        const auto live = controller->currentLiveViewController();
        return live ? dynamic_cast<app::QtLiveView*>(live->getLiveView().get()) : nullptr;
    }
};

// The simulated pattern's frame counter as the screen shows it: 32 cells of 4 x 4 pixels right
// of the orientation mark, white for 1. Empty when the screen does not show the pattern there
// (the white bar below the counter and the black band between the mark and the counter are
// checked first).
std::optional<uint32_t> counterOnScreen(const Program& program)
{
    const auto live = program.controller->currentLiveViewController();
    app::QtLiveView* view = program.liveView();
    if (!live || !view)
        return std::nullopt;
    const QImage shot = screentest::grabScreen();
    const auto grey = [&](int x, int y) {
        const cvngx::Vec2f at = live->imageToView({float(x) + 0.5f, float(y) + 0.5f});
        return qGreen(screentest::pixelOf(shot, *view, at));
    };
    if (grey(Width / 32, Height / 4) < 200 || grey(18, 8) > 40)
        return std::nullopt;
    uint32_t counter = 0;
    for (int bit = 0; bit < 32; ++bit)
        counter = (counter << 1) | (grey(20 + bit * 4 + 2, 8) > 128 ? 1u : 0u);
    return counter;
}

uint32_t counterOf(const app::SnapResult& snap)
{
    const cvn_imagesource::image_descriptor d = snap.descriptor();
    VcapLib::pattern::View view{d.data, d.width, d.height, d.stride, d.bottom_up, VcapLib::pattern::Layout::grey8};
    const VcapLib::pattern::Report report = VcapLib::pattern::read(view);
    EXPECT_TRUE(report.ok) << report.problem;
    return report.counter;
}

using FrameListener = std::function<void()>;

// Opens the mono camera at 640 x 480 and the rate, with the listener called for every frame
// after the live view got it (added before the frames flow: the listener list takes no lock),
// starts it and waits until the screen shows the pattern.
void showMonoCamera(Program& program, double rate, FrameListener listener = {})
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(program.window.get()));
    program.controller->open_device_by_name(monoCamera);
    const auto device = program.model->selected_device();
    ASSERT_NE(device, nullptr);
    ASSERT_NE(program.liveView(), nullptr);
    program.model->set_videoformat(cvn_imagesource::MONO8, Width, Height);
    program.model->set_framerate(rate);
    if (listener)
        program.model->new_frame += [listener](app::IViewBase*, app::VideoDeviceController*,
                                               cvn_imagesource::image_descriptor) { listener(); };
    program.model->start();
    ASSERT_TRUE(device->is_live());
    ASSERT_FLOAT_EQ(device->get_framerate(), float(rate));
    const auto live = program.controller->currentLiveViewController();
    ASSERT_TRUE(QTest::qWaitFor([&] { return live->imageSize() == cvngx::Vec2f{float(Width), float(Height)}; }, 30000));
    // The picture's top-left corner in view at zoom 1 (dragged there, should the view be
    // smaller than the picture), so the counter's cells are read one to one.
    live->getLiveView()->drag.raise(live->getLiveView().get(), cvngx::Vec2f{4000.0f, 4000.0f});
    ASSERT_EQ(live->currentZoom(), 1.0f);
    const cvngx::Vec2f corner = live->imageToView({0.0f, 0.0f});
    ASSERT_GE(corner.x, 0.0f);
    ASSERT_GE(corner.y, 0.0f);
    ASSERT_TRUE(QTest::qWaitFor([&] { return counterOnScreen(program).has_value(); }, 30000))
        << "the pattern never showed on screen";
}

// Empty when the screen comes to show the paused device's picture; else what it shows. Nothing
// arrives while paused, so once the paints have run the screen keeps what it shows: only a hang
// misses the deadline.
std::string pictureMissing(const Program& program, app::VideoDeviceController& device)
{
    const app::SnapResult picture = device.snap_image();
    if (!picture.arrived)
        return "no picture";
    const uint32_t expected = counterOf(picture);
    std::optional<uint32_t> shown;
    const bool same = QTest::qWaitFor(
        [&] {
            shown = counterOnScreen(program);
            return shown == expected;
        },
        30000);
    if (same)
        return {};
    return "picture " + std::to_string(expected) + ", screen " +
           (shown ? std::to_string(*shown) : std::string("no pattern"));
}

class PausedCameraOnScreen : public uitest::ScreenProgramTest {};

TEST_F(PausedCameraOnScreen, EveryPauseShowsThePausedDevicesPictureAt120FramesASecond)
{
    Program program;
    ASSERT_NO_FATAL_FAILURE(showMonoCamera(program, 120.0));
    const auto device = program.model->selected_device();

    for (int pause = 0; pause < 12; ++pause) {
        // Streaming for a while that differs from pause to pause, so the pauses meet the
        // throttle in every phase.
        QTest::qWait(40 + 7 * pause);
        device->pause();
        ASSERT_TRUE(device->is_paused());
        // A wrong picture stops the test: every pause after it would wait out the deadline.
        ASSERT_EQ(pictureMissing(program, *device), "") << "pause " << pause;
        device->resume();
        ASSERT_FALSE(device->is_paused());
    }

    program.window->close();
    uitest::processEvents();
}

// Holds the frame thread in a frame after the live view got it, until the test lets it go.
class FrameHold {
public:
    using Clock = std::chrono::steady_clock;

    // A model listener, added after the main controller's: the frame has been handed to the
    // live view when it runs.
    void onFrame()
    {
        std::unique_lock lock(mutex_);
        if (armed_ == 0 || --armed_ != 0)
            return;
        heldAt_ = Clock::now();
        holding_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(30), [this] { return !holding_; });
        holding_ = false;
    }
    // The frame-th frame from now is held.
    void arm(int frame)
    {
        std::lock_guard lock(mutex_);
        armed_ = frame;
    }
    bool waitHeld()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return holding_; });
    }
    Clock::time_point heldAt()
    {
        std::lock_guard lock(mutex_);
        return heldAt_;
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        holding_ = false;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int armed_ = 0;
    bool holding_ = false;
    Clock::time_point heldAt_;
};

// The pause comes while a frame is on its way, after the live view's throttle dropped that
// frame (it came right after a kept one): that frame was handed on as an ordinary one, so the
// paused device's picture must be a frame that the live view is told to show, and the screen
// must show it, not the frame the throttle kept before.
TEST_F(PausedCameraOnScreen, APauseDuringAFrameTheThrottleDroppedShowsThePausedDevicesPicture)
{
    // Made before the program, whose frames call it until the program ends.
    FrameHold hold;
    Program program;
    ASSERT_NO_FATAL_FAILURE(showMonoCamera(program, 30.0, [&hold] { hold.onFrame(); }));
    const auto device = program.model->selected_device();
    ASSERT_TRUE(VcapLib::TestApi::set_frame_step(monoFriendly));

    // Two frames back to back: the throttle keeps the first (none came for far longer than its
    // interval) and drops the second, unless the first one's way took longer than the interval;
    // such a round proves nothing and is done again (on a busy machine many rounds are such).
    int rounds = 0;
    int proving = 0;
    std::string report;
    for (; rounds < 50 && proving < 3; ++rounds) {
        QTest::qWait(3 * int(app::LiveViewController::MinFrameIntervalUs / 1000));
        hold.arm(2);
        const auto stepped = FrameHold::Clock::now();
        auto steps = std::async(std::launch::async, [] { return VcapLib::TestApi::step_frames(monoFriendly, 2); });
        ASSERT_TRUE(hold.waitHeld());
        const bool dropped = hold.heldAt() - stepped <
            std::chrono::microseconds(app::LiveViewController::MinFrameIntervalUs);

        auto pausing = std::async(std::launch::async, [&] { device->pause(); });
        const bool waiting = QTest::qWaitFor([&] { return device->snap_waiting(); }, 30000);
        hold.release();
        ASSERT_TRUE(waiting) << "the pause asked for no picture";
        ASSERT_TRUE(steps.get());
        // The frame after the held one, for a pause that still waits for its picture.
        ASSERT_TRUE(VcapLib::TestApi::step_frames(monoFriendly, 1));
        pausing.get();
        ASSERT_TRUE(device->is_paused());
        if (dropped) {
            ++proving;
            if (const std::string missing = pictureMissing(program, *device); !missing.empty())
                report += " round " + std::to_string(rounds) + ": " + missing + ";";
        }
        device->resume();
        ASSERT_FALSE(device->is_paused());
    }
    ASSERT_GT(proving, 0) << "in " << rounds << " rounds the second frame never came within the throttle's interval";
    EXPECT_TRUE(report.empty()) << report;

    program.window->close();
    uitest::processEvents();
}

} // namespace
