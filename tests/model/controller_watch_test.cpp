// The device controller's property lookups, reset, trigger reaction, no-frame watchdog and
// colour pick, on the scripted source and its stand-in properties.

#include "model/video_device_controller.h"

#include "model/pixel_pick.h"

#include "model_test_kit.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace {

using namespace model_test;
using namespace cvn_imagesource;
using Rgba = std::array<uint8_t, 4>;

// The controller runs on a hand-moved clock, so the watchdog tests need no real waiting and can
// check limits to the millisecond.
class Properties : public ModelTest {
protected:
    Properties()
    {
        fake->formats = {rgb32(64, 8)};
        fake->rates = {30.0f};
        // Set before any start, so that the watchdog is armed with the time of this clock.
        controller.set_clock(clock.function());
    }

    // A failed ASSERT here leaves only this helper, not the test that called it.
    void go_live()
    {
        ASSERT_TRUE(controller.open(L"Cam"));
        controller.start();
        ASSERT_TRUE(controller.is_live());
    }

    // Declared before the controller and so destroyed after it, since the controller keeps a
    // function obtained from the clock.
    ManualClock clock;
    FakeSource::Ptr fake = std::make_shared<FakeSource>();
    app::VideoDeviceController controller{fake, true};
};

// Ids may repeat in the property list. A lookup must match the ids and also the kind of interface,
// and go on when the kind is wrong.
TEST_F(Properties, LookupsWalkOnPastAnItemOrElementWithoutTheInterface)
{
    // Item 47 first without the switch, then element 2 without it, then the switch.
    add_property(*fake, 47, "TriggerMode", 91, "TriggerMode",
                 std::make_shared<FakeList>(*fake, std::vector<std::string>{"Off", "On"}, "Off", "Off"));
    add_property(*fake, 27, "Exposure", 2, "Value", std::make_shared<FakeAbs>(*fake, 0.5f, 0.1f));
    // Same ids as the switch added next but another kind: a lookup that stopped at the first match
    // of ids would miss the switch.
    add_property(*fake, 47, "TriggerMode", 2, "Value", std::make_shared<FakeRange>(*fake, 0, 0));
    auto sw = add_property(*fake, 47, "TriggerMode", 2, "Value", std::make_shared<FakeSwitch>(*fake, true, false));

    EXPECT_EQ(controller.find_property_interface(47, 2, switch_kind), sw);
    EXPECT_EQ(controller.find_switch_interface(47, 2), sw);
    EXPECT_TRUE(controller.find_list_interface(47, 91));
    // Ids that exist without the wanted kind and an item that does not exist both give an empty
    // result, not an error.
    EXPECT_FALSE(controller.find_abs_interface(47, 2));
    EXPECT_FALSE(controller.find_property_interface(12, 2, abs_kind));
    // The switch decides before the list.
    EXPECT_TRUE(controller.is_trigger_enabled());
    EXPECT_FLOAT_EQ(controller.get_exposure(), 0.5f);
    // The list was there: the source was not asked to refresh.
    EXPECT_EQ(fake->count_calls("refresh_properties"), 0u);
}

// Missing properties read as "not triggered" and as zero exposure, so callers need not ask first
// whether the camera has them.
TEST_F(Properties, TriggerAndExposureOfCamerasWithoutThem)
{
    EXPECT_FALSE(controller.is_trigger_enabled());
    EXPECT_EQ(controller.get_exposure(), 0.0f);
    EXPECT_GE(fake->count_calls("refresh_properties"), 1u); // an empty list is asked for again

    auto list = add_property(*fake, 47, "TriggerMode", 91, "TriggerMode",
                             std::make_shared<FakeList>(*fake, std::vector<std::string>{"Off", "On"}, "Off", "Off"));
    // With no switch present the list decides, and its text "On" means enabled.
    EXPECT_FALSE(controller.is_trigger_enabled());
    list->set_value("On");
    EXPECT_TRUE(controller.is_trigger_enabled());
}

