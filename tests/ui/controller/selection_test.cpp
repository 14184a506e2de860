// One selected device for the window, the model and the commands, with the fake main window,
// the real model and the simulated cameras: the view marked after a close, a loss or a press is
// the selected device's, and the status bar and the Device tab follow that device alone.
#include "main_controller_support.h"

#include "helper/utf8.h"
#include "liveview/live_view_controller.h"
#include "model/video_device_controller.h"
#include "vcaplib/test_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace uitest;
using model_test::sim_analog;
using model_test::sim_colour;
using model_test::sim_mono;
using model_test::sim_mono_friendly;
namespace fs = std::filesystem;

const std::wstring sim_analog_friendly = L"Dodadar Sim Analog";

class SelectionTest : public ControllerTest {
protected:
    app::ILiveView* viewOf(const std::wstring& displayName) const
    {
        for (const auto& each : view->liveViews) {
            if (each->device.display_name() == displayName)
                return each.get();
        }
        return nullptr;
    }
    std::wstring marked() const { return view->currentLiveView ? view->currentLiveView->device.display_name() : L""; }
    std::wstring selected() const
    {
        const auto device = model->selected_device();
        return device ? device->device_id().display_name() : L"";
    }

    // Everything that names "the" device names the one whose view is marked.
    void expectOneDevice(const std::wstring& expected)
    {
        EXPECT_EQ(marked(), expected);
        EXPECT_EQ(selected(), expected);
        EXPECT_EQ(view->statusBar.deviceName, expected);
        ASSERT_NE(controller->currentLiveView(), nullptr);
        EXPECT_EQ(controller->currentLiveView(), view->currentLiveView);
        ASSERT_NE(controller->currentLiveViewController(), nullptr);
        EXPECT_EQ(controller->currentLiveViewController()->getLiveView().get(), view->currentLiveView);
        const auto selectionMarks = std::count_if(view->liveViews.begin(), view->liveViews.end(), [](const auto& v) {
            return static_cast<FakeLiveView&>(*v).selected;
        });
        EXPECT_EQ(selectionMarks, 1);
        EXPECT_TRUE(static_cast<FakeLiveView*>(view->currentLiveView)->selected);
        // Zoom In zooms the marked view, and the selected device keeps that zoom.
        const float before = controller->currentLiveViewController()->zoom();
        view->zoom_in_clicked.raise(view.get());
        const float after = controller->currentLiveViewController()->zoom();
        EXPECT_GT(after, before);
        EXPECT_EQ(model->selected_device()->view_settings().zoom, after);
    }

    // The Device tab's items in their order.
    std::vector<std::wstring> deviceTabItems() const
    {
        const std::wstring prefix =
            deviceItem("Menu/Tab/Device") + L"_" + deviceItem("Menu/Group/DeviceSettings") + L"_";
        std::vector<std::wstring> items;
        for (const auto& key : view->ribbonItems()) {
            if (key.rfind(prefix, 0) == 0)
                items.push_back(key.substr(prefix.size()));
        }
        return items;
    }
};

// Three cameras opened in the order of the report (the colour camera, the grey camera, the
// grabber); the map, and so the model's choice, runs in name order, the grid in opening order.
struct CloseCase {
    const char* name;
    const wchar_t* selectedBefore;
    std::function<void()> close;
    const wchar_t* selectedAfter;
};

TEST_F(SelectionTest, AfterEveryCloseTheMarkedViewIsTheSelectedDevice)
{
    const auto closeCommand = [this] { view->close_device_clicked.raise(view.get()); };
    const auto lose = [this](const std::wstring& friendly) {
        return [this, friendly] {
            ASSERT_TRUE(VcapLib::TestApi::lose(friendly));
            ASSERT_TRUE(tickUntil([&] { return view->liveViews.size() == 2u; }));
        };
    };
    const CloseCase cases[] = {
        // The model selects the first device left, not the last view of the grid.
        {"the selected last one closed", sim_analog.c_str(), closeCommand, sim_colour.c_str()},
        {"the selected middle one closed", sim_mono.c_str(), closeCommand, sim_colour.c_str()},
        {"the selected one lost", sim_analog.c_str(), lose(sim_analog_friendly), sim_colour.c_str()},
        // Another device goes: the selection stays where it was.
        {"another one lost", sim_colour.c_str(), lose(sim_mono_friendly), sim_colour.c_str()},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        view = std::make_shared<FakeMainView>();
        model = std::make_shared<app::MainModel>();
        build();
        for (const std::wstring& name : {sim_colour, sim_mono, sim_analog})
            openThroughDialog(name);
        controller->show_property_view();
        view->pressLiveView(viewOf(c.selectedBefore));
        ASSERT_EQ(selected(), c.selectedBefore);

        c.close();
        ASSERT_EQ(view->liveViews.size(), 2u);
        tick();
        expectOneDevice(c.selectedAfter);
        EXPECT_NE(view->propertyDock, nullptr) << "the property dock stays open";
        const auto pause = button("Menu/Items/Pause");
        ASSERT_NE(pause, nullptr);
        EXPECT_EQ(pause->text, L"Stop");

        // A press on the marked view keeps them together; a press on the other view moves both.
        view->pressLiveView(view->currentLiveView);
        expectOneDevice(c.selectedAfter);
        app::ILiveView* other =
            view->liveViews[0].get() == view->currentLiveView ? view->liveViews[1].get() : view->liveViews[0].get();
        const std::wstring otherName = other->device.display_name();
        view->pressLiveView(other);
        expectOneDevice(otherName);

        controller->on_closing();
        controller.reset();
        PluginRegistry::instance()->shutdown();
        VcapLib::TestApi::reset();
    }
}

