// The property panel's controller filling the real camera dock from the simulated colour camera
// (the time that takes on the user-interface thread is bench/tick_work.cpp's matter).

#include "ui/panels/docks/property_view_controller.h"

#include "ui/panels/docks/qt_property_view.h"
#include "ui/panels/widgets/exposure_parameter.h"
#include "ui/panels/widgets/int_parameter.h"
#include "ui/panels/widgets/qt_accordion.h"

#include "docks_test_support.h"
#include "model_test_kit.h"
#include "ui/panels/panels_test_support.h"

#include "model/video_device_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace model_test;
using panelstest::widgetsOf;

class PropertyDockPanelTest : public SimCameraTest {
protected:
    static void SetUpTestSuite()
    {
        SimCameraTest::SetUpTestSuite();
        panelstest::ensureApplication();
    }

    void SetUp() override
    {
        SimCameraTest::SetUp();
        colour = std::make_shared<app::VideoDeviceController>(false);
        ASSERT_TRUE(colour->open(sim_colour));
        dock.resize(400, 900);
        dock.show();
    }

    // The device is closed before the cameras are reset, which reports every open one lost.
    void TearDown() override
    {
        controller.clear();
        colour->close();
        SimCameraTest::TearDown();
    }

    // Runs the controller's list until everything deferred has come.
    void finishRows()
    {
        for (int i = 0; i < 40; ++i) {
            clock.advance(4);
            controller.update();
        }
    }

    dockstest::ScopedLanguage english_{L"en-US"};
    ManualClock clock;
    app::QtView::QtPropertyView dock{L"Device Properties", nullptr, true, false};
    app::PropertyViewController controller{&dock, clock.function()};
    std::shared_ptr<app::VideoDeviceController> colour;
};

TEST_F(PropertyDockPanelTest, FillsThePagesOfTheCameraDock)
{
    controller.set_device(colour);
    std::vector<std::wstring> pages;
    for (const auto* page : dock.accordion()->pages())
        pages.push_back(page->name());
    EXPECT_EQ(pages, (std::vector<std::wstring>{L"Image", L"Exposure", L"Color", L"Special"}));
    EXPECT_EQ(dock.expandedCategory(), L"Image");
    EXPECT_EQ(widgetsOf<app::QtView::IntParameter>(&dock).size(), 2u);

    finishRows();
    EXPECT_EQ(widgetsOf<app::QtView::IntParameter>(&dock).size(), 6u);
    const auto exposure = widgetsOf<app::QtView::ExposureParameter>(&dock);
    ASSERT_EQ(exposure.size(), 1u);
    EXPECT_FLOAT_EQ(exposure[0]->value(), colour->get_exposure());
    EXPECT_EQ(exposure[0]->scale(), app::QtView::FloatParamBase::LogarithmicScale);

    // The user moves the exposure: the camera follows.
    exposure[0]->setValue(0.01f);
    EXPECT_FLOAT_EQ(colour->get_exposure(), 0.01f);
}

} // namespace