// The fakes take the current value first and the default second, so Brightness should go from 200
// to 128.
TEST_F(Properties, ResetPutsEveryValueBackAndLogsTheOneThatFails)
{
    auto range = add_property(*fake, 1, "Brightness", 2, "Value", std::make_shared<FakeRange>(*fake, 200, 128));
    auto gain = add_property(*fake, 4, "Gain", 2, "Value", std::make_shared<FakeRange>(*fake, 50, 0));
    // The failing property stands near the front, so the ones after it show that the reset carries
    // on.
    gain->fail = true;
    auto exposure = add_property(*fake, 27, "Exposure", 2, "Value", std::make_shared<FakeAbs>(*fake, 0.5f, 0.01f));
    auto automatic = add_property(*fake, 27, "Exposure", 0, "Auto", std::make_shared<FakeSwitch>(*fake, true, false));
    auto strobe = add_property(*fake, 33, "Strobe", 42, "StrobeMode",
                               std::make_shared<FakeList>(*fake, std::vector<std::string>{"Off", "On"}, "On", "Off"));
    auto push = add_property(*fake, 30, "WhiteBalance", 1, "OnePush", std::make_shared<FakePush>());

    controller.reset_properties();
    EXPECT_EQ(range->get_value(), 128);
    EXPECT_EQ(gain->get_value(), 50);
    EXPECT_FLOAT_EQ(exposure->get_value(), 0.01f);
    EXPECT_FALSE(automatic->get_value());
    EXPECT_EQ(strobe->get_value(), "Off");
    // A push button has no value to restore, and pushing it would start an action on the camera.
    EXPECT_EQ(push->pushes, 0);
    // The whole log is compared, so the properties that were reset must add no line of their own.
    EXPECT_EQ(log_.texts(), std::vector<std::string>{"Failed to reset 'Gain::Value': write failed"});
}

// The controller reacts to a write made directly on the property, not only to calls of its own
// methods.
TEST_F(Properties, SwitchingTheTriggerOffStartsLiveAndOnDisarmsTheWatchdog)
{
    auto trigger = add_property(*fake, 47, "TriggerMode", 2, "Value", std::make_shared<FakeSwitch>(*fake, false, false));
    auto other = add_property(*fake, 1, "Brightness", 2, "Value", std::make_shared<FakeRange>(*fake, 0, 0));
    ASSERT_TRUE(controller.open(L"Cam"));
    ASSERT_FALSE(controller.is_live());

    other->set_value(5); // not the trigger: ignored
    EXPECT_FALSE(controller.is_live());

    trigger->set_value(true); // on: live unchanged
    EXPECT_FALSE(controller.is_live());
    trigger->set_value(false); // off: a stopped camera starts
    EXPECT_TRUE(controller.is_live());
    // Of all the writes so far only the switch to off started the camera.
    EXPECT_EQ(fake->count_calls("start"), 1u);

    trigger->set_value(true);
    EXPECT_TRUE(controller.is_live());
    // A thousand seconds, far past any limit here; a triggered camera may rightly wait that long
    // for its next frame.
    clock.advance(1'000'000);
    EXPECT_FALSE(controller.check_stalled()); // triggered: never stalled, however long
}

// The reset writes the default "Off" and so sets off the same reaction as a write by the user: the
// stopped camera starts.
TEST_F(Properties, ResettingTheTriggerRunsTheTriggerChange)
{
    auto trigger = add_property(*fake, 47, "TriggerMode", 91, "TriggerMode",
                                std::make_shared<FakeList>(*fake, std::vector<std::string>{"Off", "On"}, "On", "Off"));
    ASSERT_TRUE(controller.open(L"Cam"));
    controller.reset_properties();
    EXPECT_EQ(trigger->get_value(), "Off");
    EXPECT_TRUE(controller.is_live());
}

// --- Watchdog ---

