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

#include "liveview/gl/screen_reader.h"
#include "program_context_test.h"
#include "running_program.h"

#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

const std::wstring monoCamera = L"SimCam M1280 (0)";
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

class PausedCameraOnScreen : public uitest::ProgramContextTest {
protected:
    static void SetUpTestSuite()
    {
        screentest::ownDisplayBeforeTheApplication();
        uitest::ProgramContextTest::SetUpTestSuite();
    }
};

TEST_F(PausedCameraOnScreen, EveryPauseShowsThePausedDevicesPictureAt120FramesASecond)
{
    Program program;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(program.window.get()));
    program.controller->open_device_by_name(monoCamera);
    const auto device = program.model->selected_device();
    ASSERT_NE(device, nullptr);
    ASSERT_NE(program.liveView(), nullptr);
    program.model->set_videoformat(cvn_imagesource::MONO8, Width, Height);
    program.model->set_framerate(120.0);
    program.model->start();
    ASSERT_TRUE(device->is_live());
    ASSERT_FLOAT_EQ(device->get_framerate(), 120.0f);
    const auto live = program.controller->currentLiveViewController();
    ASSERT_TRUE(QTest::qWaitFor([&] { return live->imageSize() == cvngx::Vec2f{float(Width), float(Height)}; }, 10000));
    // The picture's top-left corner in view at zoom 1 (dragged there, should the view be
    // smaller than the picture), so the counter's cells are read one to one.
    live->getLiveView()->drag.raise(live->getLiveView().get(), cvngx::Vec2f{4000.0f, 4000.0f});
    ASSERT_EQ(live->currentZoom(), 1.0f);
    const cvngx::Vec2f corner = live->imageToView({0.0f, 0.0f});
    ASSERT_GE(corner.x, 0.0f);
    ASSERT_GE(corner.y, 0.0f);
    ASSERT_TRUE(QTest::qWaitFor([&] { return counterOnScreen(program).has_value(); }, 10000))
        << "the pattern never showed on screen";

    int wrong = 0;
    std::string report;
    for (int pause = 0; pause < 12; ++pause) {
        // Streaming for a while that differs from pause to pause, so the pauses meet the
        // throttle in every phase.
        QTest::qWait(40 + 7 * pause);
        device->pause();
        ASSERT_TRUE(device->is_paused());
        const app::SnapResult picture = device->snap_image();
        ASSERT_TRUE(picture.arrived);
        const uint32_t expected = counterOf(picture);
        // Nothing arrives while paused: once the paints have run, the screen keeps what it shows.
        std::optional<uint32_t> shown;
        const bool same = QTest::qWaitFor(
            [&] {
                shown = counterOnScreen(program);
                return shown == expected;
            },
            1000);
        if (!same) {
            ++wrong;
            report += " pause " + std::to_string(pause) + ": picture " + std::to_string(expected) + ", screen " +
                      (shown ? std::to_string(*shown) : std::string("no pattern")) + ";";
        }
        device->resume();
        ASSERT_FALSE(device->is_paused());
    }
    EXPECT_EQ(wrong, 0) << report;

    program.window->close();
    uitest::processEvents();
}

} // namespace
