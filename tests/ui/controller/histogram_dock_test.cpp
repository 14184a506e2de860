// The main controller with the real histogram dock and its real rows, on the simulated colour
// and grey cameras: the dock's channel list follows the selected camera's kind, and what it
// shows and writes is that camera's own setting.
#include "main_controller_support.h"

#include "model/histogram.h"
#include "model/video_device_controller.h"
#include "ui/panels/docks/qt_histogram_settings_view.h"
#include "ui/panels/widgets/list_parameter.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace uitest;
using model_test::sim_colour;
using model_test::sim_mono;
using Lines = std::vector<std::wstring>;

// The fake window, but with the program's own histogram dock. A closed dock is kept until the
// test ends, as the real window keeps its widget, so that no frame thread lets go of it last.
class MainViewWithHistogramDock : public FakeMainView {
public:
    std::shared_ptr<app::IHistogramSettingsView> showHistogramSettings() override
    {
        if (!dock)
            dock = std::make_shared<app::QtView::QtHistogramSettingsView>();
        return dock;
    }
    void closeHistogramSettings() override
    {
        if (dock)
            closed.push_back(std::move(dock));
    }

    std::shared_ptr<app::QtView::QtHistogramSettingsView> dock;
    std::vector<std::shared_ptr<app::QtView::QtHistogramSettingsView>> closed;
};

class HistogramDockOfTwoCameras : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        view = window;
        build();
        // Added before any camera sends: listeners are never added while a frame raises the event.
        model->new_frame +=
            [frames = frames_](app::IViewBase*, app::VideoDeviceController* device, cvn_imagesource::image_descriptor) {
                ++(*frames)[device->device_id().display_name() == sim_colour ? 0 : 1];
            };
    }

    app::ILiveView* liveViewOf(const std::wstring& device) const
    {
        for (const auto& live : view->liveViews)
            if (live->device.display_name() == device)
                return live.get();
        return nullptr;
    }

    // Ticks while the camera hands on a few frames and at least 300 ms pass: time for the
    // frame path's histograms (every 100 ms) and the dock refresh they ask for at the tick.
    bool letFramesCome(const std::wstring& device)
    {
        std::atomic<int>& counter = (*frames_)[device == sim_colour ? 0 : 1];
        const int before = counter.load();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        return tickUntil([&] { return counter.load() > before + 3 && std::chrono::steady_clock::now() > until; });
    }

    std::shared_ptr<MainViewWithHistogramDock> window = std::make_shared<MainViewWithHistogramDock>();

private:
    std::shared_ptr<std::array<std::atomic<int>, 2>> frames_ = std::make_shared<std::array<std::atomic<int>, 2>>();
};

TEST_F(HistogramDockOfTwoCameras, AVisitToTheGreyCameraLeavesTheColourCamerasChannelsAsChosen)
{
    openThroughDialog(sim_colour);
    const auto colour = model->selected_instance();
    openThroughDialog(sim_mono);
    const auto mono = model->selected_instance();
    ASSERT_NE(colour, mono);
    app::ILiveView* colourView = liveViewOf(sim_colour);
    app::ILiveView* monoView = liveViewOf(sim_mono);
    ASSERT_TRUE(colourView && monoView);

    view->pressLiveView(colourView);
    view->histogram_clicked.raise(view.get());
    app::QtView::QtHistogramSettingsView* dock = window->dock.get();
    ASSERT_NE(dock, nullptr);
    app::QtView::ListParameter* channels = dock->channelsRow();
    ASSERT_TRUE(letFramesCome(sim_colour));
    ASSERT_EQ(channels->items(), (Lines{L"RGB", L"R", L"G", L"B", L"Grayscale"}));

    // The user picks red for the colour camera.
    channels->selectItem(L"R");
    ASSERT_EQ(colour->histogram()->getChannels(), L"R");

    // The grey camera offers grey alone.
    view->pressLiveView(monoView);
    ASSERT_TRUE(letFramesCome(sim_mono));
    EXPECT_EQ(channels->items(), Lines{L"Grayscale"});
    EXPECT_EQ(channels->selectedText(), L"Grayscale");

    // Back on the colour camera: its five choices, with its own red, however many frames come.
    view->pressLiveView(colourView);
    ASSERT_TRUE(letFramesCome(sim_colour));
    ASSERT_TRUE(letFramesCome(sim_colour));
    EXPECT_EQ(channels->items(), (Lines{L"RGB", L"R", L"G", L"B", L"Grayscale"}));
    EXPECT_EQ(channels->selectedText(), L"R");
    EXPECT_EQ(colour->histogram()->getChannels(), L"R");

    // And red is what its histogram file keeps.
    controller->on_closing();
    const std::filesystem::path file = settings_dir() / "SimCam C2592 (1a2b3c4d)_histogram.json";
    ASSERT_TRUE(std::filesystem::exists(file));
    app::Histogram saved;
    saved.load(file.wstring());
    EXPECT_EQ(saved.getChannels(), L"R");
}

} // namespace
