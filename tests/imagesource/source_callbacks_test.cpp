// The camera source's callbacks while their owner takes them back: a call under way on one of
// the library's threads (a lost camera, a frame, a property written elsewhere) ends before the
// clearing returns, and none follows it.

#include "imagesource/oq_imagesource.h"
#include "imagesource/property_model.h"

#include "support/fixtures.h"
#include "vcaplib/test_api.h"

#include "camera_source_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>

using namespace std::chrono_literals;
using namespace cvn_imagesource;
namespace TestApi = VcapLib::TestApi;

namespace {

using namespace camera_tests;
using testsupport::Event;

// A handler that holds its first call until the test lets it go, and counts its calls.
struct HeldCall {
    void run()
    {
        if (++calls > 1)
            return;
        entered.set();
        gate.wait();
        returned = true;
    }

    Event entered;
    Event gate;
    std::atomic<bool> returned{false};
    std::atomic<int> calls{0};
};

// How a camera source is made to call one of its callbacks on a thread other than the test's.
struct CallbackCase {
    const char* name;
    // Opens the source for the call and installs the handler.
    std::function<void(oq_imagesource&, HeldCall&)> prepare;
    // Brings about one call; runs on a thread of the test's own and may wait for the call.
    std::function<void(oq_imagesource&)> provoke;
    void (*clear)(oq_imagesource&);
};

void PrintTo(const CallbackCase& c, std::ostream* out) { *out << c.name; }

std::shared_ptr<property_range> brightness(oq_imagesource& source)
{
    return find_property<property_range>(source.property_items, 23, 2, range_kind);
}

// Opens the camera with its properties read.
void open_with_properties(oq_imagesource& source)
{
    source.open(colour);
    source.refresh_properties();
    ASSERT_TRUE(brightness(source));
}

// Writes a value other than the one there, which calls both property callbacks.
void write_brightness(oq_imagesource& source)
{
    const auto range = brightness(source);
    range->set_value(range->get_value() == 10 ? 20 : 10);
}

const CallbackCase callback_cases[] = {
    {"device_lost",
     [](oq_imagesource& source, HeldCall& held) {
         source.device_lost = [&held](imagesource_base*) { held.run(); };
         source.open(colour);
         source.start();
     },
     [](oq_imagesource&) {
         // The second loss of the same handle reports nothing: "none follows" needs no more.
         TestApi::lose(colour);
     },
     [](oq_imagesource& source) { source.device_lost = nullptr; }},
    {"image_ready",
     [](oq_imagesource& source, HeldCall& held) {
         source.image_ready = [&held](const image_descriptor&) { held.run(); };
         source.open(colour);
         ASSERT_TRUE(TestApi::set_frame_step(colour));
         source.start();
     },
     [](oq_imagesource&) { TestApi::step_frames(colour, 1); },
     [](oq_imagesource& source) { source.image_ready = nullptr; }},
    {"property_changed",
     [](oq_imagesource& source, HeldCall& held) {
         source.property_changed = [&held](property_interface&) { held.run(); };
         open_with_properties(source);
     },
     write_brightness, [](oq_imagesource& source) { source.property_changed = nullptr; }},
    {"property_changing",
     [](oq_imagesource& source, HeldCall& held) {
         source.property_changing = [&held](property_interface&) { held.run(); };
         open_with_properties(source);
     },
     write_brightness, [](oq_imagesource& source) { source.property_changing = nullptr; }},
};

class CameraSourceCallbacks : public CameraSourceTest, public ::testing::WithParamInterface<CallbackCase> {};
class SourceCallbacks : public CameraSourceTest {};

TEST_P(CameraSourceCallbacks, ClearingWaitsForACallUnderWayAndNoneFollows)
{
    const CallbackCase& c = GetParam();
    testsupport::CaptureFd quiet(1); // the source says on standard output what it is asked
    HeldCall held;
    auto source = oq_imagesource::create();
    c.prepare(*source, held);
    if (HasFatalFailure())
        return;

    std::thread caller([&] { c.provoke(*source); });
    if (!held.entered.wait()) {
        caller.join();
        FAIL() << "the source did not call";
    }

    Event cleared;
    std::atomic<bool> returned_before_clearing_did{false};
    std::thread clearing([&] {
        c.clear(*source);
        returned_before_clearing_did = held.returned.load();
        cleared.set();
    });
    // A clearing that does not wait comes back at once, with the call still held.
    EXPECT_FALSE(cleared.wait(300ms)) << "the clearing came back while the call was under way";
    held.gate.set();
    clearing.join();
    caller.join();
    EXPECT_TRUE(returned_before_clearing_did);

    std::thread again([&] { c.provoke(*source); });
    again.join();
    EXPECT_EQ(held.calls, 1) << "a call came after the clearing";
    if (source->is_live())
        source->stop();
}

INSTANTIATE_TEST_SUITE_P(EachCallback, CameraSourceCallbacks, ::testing::ValuesIn(callback_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A property handler that writes another property reaches its own callback again on the same
// thread, as the trigger handler's restart does through the source: both calls run.
TEST_F(SourceCallbacks, APropertyHandlerMayWriteAnotherProperty)
{
    auto source = oq_imagesource::create();
    source->open(colour);
    source->refresh_properties();
    const auto first = brightness(*source);
    const auto second = find_property<property_range>(source->property_items, 25, 2, range_kind);
    ASSERT_TRUE(first && second);
    int calls = 0;
    source->property_changed = [&](property_interface& changed) {
        ++calls;
        if (&changed == first.get())
            second->set_value(second->get_value() + 1);
    };
    std::thread writer([&] { first->set_value(first->get_value() + 1); });
    writer.join();
    EXPECT_EQ(calls, 2);
    source->property_changed = nullptr;
}

} // namespace
