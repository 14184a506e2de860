// The main controller with the fake main window, the real model and the simulated cameras: the
// trigger-mode and no-images notices, the frame path while the window is minimised, and the
// Device tab's Pause, binning, resolution and device choices.
#include "main_controller_support.h"

#include "helper/clock.h"
#include "liveview/live_view_controller.h"
#include "model/video_device_controller.h"
#include "vcaplib/test_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <cstdint>
#include <string>

namespace {

using namespace uitest;
using model_test::sim_colour;
using model_test::sim_colour_friendly;
using model_test::sim_mono;

// The colour camera's trigger switch (item 47, element 2).
constexpr int trigger_item = 47;
constexpr int trigger_switch = 2;

TEST_F(ControllerTest, ACameraOpenedInTriggerModeIsAnnounced)
{
    build();
    openThroughDialog(sim_colour);
    EXPECT_TRUE(view->messageBoxes.empty());
    const auto trigger = model->selected_device()->find_switch_interface(trigger_item, trigger_switch);
    ASSERT_NE(trigger, nullptr);
    trigger->set_value(true);
    // Closed with its state, which the next open brings back.
    view->close_device_clicked.raise(view.get());
    openThroughDialog(sim_colour);
    ASSERT_TRUE(model->selected_device()->is_trigger_enabled());
    ASSERT_EQ(view->messageBoxes.size(), 1u);
    EXPECT_EQ(view->messageBoxes[0].title, L"Information: " + sim_colour);
    EXPECT_EQ(view->messageBoxes[0].text,
              L"The device was started in trigger mode: images arrive only when it is triggered.");
}

// A stream that stops delivering gives one notice; the watchdog is silent while the user reads
// it and on again once the box is closed.
TEST_F(ControllerTest, AStalledStreamIsAnnouncedOnceAndTheWatchdogComesBackWithTheBoxClosed)
{
    build();
    openThroughDialog(sim_colour);
    const auto device = model->selected_device();
    ASSERT_TRUE(tickUntil([&] { return plugin->images.load() >= 2; }));
    model_test::ManualClock clock(helper::steady_time_ms());
    device->set_clock(clock.function());
    ASSERT_TRUE(VcapLib::TestApi::set_frame_step(sim_colour_friendly));
    view->keepBoxesOpen = true;
    // More than a watchdog period: 5 s and the exposure.
    const int64_t period = 60000;

    // The first period sees the frames that came before the stream stopped, the second none.
    clock.advance(period);
    tick();
    EXPECT_TRUE(view->messageBoxes.empty());
    clock.advance(period);
    tick();
    ASSERT_EQ(view->messageBoxes.size(), 1u);
    EXPECT_EQ(view->messageBoxes[0].title, L"Error");
    EXPECT_EQ(view->messageBoxes[0].text,
              L"The device " + sim_colour + L" delivers no images. Check its trigger and exposure settings.");
    EXPECT_FALSE(device->stall_check_enabled());

    clock.advance(period); // the user reads for a while
    ASSERT_TRUE(view->closeMessageBox());
    EXPECT_TRUE(device->stall_check_enabled());
    // Once per stream start: the stream that is still stopped is not announced again.
    for (int i = 0; i < 3; ++i) {
        clock.advance(period);
        tick();
    }
    EXPECT_EQ(view->messageBoxes.size(), 1u);
}

// Minimised, the window shows nothing, so the frames skip the live view; the plug-ins (a
// recording) still get every one.
TEST_F(ControllerTest, WhileMinimisedFramesReachThePlugInsButNotTheLiveView)
{
    build();
    openThroughDialog(sim_colour);
    model->set_videoformat(cvn_imagesource::RGB32, 640, 480);
    model->start();
    const auto live = controller->currentLiveViewController();
    // The bytes the next paint would show; empty when there is nothing new to show. The
    // camera's pattern moves, so every frame shows other bytes.
    const auto picture = [&] {
        std::string bytes;
        live->uploadNewestFrame([&](const std::shared_ptr<cvngx::IImageBuffer>& buffer) {
            const uint8_t* data = buffer->data();
            bytes.assign(data, data + static_cast<size_t>(buffer->stride()) * static_cast<size_t>(buffer->height()));
        });
        return bytes;
    };
    std::string first;
    ASSERT_TRUE(tickUntil([&] { return !(first = picture()).empty(); }));
    ASSERT_TRUE(tickUntil([&] {
        const std::string next = picture();
        return !next.empty() && next != first;
    }));

    view->minimized = true;
    // Frames under way when the window went down are through after two more.
    int heard = plugin->images.load();
    ASSERT_TRUE(tickUntil([&] { return plugin->images.load() >= heard + 2; }));
    const std::string frozen = picture();
    heard = plugin->images.load();
    ASSERT_TRUE(tickUntil([&] { return plugin->images.load() >= heard + 5; }));
    const std::string meanwhile = picture();
    EXPECT_TRUE(meanwhile.empty() || meanwhile == frozen);

    view->minimized = false;
    EXPECT_TRUE(tickUntil([&] {
        const std::string next = picture();
        return !next.empty() && next != frozen;
    }));
}

TEST_F(ControllerTest, PauseStopsTheStreamAndStartResumesIt)
{
    build();
    openThroughDialog(sim_colour);
    FakeMenuButton* pause = button("Menu/Items/Pause");
    ASSERT_NE(pause, nullptr);
    ASSERT_EQ(pause->text, L"Stop");
    ASSERT_TRUE(tickUntil([&] { return plugin->images.load() >= 2; }));

    pause->click();
    EXPECT_TRUE(model->selected_device()->is_paused());
    EXPECT_EQ(pause->text, L"Start");
    EXPECT_EQ(pause->icon, L"start.png");
    const int heard = plugin->images.load();
    tick(10);
    EXPECT_EQ(plugin->images.load(), heard);

    pause->click();
    EXPECT_FALSE(model->selected_device()->is_paused());
    EXPECT_EQ(pause->text, L"Stop");
    EXPECT_EQ(pause->icon, L"stop.png");
    EXPECT_TRUE(tickUntil([&] { return plugin->images.load() >= heard + 2; }));
}

// A binning mode the camera refuses: the user is told why, and the camera streams again.
TEST_F(ControllerTest, ABinningModeThatFailsIsReportedAndTheCameraStreamsOn)
{
    build();
    openThroughDialog(sim_colour);
    FakeMenuListButton* binning = list("Menu/Items/BinningFactor");
    ASSERT_NE(binning, nullptr);
    ASSERT_TRUE(VcapLib::TestApi::set_fault(sim_colour_friendly, VcapLib::TestApi::Fault::setters));
    ASSERT_TRUE(binning->choose(L"Binning 2x"));

    ASSERT_EQ(view->messageBoxes.size(), 1u);
    EXPECT_EQ(view->messageBoxes[0].title, L"Error");
    EXPECT_EQ(view->messageBoxes[0].text.rfind(L"Failed to set Binning/Skipping:\n", 0), 0u)
        << helper::wide_to_utf8(view->messageBoxes[0].text);
    EXPECT_TRUE(model->selected_device()->is_live());
    // The list shows the mode the camera reports.
    EXPECT_EQ(list("Menu/Items/BinningFactor")->checkedItems(),
              std::vector<std::wstring>{helper::utf8_to_wide(model->selected_device()->get_BinningMode())});
    ASSERT_TRUE(VcapLib::TestApi::set_fault(sim_colour_friendly, VcapLib::TestApi::Fault::setters, false));
    const int heard = plugin->images.load();
    EXPECT_TRUE(tickUntil([&] { return plugin->images.load() >= heard + 2; }));
}

// A resolution chosen in the Device tab: the camera streams in it, the live view is fitted to it
// and the plug-ins hear of the new format.
TEST_F(ControllerTest, AResolutionChosenInTheDeviceTabIsStreamedAndFitted)
{
    build();
    openThroughDialog(sim_colour);
    const auto device = model->selected_device();
    auto* liveView = static_cast<FakeLiveView*>(view->liveViews[0].get());
    liveView->size = {655.0f, 495.0f};
    FakeMenuListButton* resolutions = list("Menu/Items/Resolution");
    ASSERT_NE(resolutions, nullptr);
    const auto index = std::find(resolutions->texts.begin(), resolutions->texts.end(), L"640x480");
    ASSERT_NE(index, resolutions->texts.end());

    resolutions->choose(static_cast<int>(index - resolutions->texts.begin()));
    EXPECT_EQ(device->get_videoformat().width, 640);
    EXPECT_EQ(device->get_videoformat().height, 480);
    EXPECT_TRUE(device->is_live());
    EXPECT_FLOAT_EQ(controller->currentLiveViewController()->zoom(), 1.0f); // (655 - 15) / 640
    EXPECT_EQ(list("Menu/Items/Resolution")->checkedItems(), std::vector<std::wstring>{L"640x480"});
    EXPECT_TRUE(tickUntil([&] {
        return model->selected_device()->current_fps.load() > 0.0f && plugin->images.load() >= 2;
    }));
}

// A device chosen in the Device tab that cannot be opened: the translated box, and the old
// device stays open, selected and streaming in its view.
TEST_F(ControllerTest, ReplacingByADeviceThatCannotOpenShowsTheBoxAndKeepsTheOldOne)
{
    build();
    openThroughDialog(sim_colour);
    ASSERT_TRUE(VcapLib::TestApi::set_fault(model_test::sim_mono_friendly, VcapLib::TestApi::Fault::open));
    plugin->clear();
    ASSERT_TRUE(list("Menu/Items/SelectDevice")->choose(sim_mono));

    ASSERT_EQ(view->messageBoxes.size(), 1u);
    EXPECT_EQ(view->messageBoxes[0].title, L"Error");
    EXPECT_EQ(view->messageBoxes[0].text,
              L"Failed to open device: " + sim_mono + L". Check the log file for more details.");
    EXPECT_EQ(model->devices().size(), 1u);
    EXPECT_EQ(model->selected_device()->device_id().display_name(), sim_colour);
    EXPECT_TRUE(model->selected_device()->is_live());
    ASSERT_EQ(view->liveViews.size(), 1u);
    EXPECT_EQ(view->liveViews[0]->device.display_name(), sim_colour);
    EXPECT_TRUE(plugin->linesStartingWith("closed").empty());
}

} // namespace
