/*
 * Drives a plug-in registry with recording plug-ins and checks who is called, in which order, with
 * which argument objects and for how long each plug-in stays alive. The recorders share one
 * journal: a broadcast enters the registry, reaches each recorder's override, is written to the
 * journal and then runs that recorder's hook, through which a test can change the registry in
 * mid-broadcast or throw. Tests clear the journal between broadcasts so that its indices start at
 * the first plug-in called. Later tests cover delayed calls, per-device workspaces, access through
 * the installed broadcast object and frames arriving from two threads at once.
 */
#include "ui/controller/plugin_registry.h"

#include "helper/plugin_broadcast.h"
#include "ui/plugin/plugin_base.h"
#include "ui/plugin/workspace.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using app::Plugin::PluginBase;
using cvn_imagesource::DeviceID;

// What the recording plug-ins saw, in order: "<plug-in>:<operation>".
struct Journal {
    std::vector<std::string> calls;
    // Addresses of the arguments each plug-in received, to tell copies from shared objects.
    std::vector<const void*> addresses;
    // Both vectors grow together, so addresses[i] belongs to calls[i]. An operation without an
    // address stores a null entry to keep the indices aligned.
    void add(const std::string& plugin, const char* operation, const void* address = nullptr)
    {
        calls.push_back(plugin + ":" + operation);
        addresses.push_back(address);
    }
};

// Overrides every operation and records the call. A hook, when set, runs inside each call.
class Recorder : public PluginBase {
public:
    // Keeps a reference to the journal, which must therefore outlive the plug-in.
    Recorder(std::string name, Journal& journal) : PluginBase(nullptr), name_(std::move(name)), journal_(journal) {}

    // Runs after the call was recorded, on the thread of the broadcast and for whichever operation
    // arrives. A hook that starts another broadcast can thus be entered again, and has to guard
    // itself with a flag.
    std::function<void()> hook;

    void updateUi() override { record("updateUi"); }
    void initialize() override { record("initialize"); }
    void shutdown() override { record("shutdown"); }
    void onMouseMove(app::IViewBase*, cvngx::MouseState mouse) override { mouseCall("onMouseMove", mouse); }
    void onMouseReserved(app::IViewBase*, cvngx::MouseState mouse) override { mouseCall("onMouseReserved", mouse); }
    void onMouseRelease(app::IViewBase*, cvngx::MouseState mouse) override { mouseCall("onMouseRelease", mouse); }
    void onMousePress(app::IViewBase*, cvngx::MouseState mouse) override { mouseCall("onMousePress", mouse); }
    void onRender(app::ILiveView* view, DeviceID device, cvngx::Graphics& graphics) override
    {
        // Each plug-in's copy: changing it must not reach the next plug-in.
        EXPECT_EQ(device.name, L"SimCam C2592");
        // Widens the name character by character, which is enough for the plain ASCII names used
        // here. If the registry passed one shared device along, the next recorder's check of the
        // name above would fail.
        device.name = L"changed by " + std::wstring(name_.begin(), name_.end());
        lastRenderView = view;
        lastRenderGraphics = &graphics;
        record("onRender", &device);
    }
    void onViewTransform(const DeviceID& device, float, float, bool, bool) override { record("onViewTransform", &device); }
    void onKeyPress(app::IViewBase*, cvngx::IKeys* keys) override { record("onKeyPress", keys); }
    void onKeyDown(app::IViewBase*, cvngx::IKeys* keys) override { record("onKeyDown", keys); }
    void onKeyUp(app::IViewBase*, cvngx::IKeys* keys) override { record("onKeyUp", keys); }
    void onDeviceOpened(const DeviceID& device) override { record("onDeviceOpened", &device); }
    void onDeviceClosed(const DeviceID& device) override { record("onDeviceClosed", &device); }
    void onDeviceChanged(const DeviceID& device) override { record("onDeviceChanged", &device); }
    void onImage(const DeviceID&, const cvn_imagesource::image_descriptor& image) override { record("onImage", &image); }
    void onDeviceSelected(const DeviceID& device) override { record("onDeviceSelected", &device); }
    void onVideoFormatChanged(const DeviceID& device) override { record("onVideoFormatChanged", &device); }
    void onIdle() override { record("onIdle"); }
    void onDeviceChanging() override { record("onDeviceChanging"); }
    void onDeviceChangeFailed() override { record("onDeviceChangeFailed"); }

