/*
 * Wires a main model to scripted fake cameras and turns its signals into lines of text that tests
 * compare. The constructor puts in its own controller factory, which takes sources first in, first
 * out from the queue next_camera() fills, and then subscribes to the model's events. Each handler
 * formats one line for record(), which appends it under the mutex and wakes wait_for_events();
 * events() takes the lines out again. One mutex guards log, queue and factory record, so callbacks
 * may come from other threads. ModelCameras swaps the factory for one that makes ordinary
 * controllers.
 */
#include "main_model_fixture.h"

#include "gx/types/color.h"
#include "helper/utf8.h"
#include "imagesource/oq_imagesource.h"
#include "vcaplib/test_api.h"

#include "support/gui_application.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace model_test {

using cvn_imagesource::DeviceID;

void RecordingPlugins::onRender(const DeviceID& device, cvngx::Graphics& graphics)
{
    graphics.setColor(cvngx::Color(255, 0, 0, 255));
    graphics.fillRect(0, 0, 2, 2);
    std::lock_guard lock(mutex_);
    calls_.push_back("onRender " + helper::wide_to_utf8(device.display_name()));
}

void RecordingPlugins::onDeviceClosed(const DeviceID& device)
{
    std::lock_guard lock(mutex_);
    calls_.push_back("onDeviceClosed " + helper::wide_to_utf8(device.display_name()));
}

Lines RecordingPlugins::calls() const
{
    // The copy is made under the lock, so a test can compare it while further calls are being
    // added.
    std::lock_guard lock(mutex_);
    return calls_;
}

void ensure_gui_application() { testsupport::ensureGuiApplication(); }

std::string name_of(const app::VideoDeviceController* controller)
{
    return controller ? helper::wide_to_utf8(controller->device_id().display_name()) : "(none)";
}

ModelFixture::ModelFixture()
{
    model.controller_factory = [this](bool from_file) -> std::shared_ptr<app::VideoDeviceController> {
        FakeSource::Ptr fake;
        {
            std::lock_guard lock(mutex_);
            // Still-image opens are logged too but leave the queue alone: a prepared source waits
            // for the next camera open.
            factory_calls_.push_back(from_file);
            if (!from_file) {
                if (prepared_.empty()) {
                    fake = std::make_shared<FakeSource>();
                    fake->formats = {rgb32(640, 480)};
                    fake->rates = {15, 30};
                } else {
                    fake = prepared_.front();
                    prepared_.pop_front();
                }
                made_.push_back(fake);
            }
        }
        // The controller sets the camera's callbacks, whose calls reach record(): not under
        // mutex_ (whoever sets a callback must not hold a lock that its function takes).
        if (from_file)
            return std::make_shared<app::VideoDeviceController>(true);
        return std::make_shared<app::VideoDeviceController>(fake, true);
    };
    subscribe();
}

ModelFixture::~ModelFixture()
{
    // model_ is declared before the mutex, the log and the condition variable, so by itself it
    // would be destroyed after them. Resetting it here ends it while the members its handlers use
    // still exist. After ModelCameras::TearDown() it is already empty and this does nothing.
    model_.reset();
}

