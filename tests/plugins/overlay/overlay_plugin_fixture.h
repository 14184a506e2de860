#pragma once

// Fixtures of the overlay plug-in's tests: the rest of the program as the plug-in reaches it (a
// host with devices on the simulated cameras, their live views and histograms, plug-in docks,
// and the main window's questions and closing), over the script folder fixture.

#include "script_folder_fixture.h"

#include "gx/gx_test_support.h"

#include "fake_menu_buttons.h"
#include "imagesource/oq_imagesource.h"
#include "liveview/live_view.h"
#include "liveview/live_view_controller.h"
#include "model/histogram.h"
#include "model/video_device_controller.h"
#include "plugins/overlay/api/live_view_driver.h"
#include "plugins/overlay/overlay_host.h"
#include "plugins/overlay/overlay_workspace.h"
#include "plugins/overlay/plugin_overlay.h"
#include "support/test_application_context.h"
#include "ui/panels/docks/qt_property_view.h"
#include "ui_test_support.h"
#include "vcaplib/test_api.h"

#include <deque>
#include <map>
#include <mutex>

namespace overlaytest {

// Stands in for the live view's OpenGL driver in renders of the live view.
class LiveDriver : public gxtest::RecordingDriver {};

inline bool isLiveDriver(const cvngx::GraphicsDriver& driver)
{
    return dynamic_cast<const LiveDriver*>(&driver) != nullptr;
}

class FakeLiveView : public app::ILiveView {
public:
    cvngx::Vec2f physicalSize() const override { return {640, 480}; }
    void setSelected(bool) override {}
    cvngx::GuiContext* guiContext() override { return nullptr; }
    cvngx::Graphics* graphics() override { return nullptr; }
    float devicePixelRatio() const override { return 1.0f; }
    std::shared_ptr<cvngx::graphics_context> graphicsContext() override { return context; }

    std::shared_ptr<gxtest::FakeContext> context = std::make_shared<gxtest::FakeContext>(640, 480);
};

// The program around the plug-in. Lookups may come from any thread.
class FakeHost : public app::IOverlayHost {
public:
    struct Device {
        std::shared_ptr<app::VideoDeviceController> controller;
        std::shared_ptr<app::LiveViewController> liveView;
        std::shared_ptr<app::Histogram> histogram;
    };

    std::shared_ptr<app::VideoDeviceController> selectedDevice() override
    {
        std::lock_guard lock(mutex);
        return selected;
    }
    OpenDevice findDevice(const cvn_imagesource::DeviceID& id) override
    {
        std::lock_guard lock(mutex);
        const auto it = devices.find(id);
        if (it == devices.end())
            return {};
        return {it->second.controller, it->second.histogram};
    }
    std::shared_ptr<app::LiveViewController> findLiveViewController(const cvn_imagesource::DeviceID& id) override
    {
        std::lock_guard lock(mutex);
        const auto it = devices.find(id);
        return it == devices.end() ? nullptr : it->second.liveView;
    }

