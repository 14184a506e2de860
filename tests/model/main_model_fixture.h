#pragma once

// What the main-model tests share: a model whose cameras are scripted fake sources, a log of its
// events in the order they came, a stand-in for the plug-ins and the Qt application object of
// the tests that draw.
//
//   FakeSource::Ptr a = next_camera();      // the source the next camera open gets
//   ASSERT_TRUE(model.open_device(L"Fake A", false));
//   EXPECT_EQ(events(), (Lines{"device_selected Fake A (1)"}));

#include "gx/graphics.h"
#include "helper/plugin_broadcast.h"
#include "model/main_model.h"
#include "model/video_device_controller.h"

#include "model_test_kit.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace model_test {

using Lines = std::vector<std::string>;

// The plug-ins as the model sees them: records what it is told and draws a red 2 x 2 square at
// the image's top-left corner into every saved image.
class RecordingPlugins : public app::IPluginBroadcast {
public:
    void onRender(const cvn_imagesource::DeviceID& device, cvngx::Graphics& graphics) override;
    void onDeviceClosed(const cvn_imagesource::DeviceID& device) override;
    Lines calls() const;

private:
    mutable std::mutex mutex_;
    Lines calls_;
};

// Installs the stand-in for the test's duration.
class ScopedPlugins {
public:
    ScopedPlugins() { app::install_plugin_broadcast(plugins); }
    ~ScopedPlugins() { app::install_plugin_broadcast(nullptr); }
    const std::shared_ptr<RecordingPlugins> plugins = std::make_shared<RecordingPlugins>();
};

// Creates the process's Qt application object (offscreen) the first time; it stays to the end.
void ensure_gui_application();

class ModelFixture : public ModelTest {
protected:
    ModelFixture();
    ~ModelFixture() override;

    // A fake camera for the next camera the model opens, reporting the serial, with one RGB32
    // format of 640 x 480 and rates 15 and 30. Opens not prepared so get one of these too.
    FakeSource::Ptr next_camera(const std::string& serial = "1");
    // Opens a fake camera of that name; fails the test when it does not open.
    FakeSource::Ptr open_fake(const std::wstring& name, bool raise_opened = false, const std::string& serial = "1");
    // The events since the last call, one line each ("device_selected Fake A (1)").
    Lines events();
    // Waits until `count` events beginning with the prefix came since the last events() call.
    bool wait_for_events(const std::string& prefix, size_t count, std::chrono::milliseconds timeout = 60s);
    // Whether the model's factory was asked for a still-image controller, per open, in order.
    std::vector<bool> factory_calls() const;

    std::unique_ptr<app::MainModel> model_ = std::make_unique<app::MainModel>();
    app::MainModel& model = *model_;

private:
    void record(std::string line);
    void subscribe();

    mutable std::mutex mutex_;
    std::condition_variable recorded_;
    std::deque<FakeSource::Ptr> prepared_;
    std::vector<FakeSource::Ptr> made_; // kept until the model is gone
    std::vector<bool> factory_calls_;
    Lines events_;
};

// The model over the simulated cameras of the capture library, with the program's own
// controllers, the cameras back in their standard set-up around each test.
class ModelCameras : public ModelFixture {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;
    // The library rebuilds its list on its notification thread: waits until it holds the name.
    std::vector<std::wstring> list_with(const std::wstring& name);
};

// "Fake A (1)" for a controller; "(none)" for an empty pointer.
std::string name_of(const app::VideoDeviceController* controller);

} // namespace model_test
