// The video plug-in's host over the main window: what it answers once the window is gone, and
// how it finds a device's view settings.

#include "plugins/video/main_view_avi_host.h"

#include "model/video_device_controller.h"
#include "ui/controller/main_view.h"

#include "avi_test_kit.h"

#include <gtest/gtest.h>

namespace {

using namespace avitest;

class MainViewAviHostTest : public AviTest {};

TEST_F(MainViewAviHostTest, WithoutAWindowNothingIsMadeAndAQuestionCountsAsYes)
{
    app::MainViewAviHost host(std::weak_ptr<app::IMainView>(), {});
    EXPECT_EQ(host.addMenuButton(L"Video", L"General", L"Start"), nullptr);
    EXPECT_EQ(host.addMenuListButton(L"Video", L"Settings", L"Codec"), nullptr);
    EXPECT_EQ(host.createPropertyView(L"Avi Settings"), nullptr);
    EXPECT_TRUE(host.askYesNo(L"Info", L"Overwrite?"));
    host.showMessage(L"Error", L"text");
    // No services: no devices, none selected, no view.
    EXPECT_TRUE(host.getDevices().empty());
    EXPECT_EQ(host.selectedDevice(), nullptr);
    EXPECT_FALSE(host.findLiveView({L"SimCam C2592", L"1a2b3c4d"}));
}

TEST_F(MainViewAviHostTest, AShownDeviceIsRecordedWithItsControllersViewSettings)
{
    const auto ignore = [](const auto&, const auto&) {};
    SimDevice colour(colour_camera, colour_friendly, cvn_imagesource::RGB32, 640, 480, 30.0f, ignore);
    SimDevice mono(mono_camera, mono_friendly, cvn_imagesource::RGB32, 640, 480, 30.0f, ignore);
    colour.controller->set_view_settings({2.0f, 90.0f, true, false});
    mono.controller->set_view_settings({1.0f, 180.0f, false, true});

    bool monoShown = true;
    app::MainViewAviHost::Services services;
    services.devices = [&] { return std::vector{colour.controller, mono.controller}; };
    services.selected = [&] { return mono.controller; };
    services.hasLiveView = [&](const cvn_imagesource::DeviceID& id) { return id == colour.id() || monoShown; };
    app::MainViewAviHost host({}, services);

    EXPECT_EQ(host.selectedDevice(), mono.controller);
    EXPECT_EQ(host.getDevices().size(), 2u);
    const auto view = host.findLiveView(colour.id());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->rotation, 90.0f);
    EXPECT_TRUE(view->vertical_flip);
    EXPECT_FALSE(view->horizontal_flip);
    ASSERT_TRUE(host.findLiveView(mono.id()));
    EXPECT_EQ(host.findLiveView(mono.id())->rotation, 180.0f);

    // A device without a view, and one that is not open, are not recorded.
    monoShown = false;
    EXPECT_FALSE(host.findLiveView(mono.id()));
    EXPECT_FALSE(host.findLiveView({L"SimCam X1", L"0"}));
}

} // namespace