    // Starts as a non-null marker that is only compared, never dereferenced. Finding null here
    // later proves that onRender ran and was given a null view, which a null start value could not
    // show.
    app::ILiveView* lastRenderView = reinterpret_cast<app::ILiveView*>(1);
    cvngx::Graphics* lastRenderGraphics = nullptr;

private:
    // The journal entry comes before the hook, so a call whose hook throws, or starts a nested
    // broadcast, still appears in the journal, ahead of anything the hook causes.
    void record(const char* operation, const void* address = nullptr)
    {
        journal_.add(name_, operation, address);
        if (hook)
            hook();
    }
    // The reference is to the by-value parameter of the calling override, so writing -1 changes
    // that plug-in's copy alone. If the state were shared, the second recorder would see -1
    // instead of 12.
    void mouseCall(const char* operation, cvngx::MouseState& mouse)
    {
        // Each plug-in's copy, too.
        EXPECT_EQ(mouse.x, 12);
        mouse.x = -1;
        record(operation, &mouse);
    }

    std::string name_;
    Journal& journal_;
};

// A plug-in that overrides only what it must: every other event reaches it and does nothing.
class Quiet : public PluginBase {
public:
    Quiet() : PluginBase(nullptr) {}
    void initialize() override {}
    void shutdown() override {}
};

// The drawing object is only passed through; the registry never looks into it.
cvngx::Graphics& someGraphics()
{
    // Static, so that every call returns the same address and a test can compare the reference a
    // plug-in received with a fresh call of this function.
    alignas(std::max_align_t) static unsigned char storage[64];
    return *reinterpret_cast<cvngx::Graphics*>(storage);
}

// Shared by most tests. The name must match the one Recorder::onRender expects; the display name
// built from both parts is "SimCam C2592 (1a2b)".
const DeviceID camera{L"SimCam C2592", L"1a2b"};

// One broadcast of every kind, by the operation it raises.
std::vector<std::pair<std::string, std::function<void(PluginRegistry&)>>> everyBroadcast()
{
    // The image and the keys are static because the returned lambdas use them without capturing,
    // after this function has returned. The mouse state is a local and is captured by copy
    // instead.
    static cvn_imagesource::image_descriptor image;
    static struct NoKeys : cvngx::IKeys {
        bool isKeyDown(cvngx::Keys) const override { return false; }
        int32_t keyPressCount(cvngx::Keys) const override { return 0; }
    } keys;
    // The x of 12 is the value Recorder::mouseCall checks for.
    const cvngx::MouseState mouse{12, 34, 0.0f, 0, 1, 1};
    // The order matters at the end: shutdown empties the registry, so it has to stay last or the
    // broadcasts after it would reach nobody.
    return {
        {"updateUi", [](PluginRegistry& r) { r.updateUi(); }},
        {"initialize", [](PluginRegistry& r) { r.initialize(); }},
        {"onMouseMove", [=](PluginRegistry& r) { r.onMouseMove(nullptr, mouse); }},
        {"onMouseReserved", [=](PluginRegistry& r) { r.onMouseReserved(nullptr, mouse); }},
        {"onMouseRelease", [=](PluginRegistry& r) { r.onMouseRelease(nullptr, mouse); }},
        {"onMousePress", [=](PluginRegistry& r) { r.onMousePress(nullptr, mouse); }},
        {"onRender", [](PluginRegistry& r) { r.onRender(nullptr, camera, someGraphics()); }},
        {"onViewTransform", [](PluginRegistry& r) { r.onViewTransform(camera, 2.0f, 90.0f, true, false); }},
        {"onKeyPress", [](PluginRegistry& r) { r.onKeyPress(nullptr, &keys); }},
        {"onKeyDown", [](PluginRegistry& r) { r.onKeyDown(nullptr, &keys); }},
        {"onKeyUp", [](PluginRegistry& r) { r.onKeyUp(nullptr, &keys); }},
        {"onDeviceOpened", [](PluginRegistry& r) { r.onDeviceOpened(camera); }},
        {"onDeviceClosed", [](PluginRegistry& r) { r.onDeviceClosed(camera); }},
        {"onDeviceChanged", [](PluginRegistry& r) { r.onDeviceChanged(camera); }},
        {"onImage", [](PluginRegistry& r) { r.onImage(camera, image); }},
        {"onDeviceSelected", [](PluginRegistry& r) { r.onDeviceSelected(camera); }},
        {"onVideoFormatChanged", [](PluginRegistry& r) { r.onVideoFormatChanged(camera); }},
        {"onDeviceChanging", [](PluginRegistry& r) { r.onDeviceChanging(); }},
        {"onDeviceChangeFailed", [](PluginRegistry& r) { r.onDeviceChangeFailed(); }},
        {"shutdown", [](PluginRegistry& r) { r.shutdown(); }},
    };
}