    app::IPropertyView* createPropertyView(const std::wstring& title) override
    {
        docks.push_back(std::make_unique<app::QtView::QtPropertyView>(title, nullptr, false, true));
        docks.back()->show();
        return docks.back().get();
    }
    // Found again by its three texts, as the ribbon does.
    app::IMenuButton* addMenuButton(const std::wstring& tab, const std::wstring& group, const std::wstring& item) override
    {
        auto& button = buttons[tab + L"/" + group + L"/" + item];
        if (!button)
            button = std::make_unique<uitest::FakeMenuButton>(item);
        return button.get();
    }
    bool askYesNo(const std::wstring& title, const std::wstring& text) override
    {
        record(title + L": " + text);
        if (!mainView)
            return true;
        if (answers.empty())
            return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void showMessage(const std::wstring& title, const std::wstring& text) override
    {
        record(L"message " + title + L": " + text);
    }
    bool raiseClosing() override
    {
        if (!mainView)
            return false;
        record(L"closing");
        if (closing)
            closing();
        return true;
    }

    void record(std::wstring line)
    {
        std::lock_guard lock(mutex);
        asked.push_back(std::move(line));
    }

    std::mutex mutex;
    std::shared_ptr<app::VideoDeviceController> selected;
    std::map<cvn_imagesource::DeviceID, Device> devices;
    std::vector<std::unique_ptr<app::QtView::QtPropertyView>> docks;
    // Ribbon buttons by "tab/group/item".
    std::map<std::wstring, std::unique_ptr<uitest::FakeMenuButton>> buttons;
    bool mainView = true;
    // The answers to the next questions; No when none is left.
    std::deque<bool> answers;
    // Questions, messages and "closing", in order.
    std::vector<std::wstring> asked;
    std::function<void()> closing;
};

// The plug-in with its workspace map in view.
class TestPlugin : public app::PluginOverlay {
public:
    using PluginOverlay::PluginOverlay;
    size_t workspaceCount()
    {
        std::lock_guard lock(mutex);
        return workspaces.size();
    }
};

// The plug-in over the fake host, with the simulated cameras' library started and an application
// context of the test's own.
class OverlayPluginFixture : public ScriptFolderFixture {
protected:
    static void SetUpTestSuite()
    {
        uitest::ensureApplication();
        oq_imagesource::init_library();
    }

    OverlayPluginFixture()
    {
        VcapLib::TestApi::reset();
        app::test_seams::set_live_view_driver_check(&isLiveDriver);
    }
    ~OverlayPluginFixture() override
    {
        plugin.reset();
        host->docks.clear();
        for (auto& [id, device] : host->devices)
            device.controller->close();
        app::test_seams::set_live_view_driver_check(nullptr);
        VcapLib::TestApi::reset();
    }

    // Opens a simulated camera (or, with open false, only names a device), gives it a live view
    // and a histogram, selects it and tells the plug-in.
    cvn_imagesource::DeviceID open(const std::wstring& displayName, bool withLiveView = true)
    {
        FakeHost::Device device;
        device.controller = std::make_shared<app::VideoDeviceController>(false);
        EXPECT_TRUE(device.controller->open(displayName)) << helper::wide_to_utf8(displayName);
        if (withLiveView) {
            liveViews.push_back(std::make_shared<FakeLiveView>());
            device.liveView = std::make_shared<app::LiveViewController>(liveViews.back());
        }
        device.histogram = std::make_shared<app::Histogram>();
        const auto id = device.controller->device_id();
        {
            std::lock_guard lock(host->mutex);
            host->devices[id] = device;
            host->selected = device.controller;
        }
        plugin->onDeviceOpened(id);
        plugin->onDeviceSelected(id);
        return id;
    }

    // As the main controller closes a device: the plug-in hears it, then the next device (if
    // any) is selected.
    void close(const cvn_imagesource::DeviceID& id)
    {
        FakeHost::Device device;
        {
            std::lock_guard lock(host->mutex);
            device = host->devices.at(id);
            host->devices.erase(id);
            if (host->selected == device.controller)
                host->selected = host->devices.empty() ? nullptr : host->devices.begin()->second.controller;
        }
        plugin->onDeviceClosed(id);
        device.controller->close();
        if (host->selected)
            plugin->onDeviceSelected(host->selected->device_id());
    }

    void select(const cvn_imagesource::DeviceID& id)
    {
        {
            std::lock_guard lock(host->mutex);
            host->selected = host->devices.at(id).controller;
        }
        plugin->onDeviceSelected(id);
    }

    std::filesystem::path settingsFile(const std::string& name) const
    {
        return helper::to_path(settings_directory()) / name;
    }

    std::shared_ptr<testsupport::TestApplicationContext> context =
        std::make_shared<testsupport::TestApplicationContext>();
    testsupport::ScopedApplicationContext installed{context};
    std::vector<std::shared_ptr<FakeLiveView>> liveViews;
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::unique_ptr<TestPlugin> plugin = std::make_unique<TestPlugin>(nullptr, host);
    std::shared_ptr<LiveDriver> liveDriver = std::make_shared<LiveDriver>();
    cvngx::Graphics liveSurface{liveDriver, std::make_shared<gxtest::FakeContext>(640, 480)};
};

} // namespace overlaytest
