// The status bar's view-state texts with the fake main window, the real model and the simulated
// cameras: each text changes when its value does, not at the next move of the mouse.
#include "main_controller_support.h"

#include "liveview/live_view_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace uitest;
using model_test::sim_colour;
using model_test::sim_mono;

// The zoom as the status bar writes it.
std::wstring zoomText(float zoom)
{
    return L"Zoom: " + std::to_wstring(static_cast<int>(zoom * 100.0f)) + L"%";
}

TEST_F(ControllerTest, EachZoomStepIsShownAtOnce)
{
    build();
    openThroughDialog(sim_colour);
    view->zoom_selected.raise(view.get(), 1.0f);
    ASSERT_EQ(view->viewStateTexts.at(0), L"Zoom: 100%");
    const auto live = controller->currentLiveViewController();

    view->zoom_in_clicked.raise(view.get());
    EXPECT_GT(live->zoom(), 1.0f);
    EXPECT_EQ(view->viewStateTexts.at(0), zoomText(live->zoom()));
    view->zoom_out_clicked.raise(view.get());
    view->zoom_out_clicked.raise(view.get());
    EXPECT_LT(live->zoom(), 1.0f);
    EXPECT_EQ(view->viewStateTexts.at(0), zoomText(live->zoom()));
}

// The view-state texts belong to the live view that is current: pressing another view, or
// closing the current one, shows the zoom and angle of the view that becomes current.
TEST_F(ControllerTest, TheCurrentLiveViewsZoomAndAngleAreShown)
{
    build();
    openThroughDialog(sim_colour);
    view->zoom_selected.raise(view.get(), 0.5f);
    view->rotate_right_clicked.raise(view.get());
    app::ILiveView* colour = view->currentLiveView;
    openThroughDialog(sim_mono);
    view->zoom_selected.raise(view.get(), 2.0f);
    app::ILiveView* mono = view->currentLiveView;
    ASSERT_EQ(view->viewStateTexts, (std::vector<std::wstring>{L"Zoom: 200%", L"Angle: 0"}));

    view->pressLiveView(colour);
    EXPECT_EQ(view->viewStateTexts, (std::vector<std::wstring>{L"Zoom: 50%", L"Angle: 90"}));
    view->pressLiveView(mono);
    EXPECT_EQ(view->viewStateTexts, (std::vector<std::wstring>{L"Zoom: 200%", L"Angle: 0"}));

    view->close_device_clicked.raise(view.get());
    ASSERT_EQ(view->liveViews.size(), 1u);
    EXPECT_EQ(view->statusBar.deviceName, sim_colour);
    EXPECT_EQ(view->viewStateTexts, (std::vector<std::wstring>{L"Zoom: 50%", L"Angle: 90"}));
}

} // namespace