// The journal is declared first and so destroyed last, after the plug-ins that refer to it. The
// fixture holds its own reference to each recorder besides the registry's; tests about lifetime
// reset these to leave the registry as the owner. The unnamed Quiet between overlay and measure
// writes nothing, which shows that a plug-in with default handlers does not interrupt the
// broadcast.
struct Registered {
    Journal journal;
    PluginRegistry registry;
    std::shared_ptr<Recorder> overlay = std::make_shared<Recorder>("overlay", journal);
    std::shared_ptr<Recorder> measure = std::make_shared<Recorder>("measure", journal);
    std::shared_ptr<Recorder> video = std::make_shared<Recorder>("video", journal);
    Registered()
    {
        registry.add(overlay);
        registry.add(std::make_shared<Quiet>());
        registry.add(measure);
        registry.add(video);
    }
};

TEST(PluginRegistry, EveryBroadcastCallsThePluginsInRegistrationOrder)
{
    Registered r;
    for (const auto& [operation, broadcast] : everyBroadcast()) {
        SCOPED_TRACE(operation);
        // A fresh journal for each operation, so that entries 0 to 2 are those of overlay, measure
        // and video for this broadcast.
        r.journal = {};
        broadcast(r.registry);
        // Stops the test on a mismatch, because the address comparison below indexes three
        // entries.
        ASSERT_EQ(r.journal.calls, (std::vector<std::string>{"overlay:" + operation, "measure:" + operation,
                                                             "video:" + operation}));
        // Arguments by reference reach every plug-in as the same object. (Those by value, the
        // device of onRender and the mouse state, are checked inside the plug-ins: each changes
        // its copy and the next one still sees the original.)
        const auto& a = r.journal.addresses;
        // Copies may have different addresses, so those operations are left out. For operations
        // without arguments the three entries are null and compare equal.
        if (operation != "onRender" && !operation.starts_with("onMouse")) {
            EXPECT_EQ(a[0], a[1]);
            EXPECT_EQ(a[1], a[2]);
        }
    }
    EXPECT_EQ(r.measure->lastRenderView, nullptr);
    EXPECT_EQ(r.measure->lastRenderGraphics, &someGraphics());
}

TEST(PluginRegistry, PluginAddedDuringABroadcastIsFirstCalledByTheNextOne)
{
    Registered r;
    auto late = std::make_shared<Recorder>("late", r.journal);
    bool added = false;
    // Runs at both broadcasts below, as overlay is called in each. The flag keeps the second one
    // from adding the same plug-in again, which is why exactly four calls are expected there: the
    // three original ones and late.
    r.overlay->hook = [&] {
        if (!added)
            r.registry.add(late);
        added = true;
    };
    r.registry.onDeviceOpened(camera);
    EXPECT_EQ(r.journal.calls,
              (std::vector<std::string>{"overlay:onDeviceOpened", "measure:onDeviceOpened", "video:onDeviceOpened"}));
    r.journal = {};
    r.registry.onDeviceSelected(camera);
    EXPECT_EQ(r.journal.calls.back(), "late:onDeviceSelected");
    EXPECT_EQ(r.journal.calls.size(), 4u);
}

TEST(PluginRegistry, ShutdownEndsThePluginsOnceAndEmptiesTheList)
{
    Registered r;
    std::weak_ptr<Recorder> measure = r.measure;
    // Gives up the fixture's references, so that emptying the registry's list is what destroys the
    // recorders.
    r.overlay.reset();
    r.measure.reset();
    r.video.reset();

    r.registry.shutdown();
    EXPECT_EQ(r.journal.calls,
              (std::vector<std::string>{"overlay:shutdown", "measure:shutdown", "video:shutdown"}));
    EXPECT_TRUE(measure.expired()); // the list held the last reference

    r.journal = {};
    // With the list already empty, neither a second shutdown nor a later event may reach a
    // plug-in.
    r.registry.shutdown();
    r.registry.onDeviceClosed(camera);
    EXPECT_TRUE(r.journal.calls.empty());
}