TEST_F(Properties, AStallIsReportedOnceAfterAFullPeriodPlusTheExposure)
{
    // An exposure of 2.5 s adds 2500 ms to the base period of 5000 ms. At 7500 ms there is no
    // stall yet; at 7501 ms there is.
    add_property(*fake, 27, "Exposure", 2, "Value", std::make_shared<FakeAbs>(*fake, 2.5f, 0.01f));
    go_live();
    clock.advance(7500);
    EXPECT_FALSE(controller.check_stalled());
    clock.advance(1);
    EXPECT_TRUE(controller.check_stalled());
    clock.advance(100'000);
    EXPECT_FALSE(controller.check_stalled()); // once per arming

    // The report above used up the arming; only a new start allows another, timed from that start.
    controller.stop();
    controller.start(); // re-arms
    clock.advance(7501);
    EXPECT_TRUE(controller.check_stalled());
}

// A missing exposure counts as 0, so the base period of 5000 ms stands alone and must be exceeded,
// not just reached.
TEST_F(Properties, ACameraWithoutExposureStallsAfterFiveSeconds)
{
    go_live();
    clock.advance(5000);
    EXPECT_FALSE(controller.check_stalled());
    clock.advance(1);
    EXPECT_TRUE(controller.check_stalled());
}

// The exact moment of the report depends on where the last frame falls within a period, so the
// test checks a range.
TEST_F(Properties, AStreamThatStopsIsReportedBetweenOneAndTwoPeriodsAfterItsLastFrame)
{
    go_live();
    OwnedFrame frame(RGB32, 64, 8);
    // Frames every 100 ms for 12 s, the watchdog asked every 100 ms.
    for (int t = 0; t < 12000; t += 100) {
        ASSERT_TRUE(fake->deliver(frame.descriptor));
        clock.advance(100);
        ASSERT_FALSE(controller.check_stalled()) << t;
    }
    int reported_after = -1;
    // The loop runs on after the first report, to catch a second one.
    for (int t = 100; t <= 20000; t += 100) {
        clock.advance(100);
        if (controller.check_stalled()) {
            EXPECT_EQ(reported_after, -1) << "reported twice";
            reported_after = t;
        }
    }
    EXPECT_GT(reported_after, 5000);
    // Two periods of 5000 ms plus one polling step of 100 ms.
    EXPECT_LE(reported_after, 10100);
}

// Each part waits 6000 ms, more than the limit, so silence can only come from the state being
// tested.
TEST_F(Properties, TheWatchdogSleepsWhileSwitchedOffPausedOrStopped)
{
    go_live();
    controller.set_stall_check_enabled(false);
    clock.advance(6000);
    EXPECT_FALSE(controller.check_stalled());
    controller.set_stall_check_enabled(true); // a new period from now
    // 11000 ms have passed since the start but just 5000 since the check was switched on, and only
    // the latter count.
    clock.advance(5000);
    EXPECT_FALSE(controller.check_stalled());
    clock.advance(1);
    EXPECT_TRUE(controller.check_stalled());

    controller.stop();
    controller.start();
    fake->pause(); // as the controller's pause does, without its snap
    clock.advance(6000);
    EXPECT_FALSE(controller.check_stalled());
    fake->resume();
    controller.stop();
    clock.advance(6000);
    EXPECT_FALSE(controller.check_stalled());
}

// --- Colour pick ---

TEST(PickPixel, ReadsThePixelTheUserSees)
{
    // The asked position is in the picture as seen, the stored one is the place in memory. They
    // differ only for clamped and bottom-up cases.
    struct Case {
        const char* what;
        image_type type;
        bool bottom_up;
        int x, y;
        int stored_x, stored_y; // where the bytes are written
        std::vector<uint8_t> bytes;
        Rgba expected;
    };
    // Results are in the order red, green, blue, fourth byte. Samples of 16 bits are stored low
    // byte first and reduced to the high byte, so 0x1234 gives 0x12. The frames are 8x6: (-5,
    // 10000) is clamped to (0, 5), and y 0 of a bottom-up frame is stored row 5.
    const Case cases[] = {
        {"RGB24 stored blue first", RGB24, false, 3, 2, 3, 2, {10, 20, 30}, {30, 20, 10, 0}},
        {"RGB32 with its fourth byte", RGB32, false, 0, 0, 0, 0, {10, 20, 30, 40}, {30, 20, 10, 40}},
        {"RGB64 high bytes", RGB64, false, 1, 1, 1, 1, {1, 10, 2, 20, 3, 30, 4, 40}, {30, 20, 10, 0}},
        {"MONO8 grey", MONO8, false, 5, 3, 5, 3, {77}, {77, 77, 77, 0}},
        {"Bayer 8 raw sample", GBRG8, false, 2, 2, 2, 2, {99}, {99, 99, 99, 0}},
        {"MONO16 0x1234", MONO16, false, 4, 4, 4, 4, {0x34, 0x12}, {0x12, 0x12, 0x12, 0}},
        {"Bayer 16 high byte", BGGR16, false, 0, 1, 0, 1, {0xff, 0x80}, {0x80, 0x80, 0x80, 0}},
        {"clamped to the corner", MONO8, false, -5, 10000, 0, 5, {66}, {66, 66, 66, 0}},
        {"bottom-up RGB32 at y 0 is the last row in memory", RGB32, true, 0, 0, 0, 5, {1, 2, 3, 4}, {3, 2, 1, 4}},
        {"bottom-up RGB24 too", RGB24, true, 1, 0, 1, 5, {1, 2, 3}, {3, 2, 1, 0}},
        {"bottom-up MONO16", MONO16, true, 2, 5, 2, 0, {0, 0x55}, {0x55, 0x55, 0x55, 0}},
    };
    for (const auto& c : cases) {
        OwnedFrame frame(c.type, 8, 6, c.bottom_up);
        std::copy(c.bytes.begin(), c.bytes.end(), frame.at(c.stored_x, c.stored_y));
        EXPECT_EQ(app::pick_pixel(frame.descriptor, c.x, c.y), c.expected) << c.what;
    }
}

TEST(PickPixel, PackedYuvTakesTheLumaOfItsHalfOfTheGroup)
{
    OwnedFrame frame(YUY2, 4, 2);
    const uint8_t group[] = {200, 128, 50, 128}; // Y0 U Y1 V, neutral colour
    // YUY2 packs two pixels into four bytes, so offset 4 is the group of pixels 2 and 3 in the top
    // row.
    std::copy(std::begin(group), std::end(group), frame.pixels.data() + 4);
    // The even pixel takes the first luma, 200, and the odd one the second, 50. Chroma 128 adds no
    // colour, so all three channels equal the luma. The fourth value is 255 here, not 0 as for
    // RGB24 or MONO8.
    EXPECT_EQ(app::pick_pixel(frame.descriptor, 2, 0), (Rgba{200, 200, 200, 255}));
    EXPECT_EQ(app::pick_pixel(frame.descriptor, 3, 0), (Rgba{50, 50, 50, 255}));
}

// An empty descriptor and a type number that the pick does not handle both give four zeros instead
// of an error.
TEST(PickPixel, NothingToReadGivesZeros)
{
    EXPECT_EQ(app::pick_pixel(image_descriptor{}, 0, 0), (Rgba{0, 0, 0, 0}));
    OwnedFrame odd(RGB32, 4, 4);
    odd.descriptor.type = static_cast<image_type>(20);
    EXPECT_EQ(app::pick_pixel(odd.descriptor, 1, 1), (Rgba{0, 0, 0, 0}));
}

// The pick works on the frame in delivery, so it has to be made from inside the callback.
TEST_F(Properties, APickFromTheFrameCallbackReadsTheFrameBeingHandedOn)
{
    Rgba picked{};
    // Registered before the camera goes live, and the result is kept outside the callback to be
    // checked after the delivery.
    HandedOn handed(controller, [&](app::VideoDeviceController& c, const image_descriptor&) { picked = c.get_pixel(1, 0); });
    go_live();
    OwnedFrame frame(RGB24, 4, 2, true);
    const uint8_t bgr[] = {1, 2, 3};
    std::copy(std::begin(bgr), std::end(bgr), frame.at(1, 1)); // the top row of a bottom-up frame
    ASSERT_TRUE(fake->deliver(frame.descriptor));
    // Blue, green, red 1, 2, 3 come back as red, green, blue, and the fourth value is 0 because
    // RGB24 has no fourth byte.
    EXPECT_EQ(picked, (Rgba{3, 2, 1, 0}));
    // Outside a delivery there is no frame to read.
    EXPECT_EQ(controller.get_pixel(1, 0), (Rgba{0, 0, 0, 0}));
}

} // namespace
