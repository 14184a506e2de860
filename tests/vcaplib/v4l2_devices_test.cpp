// Listing V4L2 cameras: which nodes are cameras, their names and identities, their place in the
// library's list, node renumbering, hot-plug and removal.

#include "v4l2_fake.h"
#include "vcaplib_support.h"

#include "vcaplib/failure_reason.h"
#include "vcaplib/grabber.h"
#include "vcaplib/log.h"
#include "vcaplib/text.h"
#include "vcaplib/v4l2/backend.h"
#include "vcaplib/v4l2/identity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;
using VcapLib::v4l2::V4l2Backend;
using v4l2fake::Camera;
using v4l2fake::Fake;

namespace {

struct Counter {
    std::mutex m;
    std::condition_variable cv;
    int n = 0;
    void add()
    {
        std::lock_guard lock(m);
        ++n;
        cv.notify_all();
    }
    bool wait_for(int count, std::chrono::milliseconds timeout = 60s)
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, timeout, [&] { return n >= count; });
    }
    int value()
    {
        std::lock_guard lock(m);
        return n;
    }
};

class V4l2Devices : public ::testing::Test {
protected:
    std::shared_ptr<Fake> fake = std::make_shared<Fake>();
};

TEST_F(V4l2Devices, ListsTheNodesThatCaptureVideo)
{
    fake->attach(v4l2fake::webcam());
    fake->attach(v4l2fake::webcam_meta());
    fake->attach(v4l2fake::decoder());
    fake->attach(v4l2fake::mono_camera());
    V4l2Backend backend(v4l2fake::layers(fake));

    const auto devices = backend.devices();
    ASSERT_EQ(devices.size(), 2u) << "the metadata node and the memory-to-memory node are not cameras";
    EXPECT_EQ(devices[0].friendly_name, v4l2fake::webcam_name);
    EXPECT_EQ(devices[0].base_name, v4l2fake::webcam_name);
    EXPECT_EQ(devices[0].serial, int64_t{0xA1B2C3D4});
    EXPECT_EQ(devices[1].friendly_name, v4l2fake::mono_name) << "card name cleaned of '/' and control characters";
    EXPECT_EQ(devices[1].serial, VcapLib::v4l2::serial_number("", "pci-0000:00:14.0-usb-0:2:1.0", 0))
        << "no USB serial: the port path's hash";
    EXPECT_NE(devices[0].id, devices[1].id);
    EXPECT_EQ(fake->open_descriptors(), 0) << "listing leaves no node open";
}

TEST_F(V4l2Devices, ACameraWithoutPermissionIsListedAndOpeningItSaysWhy)
{
    Camera locked = v4l2fake::webcam();
    locked.open_error = EACCES;
    Camera locked_meta = v4l2fake::webcam_meta();
    locked_meta.open_error = EACCES;
    fake->attach(locked);
    fake->attach(locked_meta);
    V4l2Backend backend(v4l2fake::layers(fake));

    const auto devices = backend.devices();
    ASSERT_EQ(devices.size(), 1u) << "udev's capabilities tell the camera from its metadata node";
    EXPECT_EQ(devices[0].friendly_name, v4l2fake::webcam_name);

    VcapLib::FailureReason reason;
    EXPECT_EQ(backend.open(devices[0].id), nullptr);
    EXPECT_EQ(reason.text(), "no permission to use /dev/video0 (the user must be in the 'video' group)");
}