TEST(PluginRegistry, PluginOutlivesItsCallWhenTheListIsEmptiedMeanwhile)
{
    Registered r;
    std::weak_ptr<Recorder> overlay = r.overlay;
    bool alive_after_shutdown = false;
    bool shut = false;
    // Captures the weak pointer by reference; a strong one held in the hook would keep the plug-in
    // alive and make the test meaningless.
    r.overlay->hook = [&] {
        if (shut)
            return;
        // Must be set before the shutdown: that broadcast calls overlay again, whose hook then
        // returns at once instead of shutting down without end.
        shut = true;
        r.registry.shutdown();
        // At this point the list is empty and the fixture's reference is gone, so only a reference
        // held by the running broadcast can keep overlay alive. It ends with the broadcast, hence
        // the expired check afterwards.
        alive_after_shutdown = !overlay.expired();
    };
    r.overlay.reset();
    r.measure.reset();

    r.registry.onDeviceChanging();
    EXPECT_TRUE(alive_after_shutdown);
    EXPECT_TRUE(overlay.expired());
    // The shutdown inside called everyone once; the emptied list ended the outer broadcast.
    EXPECT_EQ(r.journal.calls, (std::vector<std::string>{"overlay:onDeviceChanging", "overlay:shutdown",
                                                         "measure:shutdown", "video:shutdown"}));
}

TEST(PluginRegistry, ExceptionOfAPluginLeavesTheBroadcast)
{
    Registered r;
    // The throw comes after measure was recorded. The journal therefore ends with measure, and
    // video, next in order, is not called.
    r.measure->hook = [] { throw std::runtime_error("plug-in failed"); };
    EXPECT_THROW(r.registry.onDeviceClosed(camera), std::runtime_error);
    EXPECT_EQ(r.journal.calls, (std::vector<std::string>{"overlay:onDeviceClosed", "measure:onDeviceClosed"}));
}

TEST(PluginRegistry, EmptyRegistryDoesNothing)
{
    PluginRegistry registry;
    // Covers shutdown as well, as the last entry of the table.
    for (const auto& [operation, broadcast] : everyBroadcast())
        EXPECT_NO_THROW(broadcast(registry)) << operation;
    EXPECT_NO_THROW(registry.update());
}

TEST(PluginRegistry, UpdateRunsEveryPluginsOwnTimeouts)
{
    Registered r;
    std::vector<std::string> ran;
    // Queued for video first and overlay second, yet expected the other way round: update goes
    // through the plug-ins in registration order. The second update shows that a queued call runs
    // just once.
    r.video->invokeLater([&] { ran.push_back("video"); });
    r.overlay->invokeLater([&] { ran.push_back("overlay"); });
    r.registry.update();
    r.registry.update();
    EXPECT_EQ(ran, (std::vector<std::string>{"overlay", "video"}));
}

// A workspace only records its device.
struct Workspace : app::Plugin::IWorkspace {
    Workspace() : IWorkspace(nullptr) {}
};

// Exposes the workspace map inherited from the plug-in base, using the inherited mutex for each
// access.
class WithWorkspaces : public Quiet {
public:
    void open(const DeviceID& id)
    {
        auto ws = std::make_shared<Workspace>();
        ws->setDevice(id);
        // The workspace is built before the lock is taken, so the mutex covers only the change to
        // the map.
        std::lock_guard lock(mutex);
        workspaces[id] = ws;
    }
    // Reads the names from the workspaces rather than from the map keys, and returns them in key
    // order. That is why camera is listed before the M1280, although it was opened second.
    std::vector<std::wstring> devices()
    {
        std::lock_guard lock(mutex);
        std::vector<std::wstring> out;
        for (const auto& [id, ws] : workspaces)
            out.push_back(ws->device.display_name());
        return out;
    }
};

