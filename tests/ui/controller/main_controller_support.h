#pragma once

// The main controller's test bench: the fake main window, the real device model on the
// simulated cameras, an application context whose dialogs the test answers, and a stand-in
// plug-in that records what it hears.

#include "device_timers.h"
#include "fake_main_view.h"
#include "model_test_kit.h"
#include "ui_test_support.h"

#include "helper/localization.h"
#include "helper/utf8.h"
#include "model/main_model.h"
#include "model/video_device_controller.h"
#include "ui/controller/main_view_controller.h"
#include "ui/controller/plugin_registry.h"
#include "ui/plugin/plugin_base.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace uitest {

// Records the events a plug-in hears, one line each ("closed SimCam C2592 (1a2b3c4d)").
class RecordingPlugin : public app::Plugin::PluginBase {
public:
    explicit RecordingPlugin(app::Plugin::PluginContext* context) : PluginBase(context) {}

    void initialize() override { add("initialize"); }
    void shutdown() override { add("shutdown"); }
    void onDeviceOpened(const cvn_imagesource::DeviceID& d) override { add("opened " + name(d)); }
    void onDeviceClosed(const cvn_imagesource::DeviceID& d) override { add("closed " + name(d)); }
    void onDeviceChanged(const cvn_imagesource::DeviceID& d) override { add("changed " + name(d)); }
    void onDeviceChanging() override { add("changing"); }
    void onDeviceChangeFailed() override { add("change failed"); }
    void onViewTransform(const cvn_imagesource::DeviceID& d, float zoom, float angle, bool h, bool v) override
    {
        add("transform " + name(d) + " " + std::to_string(zoom) + " " + std::to_string(angle) + " " + std::to_string(h)
            + std::to_string(v));
    }
    void onImage(const cvn_imagesource::DeviceID&, const cvn_imagesource::image_descriptor&) override { ++images; }

    std::vector<std::string> lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<std::string> linesStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> result;
        for (const auto& line : lines())
            if (line.rfind(prefix, 0) == 0)
                result.push_back(line);
        return result;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

    std::atomic<int> images{0};

private:
    static std::string name(const cvn_imagesource::DeviceID& d) { return helper::wide_to_utf8(d.display_name()); }
    void add(std::string line)
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

class ControllerTest : public model_test::SimCameraTest {
protected:
    static void SetUpTestSuite()
    {
        model_test::SimCameraTest::SetUpTestSuite();
        ensureApplication();
    }

    void SetUp() override
    {
        model_test::SimCameraTest::SetUp();
        Localization::loadLanguageFile(L"en-US");
        previousContext_ = application::install_application_context(context);
    }

    void TearDown() override
    {
        if (controller && !controller->closed())
            controller->on_closing();
        controller.reset();
        model.reset();
        PluginRegistry::instance()->shutdown();
        application::install_application_context(previousContext_);
        processEvents();
        model_test::SimCameraTest::TearDown();
    }

    // The controller as start-up builds it, with the recording plug-in unless in snap mode.
    void build(bool snapMode = false, std::wstring snapPath = {})
    {
        keepTimersAway();
        controller = std::make_unique<MainViewController>(view, model, snapMode, std::move(snapPath),
                                                          [this](app::Plugin::PluginContext* c) {
                                                              plugin = std::make_shared<RecordingPlugin>(c);
                                                              return MainViewController::PluginList{plugin};
                                                          });
    }

    // Opens a device as the user does through the open-device dialog.
    void openThroughDialog(const std::wstring& displayName)
    {
        view->open_device_clicked.raise(view.get(), L"");
        ASSERT_TRUE(view->chooseDevice(displayName));
    }

    void tick(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            view->tick.raise(view.get());
    }

    // Ticks until the condition holds (the frame path runs on capture threads); false after a
    // minute, which only ends a hang.
    template <typename Condition>
    bool tickUntil(Condition condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    std::wstring deviceItem(const char* key) const { return Localization::getString(key); }
    FakeMenuListButton* list(const char* key) const
    {
        return view->ribbonList(deviceItem("Menu/Tab/Device"), deviceItem("Menu/Group/DeviceSettings"), deviceItem(key));
    }
    FakeMenuButton* button(const char* key) const
    {
        return view->ribbonButton(deviceItem("Menu/Tab/Device"), deviceItem("Menu/Group/DeviceSettings"), deviceItem(key));
    }

    // The no-image watchdog's clock for a test of the watchdog, set before its device opens:
    // the devices then read this clock, which moves only when the test advances it.
    std::shared_ptr<model_test::ManualClock> watchdogClock;

    std::shared_ptr<testsupport::TestApplicationContext> context = std::make_shared<testsupport::TestApplicationContext>();
    std::shared_ptr<FakeMainView> view = std::make_shared<FakeMainView>();
    std::shared_ptr<app::MainModel> model = std::make_shared<app::MainModel>();
    std::shared_ptr<RecordingPlugin> plugin;
    std::unique_ptr<MainViewController> controller;

private:
    // No watchdog or snap box unless the test asks for it (device_timers.h); the watchdog runs
    // on watchdogClock where the test gave one.
    void keepTimersAway()
    {
        if (!model || !model->controller_factory)
            return;
        keepDeviceTimersAway(*model, [this]() -> app::VideoDeviceController::Clock {
            if (const auto clock = watchdogClock)
                return [clock] { return clock->now(); };
            return nullptr;
        });
    }

    std::shared_ptr<application::IApplicationContext> previousContext_;
};

} // namespace uitest
