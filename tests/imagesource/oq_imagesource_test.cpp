// The camera source on the simulated cameras: the device list, opening, live control and its
// texts, device loss, and the descriptors of delivered frames.

#include "imagesource/oq_imagesource.h"

#include "helper/utf8.h"
#include "support/fixtures.h"
#include "vcaplib/grabber.h"
#include "vcaplib/test_api.h"

#include "camera_source_fixture.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using cvn_imagesource::DeviceID;
using cvn_imagesource::image_descriptor;
namespace TestApi = VcapLib::TestApi;
namespace pattern = VcapLib::pattern;

namespace {

using namespace camera_tests;

// The empty subclass gives these tests their own suite name, since TEST_F takes the suite's name
// from the fixture class.
class CameraSource : public camera_tests::CameraSourceTest {};

using testsupport::Event;

// Asks for the device list afresh on each call, so polling it can see a change.
std::vector<std::wstring> display_names()
{
    std::vector<std::wstring> names;
    for (const auto& d : oq_imagesource::get_available_devices())
        names.push_back(d.display_name());
    return names;
}

// The list is rebuilt on the library's notification thread; wait until it shows the change.
bool wait_for_list(const std::function<bool(const std::vector<std::wstring>&)>& ready)
{
    // Gives up after 200 polls of 10 ms, about two seconds, and returns false so that the caller's
    // assertion fails instead of the test hanging.
    for (int i = 0; i < 200; ++i) {
        if (ready(display_names()))
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

bool has(const std::vector<std::wstring>& names, const std::wstring& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Returns the text of a std::runtime_error, or an empty string when nothing was thrown. Other
// exception types pass through and fail the test.
std::string error_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

TEST_F(CameraSource, DeviceListLeavesOutServiceDevicesWhichStillOpenByDisplayName)
{
    // The service camera is plugged first and the wait is for the second one. Once that shows, the
    // list has been rebuilt with both plugged, so the missing QZ7 name means it was left out and
    // not merely late.
    TestApi::plug(VcapLib::sim::qz7_camera());
    TestApi::plug(VcapLib::sim::negative_serial_camera());
    ASSERT_TRUE(wait_for_list([](const auto& names) { return has(names, L"SimCam S640 (fffffffffffffffe)"); }));
    const auto names = display_names();
    ASSERT_GE(names.size(), 4u);
    // Only the last four names are compared, which leaves room for other devices earlier in the
    // list. The size check before keeps end() - 4 inside the vector.
    const std::vector<std::wstring> tail(names.end() - 4, names.end());
    EXPECT_EQ(tail, (std::vector<std::wstring>{colour_display, L"SimCam M1280 (0)", L"SimGrabber A2 (2f00)",
                                               L"SimCam S640 (fffffffffffffffe)"}));
    for (const auto& n : names)
        EXPECT_EQ(n.find(L"QZ7"), std::wstring::npos);

    auto source = oq_imagesource::create();
    source->open(L"SimCam QZ7 Service (7e57)");
    EXPECT_TRUE(source->is_valid());
    EXPECT_EQ(source->device_name(), L"SimCam QZ7 Service");
    EXPECT_EQ(source->serial_number(), "7e57");
}

TEST_F(CameraSource, OpensByFriendlyOrDisplayName)
{
    TestApi::plug(VcapLib::sim::negative_serial_camera());
    struct Case {
        std::wstring name;
        std::wstring device_name;
        std::string serial;
    };
    // A friendly name is reported back as it is, while a display name is reported without its
    // serial number in brackets. The serial is lower-case hexadecimal of an unsigned 64-bit value,
    // so -2 appears as fffffffffffffffe.
    const Case cases[] = {
        {colour, colour, "1a2b3c4d"},
        {colour_display, L"SimCam C2592", "1a2b3c4d"},
        {L"Dodadar Sim Mono", L"Dodadar Sim Mono", "0"},
        {L"SimCam M1280 (0)", L"SimCam M1280", "0"}, // an unreadable serial number
        {L"SimCam S640 (fffffffffffffffe)", L"SimCam S640", "fffffffffffffffe"},
    };
    auto source = oq_imagesource::create();
    for (const auto& c : cases) {
        SCOPED_TRACE(helper::wide_to_utf8(c.name));
        source->open(c.name);
        EXPECT_TRUE(source->is_open());
        EXPECT_TRUE(source->is_valid());
        EXPECT_EQ(source->device_name(), c.device_name);
        EXPECT_EQ(source->serial_number(), c.serial);
    }
    // The source is reused: each open closed the device before.
    EXPECT_TRUE(source->is_valid());
}

TEST_F(CameraSource, UnknownNamesAndFailingOpens)
{
    auto source = oq_imagesource::create();
    // Near misses: the display name without its serial, the serial in upper case, a device path
    // and no name at all. Matching is exact, so none of them finds the camera.
    for (const std::wstring name : {L"SimCam C2592", L"SimCam C2592 (1A2B3C4D)", L"/dev/video0", L""}) {
        SCOPED_TRACE(helper::wide_to_utf8(name));
        // Opened again in each round, so that every failing open has a device to close and a last
        // matched name to keep.
        source->open(colour);
        ASSERT_TRUE(source->is_open());
        EXPECT_EQ(error_of([&] { source->open(name); }), "Device does not exist.");
        EXPECT_FALSE(source->is_open()) << "the previous device is closed";
        EXPECT_EQ(source->device_name(), colour) << "the name of the last match stays";
    }

    // Here the name matches but the camera fails to open. Unlike an unknown name this does not
    // throw: the device name changes to the new match, and the caller learns of the failure only
    // from is_open() or is_valid().
    ASSERT_TRUE(TestApi::set_fault(colour, TestApi::Fault::open));
    source->open(L"Dodadar Sim Mono");
    EXPECT_NO_THROW(source->open(colour_display));
    EXPECT_EQ(source->device_name(), L"SimCam C2592");
    EXPECT_FALSE(source->is_open());
    EXPECT_FALSE(source->is_valid());
    EXPECT_EQ(source->serial_number(), "0") << "no device item";
}

TEST_F(CameraSource, StartAndStopWriteTheirLinesAndReportFailures)
{
    struct Case {
        const char* name;
        std::function<void(oq_imagesource&)> setup;
        bool start; // otherwise stop
        const char* error;
        bool live_after;
    };
    // The name is captured by value because the returned callable outlives the argument it was
    // made from.
    const auto open = [](const std::wstring& name) { return [name](oq_imagesource& s) { s.open(name); }; };
    const auto open_with = [](TestApi::Fault fault) {
        return [fault](oq_imagesource& s) {
            // ASSERT_TRUE returns from this lambda only, so a failed assertion here skips the open
            // but not the rest of the case.
            ASSERT_TRUE(TestApi::set_fault(colour, fault));
            s.open(colour);
        };
    };
    const Case cases[] = {
        {"start closed", [](oq_imagesource&) {}, true, "no device open.", false},
        {"stop closed", [](oq_imagesource&) {}, false, "no device open.", false},
        {"start", open(colour), true, "", true},
        {"start live", [](oq_imagesource& s) { s.open(colour); s.start(); }, true, "", true},
        {"stop open", open(colour), false, "", false},
        {"stop live", [](oq_imagesource& s) { s.open(colour); s.start(); }, false, "", false},
        {"prepare fails", open_with(TestApi::Fault::prepare), true, "failed to prepare graph.", false},
        {"start fails", open_with(TestApi::Fault::start), true, "Failed to start live.", false},
        {"format not accepted",
         [](oq_imagesource& s) {
             TestApi::plug(VcapLib::sim::unaccepted_format_camera());
             s.open(L"Dodadar Sim UYVY");
         },
         true, "failed to prepare graph.", false},
        {"start lost",
         [](oq_imagesource& s) {
             s.open(colour);
             ASSERT_TRUE(TestApi::lose(colour));
         },
         true, "device not valid.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the faults, lost devices and extra cameras that earlier cases left behind, so the
        // order of the table does not matter.
        TestApi::reset();
        auto source = oq_imagesource::create();
        c.setup(*source);
        // Capturing starts after the setup, because a setup may call start() itself and its line
        // would otherwise be counted. The line is expected even from a call that throws, so it has
        // to be written before the checks that fail.
        testsupport::CaptureFd out(1);
        const std::string error = error_of([&] { c.start ? source->start() : source->stop(); });
        const std::string text = out.finish();
        EXPECT_EQ(text, c.start ? "oq_imagesource::start()\n" : "oq_imagesource::stop()\n");
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(source->is_live(), c.live_after);
        // A source still live is stopped before it goes out of scope, with its line captured to
        // keep it out of the test output.
        if (source->is_live()) {
            testsupport::CaptureFd quiet(1);
            source->stop();
        }
    }
}

TEST_F(CameraSource, AFailedStartCanBeRepeatedOnceTheFaultIsGone)
{
    auto source = oq_imagesource::create();
    std::atomic<int> frames{0};
    source->image_ready = [&](const image_descriptor&) { ++frames; };
    source->open(colour);
    // In step mode frames come only from step_frames, which makes exact counts possible.
    ASSERT_TRUE(TestApi::set_frame_step(colour));
    testsupport::CaptureFd quiet(1);
    ASSERT_TRUE(TestApi::set_fault(colour, TestApi::Fault::start));
    EXPECT_THROW(source->start(), std::runtime_error);
    // The third argument false takes the fault away; without it the call sets the fault.
    ASSERT_TRUE(TestApi::set_fault(colour, TestApi::Fault::start, false));
    source->start();
    ASSERT_TRUE(TestApi::step_frames(colour, 2));
    // Two steps must give exactly two calls: fewer would mean the repeated start is not
    // delivering, more that the failed one left something connected.
    EXPECT_EQ(frames, 2);
    source->stop();
}

TEST_F(CameraSource, CloseIsRefusedWhileLive)
{
    auto source = oq_imagesource::create();
    EXPECT_NO_THROW(source->close()) << "nothing open";
    source->open(colour);
    testsupport::CaptureFd quiet(1);
    source->start();
    // The refusal must change nothing: the source stays open and live, and the same close succeeds
    // after stop().
    EXPECT_THROW(source->close(), std::runtime_error);
    EXPECT_TRUE(source->is_live());
    EXPECT_TRUE(source->is_open());
    source->stop();
    source->close();
    EXPECT_FALSE(source->is_open());
    EXPECT_FALSE(source->is_valid());
}

TEST_F(CameraSource, PauseTwiceThenResumeOnceKeepsLiveRunning)
{
    auto source = oq_imagesource::create();
    std::atomic<int> frames{0};
    source->image_ready = [&](const image_descriptor&) { ++frames; };
    source->open(colour);
    ASSERT_TRUE(TestApi::set_frame_step(colour));
    testsupport::CaptureFd quiet(1);
    source->start();
    EXPECT_FALSE(source->is_paused());
    // Pausing is a state and not a count, so one resume ends any number of pauses.
    source->pause();
    source->pause();
    EXPECT_TRUE(source->is_paused());
    // Frames stepped during the pause are dropped, not queued. After the resume three more steps
    // give a count of 3, where a queue would give 5.
    ASSERT_TRUE(TestApi::step_frames(colour, 2));
    EXPECT_EQ(frames, 0);
    source->resume();
    EXPECT_FALSE(source->is_paused());
    EXPECT_TRUE(source->is_live());
    ASSERT_TRUE(TestApi::step_frames(colour, 3));
    EXPECT_EQ(frames, 3);
    // Resuming a source that is not paused has no effect.
    source->resume();
    EXPECT_FALSE(source->is_paused());
    source->stop();
}

TEST_F(CameraSource, ALostDeviceIsReportedOnceAndCanBeClosed)
{
    auto source = oq_imagesource::create();
    std::mutex m;
    std::condition_variable cv;
    std::vector<cvn_imagesource::imagesource_base*> reports;
    // Starts as true, so the later check for false can pass only if the callback ran and found the
    // source no longer live.
    std::atomic<bool> live_when_reported{true};
    // Called on a library thread, so the reports are guarded by the mutex. The live state is read
    // inside the callback because the order matters: the source must have left live before it
    // tells its owner.
    source->device_lost = [&](cvn_imagesource::imagesource_base* s) {
        live_when_reported = static_cast<oq_imagesource*>(s)->is_live();
        std::lock_guard lock(m);
        reports.push_back(s);
        cv.notify_all();
    };
    std::atomic<int> frames{0};
    source->image_ready = [&](const image_descriptor&) { ++frames; };
    source->open(colour);
    testsupport::CaptureFd quiet(1);
    source->start(); // paced, so frames are flowing when the camera goes
    // Waits up to 1000 * 5 ms, about five seconds, for the first frame, so that the loss strikes a
    // running stream.
    for (int i = 0; i < 1000 && frames == 0; ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_GT(frames, 0);

    ASSERT_TRUE(TestApi::lose(colour));
    {
        std::unique_lock lock(m);
        // The predicate covers a report that arrives before the wait begins, which a bare wait
        // would miss.
        ASSERT_TRUE(cv.wait_for(lock, 60s, [&] { return !reports.empty(); }));
    }
    EXPECT_FALSE(live_when_reported);
    // Taken once the loss is reported; the same count at the end shows that no frame came
    // afterwards.
    const int after_loss = frames;
    // A second loss of the same handle and removing the camera report nothing more.
    EXPECT_TRUE(TestApi::lose(colour)) << "the lost handle is still open";
    ASSERT_TRUE(TestApi::unplug(colour));
    // Waiting for the list to drop the camera gives a wrong second report time to arrive before
    // the reports are counted.
    ASSERT_TRUE(wait_for_list([](const auto& names) { return !has(names, colour_display); }));
    {
        std::lock_guard lock(m);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0], source.get());
    }
    EXPECT_EQ(frames, after_loss);
    EXPECT_FALSE(source->is_live());
    EXPECT_FALSE(source->is_valid());
    // A lost device is no longer valid but still counts as open until close() is called, which
    // must work without a stop() first.
    EXPECT_TRUE(source->is_open());
    EXPECT_NO_THROW(source->close());
    EXPECT_FALSE(source->is_open());
}

// Tells when the library's notification thread has come to a list change.
class ListChanges : public VcapLib::GrabberListener {
public:
    // Registering in the constructor body means that grabber and arrived both exist before the
    // first call can come. The destructor unregisters before these members are destroyed.
    ListChanges() { grabber.addListener(this, eDEVICELISTCHANGED); }
    ~ListChanges() override { grabber.removeListener(this); }
    void deviceListChanged(VcapLib::Grabber&) override { arrived.set(); }
    VcapLib::Grabber grabber;
    Event arrived;
};

TEST_F(CameraSource, SourcesWithoutCallbacksDeliverAndLoseQuietly)
{
    auto source = oq_imagesource::create();
    source->open(colour);
    ASSERT_TRUE(TestApi::set_frame_step(colour));
    testsupport::CaptureFd quiet(1);
    source->start();
    ASSERT_TRUE(TestApi::step_frames(colour, 2));
    // Has to listen before the camera is plugged in below, or the change could pass unnoticed and
    // the wait would fail.
    ListChanges changes;
    ASSERT_TRUE(TestApi::lose(colour));
    // The notification thread takes its tasks in order: when a list change posted after the
    // loss arrives, the source has handled the loss (without a device_lost to call).
    TestApi::plug(VcapLib::sim::qz7_camera());
    ASSERT_TRUE(changes.arrived.wait());
    EXPECT_FALSE(source->is_live());
    EXPECT_FALSE(source->is_valid());
    EXPECT_TRUE(source->is_open());
    source->close();
    EXPECT_FALSE(source->is_open());
}

TEST_F(CameraSource, ImageReadyMayDropTheLastOwnerOfTheSource)
{
    auto owner = oq_imagesource::create();
    Event gone;
    // Runs on the delivering thread and destroys the source that is calling it. The source must
    // therefore touch none of its own members after the callable returns, unless something else
    // keeps it alive.
    owner->image_ready = [&owner, &gone](const image_descriptor&) {
        // Locals only: the callable itself goes with the source.
        auto* last = &owner;
        // The captured references are stored in the callable and die with it at the reset, so
        // their targets are copied to the stack first. Using gone directly after the reset would
        // read freed memory.
        auto* done = &gone;
        // An owner that is already empty means an earlier frame has done the work.
        if (!*last)
            return;
        last->reset();
        done->set();
    };
    owner->open(colour);
    testsupport::CaptureFd quiet(1);
    owner->start();
    ASSERT_TRUE(gone.wait());
    quiet.finish();
    auto next = oq_imagesource::create();
    // The event may be set before the camera is free again, so the open is retried for up to about
    // five seconds. A failed open does not throw, which is why is_valid() decides whether to go
    // on.
    for (int i = 0; i < 1000 && !next->is_valid(); ++i) {
        next->open(colour);
        if (!next->is_valid())
            std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(next->is_valid()) << "the camera is given back";
}

// Each accepted subtype, delivered live: the descriptor's type, stride and row order are read
// back from the pattern, whose marker must lie at the picture's top-left.
TEST_F(CameraSource, DescriptorsOfEveryAcceptedSubtypeMatchThePattern)
{
    struct Case {
        VcapLib::sim::CameraModel model;
        // Index of the camera's format that is used by default, so one camera model serves several
        // cases.
        size_t desc;
        cvn_imagesource::image_type type;
        int32_t stride;
        bool bottom_up;
        pattern::Layout layout;
    };
    using namespace cvn_imagesource;
    // Strides follow from the width of 640: 2560 bytes for RGB32, 1920 for RGB24, 5120 for RGB64,
    // 640 for MONO8 and 1280 for MONO16. The RGB formats come bottom-up and the grey ones
    // top-down.
    const Case cases[] = {
        {VcapLib::sim::colour_camera(), 0, RGB32, 640 * 4, true, pattern::Layout::bgra32},
        {VcapLib::sim::colour_camera(), 1, RGB24, 640 * 3, true, pattern::Layout::bgr24},
        {VcapLib::sim::colour_camera(), 2, RGB64, 640 * 8, true, pattern::Layout::bgra64},
        {VcapLib::sim::mono_camera(), 0, MONO8, 640, false, pattern::Layout::grey8},
        {VcapLib::sim::mono_camera(), 1, MONO16, 640 * 2, false, pattern::Layout::grey16},
    };
    int n = 0;
    // Copied, not referenced, because the model gets a new name and default format below.
    for (auto c : cases) {
        // Cameras from earlier rounds stay plugged in, so each needs a name of its own for the
        // open to find the right one.
        const std::wstring name = L"Format camera " + std::to_wstring(++n);
        SCOPED_TRACE(helper::wide_to_utf8(name));
        c.model.friendly_name = name;
        c.model.default_desc = c.desc;
        TestApi::plug(c.model);

        struct Seen {
            image_descriptor d;
            pattern::Report report;
        };
        std::vector<Seen> seen;
        auto source = oq_imagesource::create();
        // The pattern is read inside the callback because the descriptor only points at the
        // pixels, which are not kept once the frame is given back. A wrong stride or row order
        // would put the marker in the wrong place and show up in the report.
        source->image_ready = [&](const image_descriptor& d) {
            const pattern::View view{d.data, d.width, d.height, d.stride, d.bottom_up, c.layout};
            seen.push_back({d, TestApi::read_pattern(view)});
        };
        source->open(name);
        ASSERT_TRUE(TestApi::set_frame_step(name));
        testsupport::CaptureFd quiet(1);
        source->start();
        ASSERT_TRUE(TestApi::step_frames(name, 2));
        source->stop();
        source->close();
        // The vector has no lock: it is filled during delivery and read only after stop() and
        // close().
        ASSERT_EQ(seen.size(), 2u);
        for (size_t i = 0; i < seen.size(); ++i) {
            const auto& d = seen[i].d;
            EXPECT_EQ(d.type, c.type);
            EXPECT_EQ(d.width, 640);
            EXPECT_EQ(d.height, 480);
            EXPECT_EQ(d.stride, c.stride);
            EXPECT_EQ(d.bottom_up, c.bottom_up);
            EXPECT_TRUE(seen[i].report.ok) << seen[i].report.problem;
            // The counter in the picture runs 0, 1, so a repeated, skipped or swapped frame is
            // noticed even when its layout is right.
            EXPECT_EQ(seen[i].report.counter, i);
        }
    }
}

// The process ends while list changes are still being delivered to the device list on the
// library's thread: the list stops listening before it goes, and the exit neither hangs nor
// crashes.
TEST(CameraSourceExit, ExitsCleanlyWhileListChangesAreDelivered)
{
    // In this style the child process starts the test program anew and runs up to the statement
    // below. A plain fork would carry over only the calling thread, and the library's notification
    // thread would be missing in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child posts 200 list changes without waiting for any, so that exit() is likely to meet
    // some still under way. A crash would end it with a signal or another code instead of 0.
    EXPECT_EXIT(
        {
            oq_imagesource::init_library();
            for (int i = 0; i < 200; ++i)
                TestApi::plug(VcapLib::sim::qz7_camera());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
