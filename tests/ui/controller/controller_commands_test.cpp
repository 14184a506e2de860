// The main controller with the fake main window, the real model and the simulated cameras: the
// trigger-mode and no-images notices, the frame path while the window is minimised, and the
// Device tab's Pause, binning, resolution and device choices.
#include "main_controller_support.h"

#include "helper/clock.h"
#include "imagetypes/image_types.h"
#include "liveview/live_view_controller.h"
#include "ui/controller/command_rules.h"
#include "model/video_device_controller.h"
#include "vcaplib/test_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace uitest;
using model_test::sim_analog;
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
    // The watchdog reads only the test's clock: however slow the frames come, it looks when the
    // test says a period has passed.
    watchdogClock = std::make_shared<model_test::ManualClock>(helper::steady_time_ms());
    model_test::ManualClock& clock = *watchdogClock;
    build();
    openThroughDialog(sim_colour);
    const auto device = model->selected_device();
    EXPECT_TRUE(device->stall_check_enabled());
    ASSERT_TRUE(tickUntil([&] { return plugin->images.load() >= 2; }));
    EXPECT_TRUE(view->messageBoxes.empty());
    // The stream stops: once the one frame let through is delivered, none comes.
    ASSERT_TRUE(VcapLib::TestApi::set_frame_step(sim_colour_friendly));
    ASSERT_TRUE(VcapLib::TestApi::step_frames(sim_colour_friendly, 1, std::chrono::minutes(1)));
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