// The pixel under the pointer belongs to the device it was read off: after a switch the status
// bar shows none, and the device before keeps no say, until the pointer reads the new one.
TEST_F(SelectionTest, ASwitchClearsThePixelReading)
{
    struct Switch {
        const char* name;
        std::function<void()> toColour;
    };
    const Switch switches[] = {
        {"a press on its view", [this] { view->pressLiveView(viewOf(sim_colour)); }},
        {"the grey camera closed", [this] { view->close_device_clicked.raise(view.get()); }},
    };
    for (const Switch& s : switches) {
        SCOPED_TRACE(s.name);
        view = std::make_shared<FakeMainView>();
        model = std::make_shared<app::MainModel>();
        build();
        openThroughDialog(sim_colour);
        openThroughDialog(sim_mono);
        const auto mono = controller->currentLiveViewController();
        ASSERT_NE(mono, nullptr);
        // The pointer over the grey camera's view.
        mono->pixelPositionCallback(mono.get(), {7.0f, 5.0f});
        ASSERT_TRUE(tickUntil([&] { return view->statusBar.pixelRead; }));
        EXPECT_EQ(view->statusBar.deviceName, sim_mono);
        EXPECT_EQ(view->statusBar.pixelX, 7);

        s.toColour();
        EXPECT_EQ(view->statusBar.deviceName, sim_colour);
        EXPECT_FALSE(view->statusBar.pixelRead);
        // The grey camera's frames keep coming (when it is open) and say nothing any more.
        const int seen = plugin->images.load();
        ASSERT_TRUE(tickUntil([&] { return plugin->images.load() >= seen + 6; }));
        tick(2);
        controller->updateDevcieInfo();
        EXPECT_FALSE(view->statusBar.pixelRead);
        EXPECT_EQ(view->statusBar.deviceName, sim_colour);

        // The pointer over the colour camera's view reads it.
        const auto colour = controller->currentLiveViewController();
        colour->pixelPositionCallback(colour.get(), {3.0f, 2.0f});
        ASSERT_TRUE(tickUntil([&] { return view->statusBar.pixelRead; }));
        EXPECT_EQ(view->statusBar.pixelX, 3);
        EXPECT_EQ(view->statusBar.pixelY, 2);

        controller->on_closing();
        controller.reset();
        PluginRegistry::instance()->shutdown();
    }
}

// The Pause item is the second of the Device tab whatever was selected before: a still image,
// which has none, leaves no trace of its items in front of it.
TEST_F(SelectionTest, PauseKeepsItsPlaceAtEverySelection)
{
    struct Step {
        const char* name;
        std::function<void()> run;
    };
    const fs::path png = home_.path() / "still.png";
    model_test::write_test_png(png, 64, 48);
    const std::wstring still = helper::from_path(png);
    const std::vector<Step> steps = {
        {"the still image closed", [this] { view->close_device_clicked.raise(view.get()); }},
        {"the still image opened again", [this, still] { openThroughDialog(still); }},
        {"the colour camera pressed", [this] { view->pressLiveView(viewOf(sim_colour)); }},
        {"the still image pressed", [this, still] { view->pressLiveView(viewOf(still)); }},
        {"the grey camera pressed", [this] { view->pressLiveView(viewOf(sim_mono)); }},
    };
    build();
    openThroughDialog(sim_colour);
    openThroughDialog(sim_mono);
    const std::vector<std::wstring> camera = deviceTabItems();
    ASSERT_GE(camera.size(), 3u);
    ASSERT_EQ(camera[0], deviceItem("Menu/Items/SelectDevice"));
    ASSERT_EQ(camera[1], deviceItem("Menu/Items/Pause"));
    openThroughDialog(still);
    ASSERT_EQ(button("Menu/Items/Pause"), nullptr);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.run();
        const std::vector<std::wstring> items = deviceTabItems();
        const bool camera = model->selected_device()->is_camera;
        ASSERT_GE(items.size(), 2u);
        EXPECT_EQ(items[0], deviceItem("Menu/Items/SelectDevice"));
        EXPECT_EQ(items[1], deviceItem(camera ? "Menu/Items/Pause" : "Menu/Items/Pixelformat"));
        EXPECT_EQ(std::count(items.begin(), items.end(), deviceItem("Menu/Items/Pause")), camera ? 1 : 0);
    }
}

} // namespace
