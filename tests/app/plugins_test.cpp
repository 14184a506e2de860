// The plug-ins start-up hands the main controller: the overlay scripts first, the video
// recording last, so that recorded frames carry what the plug-ins before it draw.
#include "app/plugins.h"

#include "helper/localization.h"
#include "helper/utf8.h"
#include "plugins/measure/plugin_measure.h"
#include "plugins/overlay/plugin_overlay.h"
#include "plugins/video/plugin_avi.h"
#include "ui/controller/main_view_controller.h"
#include "ui/controller/plugin_registry.h"
#include "ui/plugin/plugin_context.h"

#include "fake_main_view.h"
#include "support/fixtures.h"
#include "ui_test_support.h"

#include "model/main_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

// Gives each test a fresh view, model and application context, with HOME and XDG_CONFIG_HOME
// pointing into a temporary folder.
class CreatePlugins : public uitest::QtTest {
protected:
    void SetUp() override
    {
        uitest::QtTest::SetUp();
        Localization::loadLanguageFile(L"en-US");
        // The context installed before is kept so that TearDown can put it back; otherwise the
        // test's own would stay installed for later tests.
        previous_ = application::install_application_context(context_);
    }
    void TearDown() override
    {
        // The registry is reached through a static instance and so outlasts the fixture. It is
        // shut down while the test's context is still installed.
        PluginRegistry::instance()->shutdown();
        application::install_application_context(previous_);
        uitest::QtTest::TearDown();
    }

    // The order of the members matters: the two environment settings read this folder's path when
    // they are built, and they are destroyed before it.
    testsupport::TempDir home_{"dodadar-plugins"};
    testsupport::ScopedEnv homeEnv_{"HOME", home_.path().string()};
    testsupport::ScopedEnv configEnv_{"XDG_CONFIG_HOME", (home_.path() / ".config").string()};
    std::shared_ptr<uitest::FakeMainView> view_ = std::make_shared<uitest::FakeMainView>();
    std::shared_ptr<app::MainModel> model_ = std::make_shared<app::MainModel>();

private:
    std::shared_ptr<testsupport::TestApplicationContext> context_ =
        std::make_shared<testsupport::TestApplicationContext>();
    std::shared_ptr<application::IApplicationContext> previous_;
};

TEST_F(CreatePlugins, OverlayFirstMeasurementSecondVideoLast)
{
    MainViewController controller(view_, model_, false, L"");
    app::Plugin::PluginContext context(&controller);
    // Declared after the controller and the context, the list is destroyed before them.
    const MainViewController::PluginList plugins = app::create_plugins(&context);
    // An assertion that stops the test, as the lines below index the list and would read past the
    // end of a shorter one.
    ASSERT_EQ(plugins.size(), 3u);
    // The cast gives null for an object of another class, so each check covers both the type and
    // the place in the list.
    EXPECT_NE(std::dynamic_pointer_cast<app::PluginOverlay>(plugins[0]), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<app::PluginMeasure>(plugins[1]), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<app::PluginAvi>(plugins[2]), nullptr);
}

// Passes the controller a factory that counts its calls, once with snap mode off and once with it
// on. Both rounds share the fixture's view and model, each with a controller of its own.
TEST_F(CreatePlugins, TheControllerAsksForThemOnlyOutsideSnapMode)
{
    for (const bool snap : {false, true}) {
        int made = 0;
        // Stands outside the block of the controller, so the plug-ins it shares would outlive that
        // controller unless it were emptied before the block ends.
        std::vector<std::shared_ptr<app::Plugin::PluginBase>> kept;
        {
            MainViewController controller(view_, model_, snap, helper::from_path(home_.path() / "snaps"),
                                          [&](app::Plugin::PluginContext* c) {
                                              // The factory returns a copy of the list, so the
                                              // controller and the test both hold the same
                                              // plug-ins.
                                              ++made;
                                              kept = app::create_plugins(c);
                                              return kept;
                                          });
            // Initialised by the controller: their ribbon items are in the window.
            if (!snap) {
                EXPECT_NE(view_->ribbonButton(Localization::getString("Menu/Tab/View"),
                                              Localization::getString("Menu/Group/ViewDialogs"),
                                              Localization::getString("Menu/Items/Overlay")),
                          nullptr);
                EXPECT_NE(view_->ribbonButton(Localization::getString("AviCapture/AviCapture"), L"General",
                                              Localization::getString("AviCapture/Start")),
                          nullptr);
            }
            controller.on_closing();
            // Gone before the context they were made with.
            kept.clear();
        }
        // Checked after the controller is gone, so a call at any time in its life would count: one
        // is expected with snap off, none with it on.
        EXPECT_EQ(made, snap ? 0 : 1) << "snap mode " << snap;
    }
}

} // namespace