TEST_F(V4l2Devices, ACameraKeepsItsIdentityWhenItsNodeIsRenumbered)
{
    Camera first = v4l2fake::webcam();
    first.usb_serial = "";
    Camera second = first; // the same model on another port
    second.devnode = "/dev/video2";
    second.port_path = "pci-0000:00:14.0-usb-0:3:1.0";
    fake->attach(first);
    fake->attach(second);
    V4l2Backend backend(v4l2fake::layers(fake));
    const auto before = backend.devices();
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[0].friendly_name, before[1].friendly_name);
    EXPECT_NE(before[0].serial, before[1].serial) << "identical cameras are told apart by their ports";

    // Re-plugged: the first camera comes back as /dev/video4.
    fake->renumber("/dev/video0", "/dev/video4");
    const auto after = backend.devices();
    ASSERT_EQ(after.size(), 2u);
    const auto& moved = after[0].id == before[0].id ? after[0] : after[1];
    EXPECT_EQ(moved.id, before[0].id);
    EXPECT_EQ(moved.friendly_name, before[0].friendly_name);
    EXPECT_EQ(moved.serial, before[0].serial);

    // Opening by the id listed before the re-plug reaches the camera on its new node.
    auto handle = backend.open(before[0].id);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(handle->prepare());
    EXPECT_EQ(fake->count_calls("/dev/video4", "S_FMT"), 1);
    EXPECT_EQ(fake->count_calls("/dev/video2", "S_FMT"), 0);
}