void ModelFixture::subscribe()
{
    using Ptr = std::shared_ptr<app::VideoDeviceController>;
    // Position first, then red, green and blue without alpha: "color_picked 1,2 12,20,30".
    model.color_picked += [this](app::IViewBase*, cvngx::Vec2i p, const cvngx::Color& c) {
        record("color_picked " + std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(c.r) + "," +
               std::to_string(c.g) + "," + std::to_string(c.b));
    };
    model.device_opened += [this](app::IViewBase*, Ptr c) { record("device_opened " + name_of(c.get())); };
    model.device_closed += [this](app::IViewBase*, const DeviceID& id) {
        record("device_closed " + helper::wide_to_utf8(id.display_name()));
    };
    model.device_selected += [this](app::IViewBase*, Ptr c) { record("device_selected " + name_of(c.get())); };
    model.device_lost += [this](app::IViewBase*, Ptr c) { record("device_lost " + name_of(c.get())); };
    model.stream_stalled += [this](app::IViewBase*, Ptr c) { record("stream_stalled " + name_of(c.get())); };
    model.device_failed_to_start += [this](app::IViewBase*, Ptr c) {
        record("device_failed_to_start " + name_of(c.get()));
    };
    model.sequence_stopped += [this](app::IViewBase*, app::VideoDeviceController& c) {
        record("sequence_stopped " + name_of(&c));
    };
    model.sequence_started += [this](app::IViewBase*, app::VideoDeviceController& c) {
        record("sequence_started " + name_of(&c));
    };
    model.live_starting += [this](app::IViewBase*, Ptr c) { record("live_starting " + name_of(c.get())); };
    // Only the file name goes into the line, so expected texts do not depend on the test's folder.
    model.sequence_image_saved += [this](app::IViewBase*, app::VideoDeviceController& c, const std::wstring& path) {
        record("sequence_image_saved " + name_of(&c) + " " + helper::to_path(path).filename().string());
    };
    model.save_error += [this](app::IViewBase*, const app::SaveFailure& failure) {
        record("save_error " + helper::wide_to_utf8(failure.message));
    };
    model.sequence_write_failed += [this](app::IViewBase*, const DeviceID& device, const app::SaveFailure& failure) {
        record("sequence_write_failed " + helper::wide_to_utf8(device.display_name()) + " " +
               helper::to_path(failure.path).filename().string() + ": " + helper::wide_to_utf8(failure.reason));
    };
    model.overwrite_question = [](std::string, std::string) { return true; };
}

void ModelFixture::record(std::string line)
{
    // Takes the lock itself, and std::mutex is not recursive: a caller that already holds mutex_
    // must not raise a model event.
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(line));
    recorded_.notify_all();
}

bool ModelFixture::wait_for_events(const std::string& prefix, size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    // Recounts the whole log at each wake-up and leaves it as it is. Lines already there count, so
    // it can return at once; after the timeout it returns false.
    return recorded_.wait_for(lock, timeout, [&] {
        return size_t(std::count_if(events_.begin(), events_.end(),
                                    [&](const std::string& e) { return e.rfind(prefix, 0) == 0; })) >= count;
    });
}

Lines ModelFixture::events()
{
    std::lock_guard lock(mutex_);
    Lines lines;
    // Taking and emptying are one step under the lock, so a line recorded meanwhile lands in this
    // result or the next, never in neither.
    lines.swap(events_);
    return lines;
}

std::vector<bool> ModelFixture::factory_calls() const
{
    std::lock_guard lock(mutex_);
    return factory_calls_;
}

FakeSource::Ptr ModelFixture::next_camera(const std::string& serial)
{
    auto fake = std::make_shared<FakeSource>();
    fake->reported_serial = serial;
    fake->formats = {rgb32(640, 480)};
    fake->rates = {15, 30};
    // Locked only once the source is set up, so the factory cannot hand out a half-filled one.
    std::lock_guard lock(mutex_);
    prepared_.push_back(fake);
    return fake;
}

FakeSource::Ptr ModelFixture::open_fake(const std::wstring& name, bool raise_opened, const std::string& serial)
{
    // The queue should be empty here: with an older source still waiting, the model would get that
    // one and the test would hold the wrong camera.
    auto fake = next_camera(serial);
    EXPECT_TRUE(model.open_device(name, raise_opened)) << helper::wide_to_utf8(name);
    return fake;
}

void ModelCameras::SetUpTestSuite()
{
    ModelFixture::SetUpTestSuite();
    oq_imagesource::init_library();
}

void ModelCameras::SetUp()
{
    VcapLib::TestApi::reset();
    // Replaces the factory of the base constructor, so next_camera() has no effect in these tests
    // and factory_calls() stays empty.
    model.controller_factory = [](bool from_file) { return std::make_shared<app::VideoDeviceController>(from_file); };
}

void ModelCameras::TearDown()
{
    // The model goes first, so it no longer uses the simulated cameras when they are reset.
    model_.reset();
    VcapLib::TestApi::reset();
}

std::vector<std::wstring> ModelCameras::list_with(const std::wstring& name)
{
    std::vector<std::wstring> list;
    // At most 500 tries 10 ms apart, about five seconds. The last list is returned even without
    // the name, so the caller has to check it.
    for (int i = 0; i < 500; ++i) {
        list = model.get_device_list();
        if (std::find(list.begin(), list.end(), name) != list.end())
            break;
        std::this_thread::sleep_for(10ms);
    }
    return list;
}

} // namespace model_test