TEST(PluginRegistry, RemoveWorkspaceForgetsOnlyThatDevice)
{
    WithWorkspaces plugin;
    plugin.open(DeviceID{L"SimCam M1280", L"7"});
    plugin.open(camera);
    plugin.removeWorkspace(DeviceID{L"SimGrabber A2", L"0"}); // not there: nothing happens
    EXPECT_EQ(plugin.devices(), (std::vector<std::wstring>{L"SimCam C2592 (1a2b)", L"SimCam M1280 (7)"}));
    plugin.removeWorkspace(camera);
    EXPECT_EQ(plugin.devices(), (std::vector<std::wstring>{L"SimCam M1280 (7)"}));
}

TEST(PluginBroadcast, ModelReachesThePluginsThroughTheInstalledRegistry)
{
    // Nothing installed: the model's calls do nothing.
    app::install_plugin_broadcast(nullptr);
    // The result is used without a null check, so the accessor has to return a callable object
    // even when nothing is installed.
    EXPECT_NO_THROW(app::plugin_broadcast()->onDeviceClosed(camera));

    auto registered = std::make_shared<Registered>();
    // The pointer addresses the registry member but shares ownership of the whole fixture. Whoever
    // holds the broadcast thereby also keeps the journal and the recorders alive.
    app::install_plugin_broadcast(std::shared_ptr<app::IPluginBroadcast>(registered, &registered->registry));
    auto broadcast = app::plugin_broadcast();
    broadcast->onRender(camera, someGraphics());
    broadcast->onDeviceClosed(camera);
    EXPECT_EQ(registered->journal.calls,
              (std::vector<std::string>{"overlay:onRender", "measure:onRender", "video:onRender",
                                        "overlay:onDeviceClosed", "measure:onDeviceClosed", "video:onDeviceClosed"}));
    EXPECT_EQ(registered->video->lastRenderView, nullptr); // off screen

    // The caller's copy stays usable after the broadcast was removed.
    app::install_plugin_broadcast(nullptr);
    std::weak_ptr<Registered> weak = registered;
    // Leaves the local broadcast pointer as the last owner. The fixture must survive one more call
    // through it and be destroyed when it is reset.
    registered.reset();
    EXPECT_FALSE(weak.expired());
    broadcast->onDeviceClosed(camera);
    broadcast.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_NO_THROW(app::plugin_broadcast()->onDeviceClosed(camera));
}

// Counts frames per device; its own lock guards the counts, as every plug-in guards its state.
class FrameCounter : public Quiet {
public:
    // Called from both capture threads at once, hence the lock. It sums the widths, which equals
    // the number of frames because the test sends images of width 1. Counts are kept by device
    // name alone.
    void onImage(const DeviceID& device, const cvn_imagesource::image_descriptor& image) override
    {
        std::lock_guard lock(mutex);
        frames[device.name] += image.width;
    }
    // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
    std::map<std::wstring, int> counts()
    {
        std::lock_guard lock(mutex);
        return frames;
    }

private:
    std::map<std::wstring, int> frames;
};

TEST(PluginRegistry, OnImageFromTwoCaptureThreads)
{
    PluginRegistry registry;
    auto first = std::make_shared<FrameCounter>();
    auto second = std::make_shared<FrameCounter>();
    registry.add(first);
    registry.add(second);

    constexpr int frames = 2000;
    // Takes the device by value and builds its own image, so the threads share only the registry
    // and the plug-ins. The registry is captured by reference and stays valid because both threads
    // are joined before it goes out of scope.
    auto capture = [&](DeviceID device) {
        cvn_imagesource::image_descriptor image;
        image.width = 1;
        for (int i = 0; i < frames; ++i)
            registry.onImage(device, image);
    };
    std::thread a(capture, DeviceID{L"SimCam C2592", L"1"});
    std::thread b(capture, DeviceID{L"SimCam M1280", L"2"});
    // The GUI thread's broadcasts go on meanwhile.
    for (int i = 0; i < 200; ++i)
        registry.onDeviceSelected(camera);
    // Joining first makes the counts final. Each plug-in must then hold 2000 for each of the two
    // devices; a lost update or a skipped plug-in would give less.
    a.join();
    b.join();

    const std::map<std::wstring, int> expected{{L"SimCam C2592", frames}, {L"SimCam M1280", frames}};
    EXPECT_EQ(first->counts(), expected);
    EXPECT_EQ(second->counts(), expected);
}

} // namespace