// Where no udev daemon runs (in a container, say) there is no monitor: the list is read afresh
// whenever it is asked for, nothing reports a change, and nothing fails.
TEST_F(V4l2Devices, NothingFailsWithoutAUdevDaemon)
{
    struct Case {
        const char* name;
        std::function<std::unique_ptr<VcapLib::v4l2::EventSource>()> events;
        std::string logged;
    };
    const Case cases[] = {
        {"no monitor", [] { return nullptr; }, ""},
        {"monitor fails", []() -> std::unique_ptr<VcapLib::v4l2::EventSource> { throw std::runtime_error("no netlink"); },
         "cameras coming and going are not noticed: no netlink"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto world = std::make_shared<Fake>();
        std::vector<std::string> logged;
        VcapLib::setLogHandler([&](VcapLib::LogLevel, const std::string& m) { logged.push_back(m); });
        auto layers = v4l2fake::layers(world);
        layers.events = c.events;
        {
            V4l2Backend backend(layers);
            Counter changes;
            backend.set_list_changed_handler([&] { changes.add(); });
            EXPECT_TRUE(backend.devices().empty());
            world->attach(v4l2fake::webcam());
            const auto devices = backend.devices();
            ASSERT_EQ(devices.size(), 1u) << "a camera plugged in later is listed at the next look";
            EXPECT_NE(backend.open(devices[0].id), nullptr);
            EXPECT_EQ(changes.value(), 0);
        }
        VcapLib::setLogHandler(nullptr);
        if (!c.logged.empty()) {
            EXPECT_NE(std::find(logged.begin(), logged.end(), c.logged), logged.end());
        }
    }

    // And on this machine as it is, with or without a udev daemon.
    VcapLib::setLogHandler([](VcapLib::LogLevel, const std::string&) {});
    EXPECT_NO_THROW({
        V4l2Backend system(VcapLib::v4l2::system_layers());
        system.devices();
    });
    VcapLib::setLogHandler(nullptr);
}

// The watcher's clock moves only when the test steps it, and the test waits until the watcher
// has taken in each event and step: a stalled thread cannot split the burst.
TEST_F(V4l2Devices, HotplugEventsAreDebouncedAndARemovedNodeLosesItsCamera)
{
    fake->attach(v4l2fake::webcam());
    auto feed = std::make_shared<v4l2fake::EventFeed>();
    auto clock = std::make_shared<v4l2fake::SteppedClock>();
    V4l2Backend backend(v4l2fake::layers(fake, feed, 400ms, clock));
    Counter changes, losses;
    backend.set_list_changed_handler([&] { changes.add(); });
    auto handle = backend.open(backend.devices().at(0).id);
    ASSERT_NE(handle, nullptr);
    handle->set_lost_handler([&] { losses.add(); });
    ASSERT_TRUE(clock->settle());

    // Plugging a camera brings several events in a burst; each one restarts the quiet interval,
    // and the list change comes once, when the interval has passed after the last.
    feed->send("add", "/dev/video5");
    ASSERT_TRUE(clock->settle());
    clock->advance(399ms);
    ASSERT_TRUE(clock->settle());
    EXPECT_EQ(changes.value(), 0);
    feed->send("add", "/dev/video6");
    feed->send("change", "/dev/video5");
    ASSERT_TRUE(clock->settle());
    clock->advance(399ms);
    ASSERT_TRUE(clock->settle());
    EXPECT_EQ(changes.value(), 0) << "the interval starts again with every event";
    clock->advance(1ms);
    ASSERT_TRUE(clock->settle());
    EXPECT_EQ(changes.value(), 1);
    clock->advance(10s);
    ASSERT_TRUE(clock->settle());
    EXPECT_EQ(changes.value(), 1);
    EXPECT_EQ(losses.value(), 0);

    // Another node's removal leaves the open camera alone; its own removal loses it at once,
    // before the list change.
    feed->send("remove", "/dev/video6");
    ASSERT_TRUE(clock->settle());
    EXPECT_EQ(losses.value(), 0);
    EXPECT_FALSE(handle->lost());
    feed->send("remove", "/dev/video0");
    ASSERT_TRUE(clock->settle());
    EXPECT_EQ(losses.value(), 1);
    EXPECT_TRUE(handle->lost());
    EXPECT_EQ(changes.value(), 1);
    clock->advance(400ms);
    ASSERT_TRUE(clock->settle());
    EXPECT_EQ(changes.value(), 2);
    EXPECT_EQ(losses.value(), 1);
}

// Through the library: real cameras first, list changes on the notification thread.
using V4l2InTheLibrary = v4l2fake::LibraryWithFakeCameras;

TEST_F(V4l2InTheLibrary, RealCamerasAreListedBeforeSimulatedOnes)
{
    fake->attach(v4l2fake::webcam());
    fake->attach(v4l2fake::mono_camera());
    VcapLib::Grabber g;
    const auto devices = g.getAvailableVideoCaptureDevices_();
    ASSERT_EQ(devices->size(), 5u);
    EXPECT_EQ((*devices)[0].getFriendlyName_(), v4l2fake::webcam_name);
    EXPECT_EQ((*devices)[1].getFriendlyName_(), v4l2fake::mono_name);
    EXPECT_EQ((*devices)[2].getFriendlyName_(), vcaptest::colour);
    EXPECT_EQ((*devices)[3].getFriendlyName_(), vcaptest::mono);
    EXPECT_EQ((*devices)[4].getFriendlyName_(), vcaptest::analog);
    int64_t serial = 0;
    ASSERT_TRUE((*devices)[0].getSerialNumber(serial));
    EXPECT_EQ(serial, 0xA1B2C3D4);

    // The camera opens by its name and by its list entry.
    EXPECT_TRUE(g.openDev(v4l2fake::webcam_name));
    EXPECT_TRUE(g.isDevValid());
    EXPECT_TRUE(g.openDev((*devices)[1]));
    EXPECT_EQ(g.getDev().getFriendlyName_(), v4l2fake::mono_name);
    g.closeDev();
    EXPECT_EQ(fake->open_descriptors(), 0);
}

class ListListener : public VcapLib::GrabberListener {
public:
    void deviceListChanged(VcapLib::Grabber&) override
    {
        thread = std::this_thread::get_id();
        changed.set();
    }
    std::thread::id thread;
    vcaptest::Event changed;
};

TEST_F(V4l2InTheLibrary, AttachingACameraIsReportedAsAListChange)
{
    VcapLib::Grabber g;
    ListListener listener;
    ASSERT_TRUE(g.addListener(&listener, VcapLib::GrabberListener::eDEVICELISTCHANGED));
    fake->attach(v4l2fake::webcam());
    feed->send("add", "/dev/video0");
    ASSERT_TRUE(listener.changed.wait());
    EXPECT_NE(listener.thread, std::this_thread::get_id());
    EXPECT_EQ(g.getAvailableVideoCaptureDevices_()->front().getFriendlyName_(), v4l2fake::webcam_name);
    g.removeListener(&listener);
}

} // namespace