namespace {

using namespace uitest;
using model_test::sim_colour;
using model_test::sim_mono;

// Two cameras, the grey one selected; the pointer moves over each view as the window delivers
// it (a move of the pointer reads the pixel under it and tells of the view's state). Whichever
// view it is over, every text of the bar is the selected camera's: its name, format and rates,
// its view's zoom and angle, and a pixel of its own picture or none.
TEST_F(ControllerTest, EveryStatusTextIsTheSelectedCamerasWhereverThePointerIs)
{
    build();
    openThroughDialog(sim_colour);
    view->zoom_selected.raise(view.get(), 0.25f);
    const auto colour = controller->currentLiveViewController();
    openThroughDialog(sim_mono);
    view->zoom_selected.raise(view.get(), 2.0f);
    view->rotate_right_clicked.raise(view.get());
    const auto mono = controller->currentLiveViewController();
    ASSERT_NE(colour, mono);
    // The sizes the first frames bring, so that a move reads a pixel at once.
    colour->setImageSize(2592, 1944);
    mono->setImageSize(640, 480);
    const auto over = [](const std::shared_ptr<app::LiveViewController>& live, int x, int y) {
        cvngx::MouseState pointer;
        pointer.x = x;
        pointer.y = y;
        live->getLiveView()->mouse_move.raise(live->getLiveView().get(), pointer);
    };
    // Each camera's frames, counted as they reach the plug-ins.
    const auto framesPass = [&] {
        const int seen = plugin->images.load();
        return tickUntil([&] { return plugin->images.load() >= seen + 8; });
    };
    const std::vector<std::wstring> monoViewState{L"Zoom: 200%", L"Angle: 90"};

    over(mono, 100, 60);
    ASSERT_TRUE(tickUntil([&] { return view->statusBar.pixelRead; }));
    controller->updateDevcieInfo();
    const app::StatusBarInfo ownPixel = view->statusBar;
    EXPECT_EQ(ownPixel.deviceName, sim_mono);
    EXPECT_EQ(ownPixel.videoFormat, model->selected_device()->get_videoformat_name());
    EXPECT_EQ(view->viewStateTexts, monoViewState);
    EXPECT_LT(ownPixel.pixelX, 640);
    EXPECT_LT(ownPixel.pixelY, 480);

    // Over the colour camera's view, far outside the grey camera's picture, across many of the
    // colour camera's frames and the once-a-second refresh.
    struct Place {
        const char* name;
        int x, y;
    };
    for (const Place& place : {Place{"its top left", 5, 5}, Place{"its bottom right", 630, 470}}) {
        SCOPED_TRACE(place.name);
        over(colour, place.x, place.y);
        ASSERT_TRUE(framesPass());
        controller->updateDevcieInfo();
        EXPECT_EQ(view->statusBar.deviceName, sim_mono);
        EXPECT_EQ(view->statusBar.videoFormat, ownPixel.videoFormat);
        EXPECT_EQ(view->viewStateTexts, monoViewState);
        EXPECT_TRUE(view->statusBar.pixelRead);
        EXPECT_EQ(view->statusBar.pixelX, ownPixel.pixelX);
        EXPECT_EQ(view->statusBar.pixelY, ownPixel.pixelY);
    }

    // Back over the grey camera's view: its pixel there.
    over(mono, 300, 200);
    ASSERT_TRUE(tickUntil([&] { return view->statusBar.pixelX != ownPixel.pixelX; }));
    EXPECT_EQ(view->statusBar.deviceName, sim_mono);
    EXPECT_LT(view->statusBar.pixelX, 640);
    EXPECT_LT(view->statusBar.pixelY, 480);

    // The colour camera selected: all of it is the colour camera's, and nothing of the grey one.
    view->pressLiveView(colour->getLiveView().get());
    EXPECT_EQ(view->statusBar.deviceName, sim_colour);
    EXPECT_EQ(view->viewStateTexts, (std::vector<std::wstring>{L"Zoom: 25%", L"Angle: 0"}));
    EXPECT_FALSE(view->statusBar.pixelRead);
    over(mono, 300, 200);
    ASSERT_TRUE(framesPass());
    controller->updateDevcieInfo();
    EXPECT_FALSE(view->statusBar.pixelRead);
    EXPECT_EQ(view->viewStateTexts, (std::vector<std::wstring>{L"Zoom: 25%", L"Angle: 0"}));
}

// Without a selected device the bar says nothing of any camera, its zoom and angle included.
TEST_F(ControllerTest, WithoutASelectedDeviceTheViewStateIsEmpty)
{
    build();
    openThroughDialog(sim_colour);
    view->zoom_selected.raise(view.get(), 0.5f);
    ASSERT_EQ(view->viewStateTexts, (std::vector<std::wstring>{L"Zoom: 50%", L"Angle: 0"}));
    view->close_device_clicked.raise(view.get());
    ASSERT_EQ(model->selected_device(), nullptr);
    controller->updateDevcieInfo();
    EXPECT_TRUE(view->statusBar.deviceName.empty());
    EXPECT_EQ(view->viewStateTexts, (std::vector<std::wstring>{L"Zoom: ", L"Angle: "}));
}

} // namespace
