// Shut-down when the main window never closed: the plug-ins left in the process's registry are
// shut down in their order and let go while the logger is there, not among the static objects
// at exit.
#include "app/qt_context.h"
#include "ui/controller/plugin_registry.h"
#include "ui/plugin/plugin_base.h"

#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Writes "<name> shutdown" and "<name> gone" into the shared list.
class StandIn : public app::Plugin::PluginBase {
public:
    StandIn(std::string name, std::vector<std::string>& heard)
        : PluginBase(nullptr), name_(std::move(name)), heard_(heard)
    {
    }
    ~StandIn() override { heard_.push_back(name_ + " gone"); }
    void initialize() override {}
    void shutdown() override { heard_.push_back(name_ + " shutdown"); }

private:
    std::string name_;
    std::vector<std::string>& heard_;
};

class ShutDown : public uitest::QtTest {
protected:
    // Also when the test failed: a stand-in left for the static objects' end would write into
    // a list that is gone.
    void TearDown() override
    {
        PluginRegistry::instance()->shutdown();
        uitest::QtTest::TearDown();
    }

    std::vector<std::string> heard;
};

TEST_F(ShutDown, ReleasingTheControllerEndsThePluginsLeftRegistered)
{
    PluginRegistry::instance()->add(std::make_shared<StandIn>("overlay", heard));
    PluginRegistry::instance()->add(std::make_shared<StandIn>("video", heard));
    application::qt_context context;

    context.release_controller();
    EXPECT_EQ(heard, (std::vector<std::string>{"overlay shutdown", "video shutdown", "overlay gone", "video gone"}));
    context.close_controller();
    EXPECT_EQ(heard.size(), 4u);
}

} // namespace