// The entries of the Device tab's lists that depend on the camera's mode, and the same lists as
// the selected camera answers them now, in the texts the tab shows.
struct ModeLists {
    std::vector<std::wstring> pixelformats, resolutions, framerates, norms, channels, binning;
    bool operator==(const ModeLists&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ModeLists& lists)
{
    const auto line = [&out](const char* name, const std::vector<std::wstring>& entries) {
        out << "\n  " << name << ":";
        for (const auto& entry : entries)
            out << " " << helper::wide_to_utf8(entry);
    };
    line("pixel formats", lists.pixelformats);
    line("resolutions", lists.resolutions);
    line("frame rates", lists.framerates);
    line("norms", lists.norms);
    line("input channels", lists.channels);
    line("binning", lists.binning);
    return out;
}

std::vector<std::wstring> wideTexts(const std::vector<std::string>& texts)
{
    std::vector<std::wstring> result;
    for (const auto& text : texts)
        result.push_back(helper::utf8_to_wide(text));
    return result;
}

ModeLists offeredBy(app::VideoDeviceController& device)
{
    ModeLists lists;
    for (const int type : device.get_pixelformats())
        lists.pixelformats.push_back(helper::utf8_to_wide(cvn_imagesource::image_type_to_string(type)));
    for (const auto& [width, height] : device.get_resolutions(device.get_videoformat().type))
        lists.resolutions.push_back(std::to_wstring(width) + L"x" + std::to_wstring(height));
    // The tab shows no rate list for a single rate.
    if (device.has_framerates())
        for (const float rate : device.get_framerates())
            lists.framerates.push_back(helper::utf8_to_wide(app::format_framerate(rate)));
    // Nor lists of features the device lacks.
    if (device.has_videonorms())
        lists.norms = wideTexts(device.get_videonorms());
    if (device.has_inputchannels())
        lists.channels = wideTexts(device.get_inputchannels());
    if (device.has_BinningModes())
        lists.binning = wideTexts(device.get_BinningModes());
    return lists;
}

class ModeListsTest : public ControllerTest {
protected:
    std::vector<std::wstring> entries(const char* key) const
    {
        const FakeMenuListButton* item = list(key);
        return item ? item->texts : std::vector<std::wstring>{};
    }
    ModeLists shown() const
    {
        return {entries("Menu/Items/Pixelformat"), entries("Menu/Items/Resolution"), entries("Menu/Items/Framerate"),
                entries("Menu/Items/Videonorms"),  entries("Menu/Items/InputChannels"), entries("Menu/Items/BinningFactor")};
    }
    std::wstring checked(const char* key) const
    {
        const std::vector<std::wstring> items = list(key)->checkedItems();
        return items.size() == 1 ? items[0] : L"(" + std::to_wstring(items.size()) + L" checked)";
    }
};

// Each binning or skipping mode offers pixel formats of its own (the colour camera: RGB32, RGB24
// and RGB64 at full size, only RGB32 binned or skipped): after every choice the tab offers what
// the camera offers in the mode it is in, so a format chosen from the list is one it can stream.
TEST_F(ModeListsTest, TheFormatListsFollowTheBinningMode)
{
    build();
    openThroughDialog(sim_colour);
    const auto device = model->selected_device();
    const std::vector<std::wstring> all = {L"RGB32", L"RGB24", L"RGB64"};
    ASSERT_EQ(shown().pixelformats, all);

    struct Step {
        const wchar_t* mode;
        std::vector<std::wstring> pixelformats;
    };
    const Step steps[] = {
        {L"Binning 2x", {L"RGB32"}},
        {L"Binning Disabled", all},
        {L"Skipping 2x", {L"RGB32"}},
        {L"Binning 4x", {L"RGB32"}},
        {L"Binning Disabled", all},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(helper::wide_to_utf8(step.mode));
        ASSERT_TRUE(list("Menu/Items/BinningFactor")->choose(std::wstring(step.mode)));
        ASSERT_EQ(device->get_BinningMode(), helper::wide_to_utf8(step.mode));
        EXPECT_EQ(shown().pixelformats, step.pixelformats);
        EXPECT_EQ(shown(), offeredBy(*device));
        EXPECT_EQ(checked("Menu/Items/BinningFactor"), step.mode);
        EXPECT_EQ(checked("Menu/Items/Pixelformat"), L"RGB32");
        EXPECT_TRUE(device->is_live());
    }

    // The full-size list's second entry is RGB24 again, and choosing it streams RGB24.
    list("Menu/Items/Pixelformat")->choose(1);
    EXPECT_EQ(device->get_videoformat().type, cvn_imagesource::RGB24);
    EXPECT_EQ(checked("Menu/Items/Pixelformat"), L"RGB24");
    EXPECT_EQ(shown(), offeredBy(*device));
    EXPECT_TRUE(device->is_live());
}

// A norm or an input channel chosen in the tab: the sizes and rates are the new norm's.
TEST_F(ModeListsTest, TheFormatListsFollowTheNormAndTheInputChannel)
{
    build();
    openThroughDialog(sim_analog);
    const auto device = model->selected_device();
    ASSERT_EQ(shown(), offeredBy(*device));
    const std::vector<std::wstring> pal = shown().resolutions;
    ASSERT_EQ(pal, std::vector<std::wstring>{L"768x576"});

    ASSERT_TRUE(list("Menu/Items/Videonorms")->choose(std::wstring(L"NTSC_M")));
    ASSERT_EQ(device->get_videonorm(), "NTSC_M");
    EXPECT_EQ(shown().resolutions, std::vector<std::wstring>{L"640x480"});
    EXPECT_EQ(shown().framerates.at(0), L"29.97");
    EXPECT_EQ(shown(), offeredBy(*device));
    EXPECT_EQ(checked("Menu/Items/Videonorms"), L"NTSC_M");

    ASSERT_TRUE(list("Menu/Items/InputChannels")->choose(std::wstring(L"S-Video")));
    ASSERT_EQ(device->get_inputchannel(), "S-Video");
    EXPECT_EQ(shown(), offeredBy(*device));
    EXPECT_EQ(checked("Menu/Items/InputChannels"), L"S-Video");

    ASSERT_TRUE(list("Menu/Items/Videonorms")->choose(std::wstring(L"PAL_B")));
    EXPECT_EQ(shown().resolutions, pal);
    EXPECT_EQ(shown(), offeredBy(*device));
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
