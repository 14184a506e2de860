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
