// The device state text: settings and property values saved and restored (automatic switches
// before the values they own), text that is no device state and changes nothing, damaged
// fields and stale entries skipped while the rest is applied.

#include "vcaplib_support.h"

#include "support/fixtures.h"
#include "vcaplib/grabber.h"
#include "vcaplib/property_guids.h"
#include "vcaplib/property_objects.h"
#include "vcaplib/test_api.h"
#include "vcaplib/text.h"

#include <gtest/gtest.h>

using namespace vcaptest;
using namespace VcapLib;
namespace item = PropertyItemGuid;
namespace element = PropertyElementGuid;
namespace kind = PropertyInterfaceKind;

namespace {

using DeviceState = SimulatedCameras;

// The helpers below look a property up again on each call, so after openDev they reach the device
// that is open now, not one held from before. Nothing checks the result: the camera must be open
// and must offer the property, since value_of and the tests dereference the pointer at once.
std::shared_ptr<IDevicePropertyRange> gain(const Grabber& g)
{
    return find_property<IDevicePropertyRange>(*g.getAvailableDeviceProperties(), item::Gain, element::Value,
                                               kind::range);
}

// Same item as gain(), told apart by its element and interface kind. The camera opens with this
// switch off, which is why the tests can set a gain right after openDev.
std::shared_ptr<IDevicePropertySwitch> gain_auto(const Grabber& g)
{
    return find_property<IDevicePropertySwitch>(*g.getAvailableDeviceProperties(), item::Gain, element::Auto,
                                                kind::switch_);
}

std::shared_ptr<IDevicePropertyMapStrings> strobe_mode(const Grabber& g)
{
    return find_property<IDevicePropertyMapStrings>(*g.getAvailableDeviceProperties(), item::Strobe,
                                                    element::StrobeMode, kind::map_strings);
}

std::shared_ptr<IDevicePropertyAbsoluteValue> exposure(const Grabber& g)
{
    return find_property<IDevicePropertyAbsoluteValue>(*g.getAvailableDeviceProperties(), item::Exposure,
                                                       element::Value, kind::abs_value);
}

// The status of getValue is ignored. If nothing is written, -1 comes back, which matches no gain
// expected here.
int32_t value_of(const std::shared_ptr<IDevicePropertyRange>& p)
{
    int32_t v = -1;
    p->getValue(v);
    return v;
}

std::wstring value_of(const std::shared_ptr<IDevicePropertyMapStrings>& p)
{
    std::wstring v;
    p->getString(v);
    return v;
}

double value_of(const std::shared_ptr<IDevicePropertyAbsoluteValue>& p)
{
    double v = -1;
    p->getValue(v);
    return v;
}

// Starts from vfalse, so only a value actually read as vtrue gives true.
bool value_of(const std::shared_ptr<IDevicePropertySwitch>& p)
{
    vbool v = vfalse;
    p->getSwitch(v);
    return v == vtrue;
}

TEST_F(DeviceState, RestoresSettingsAndPropertiesWithTheAutomaticSwitchesFirst)
{
    // German writes 0.125 as 0,125, so the second round shows whether saving and loading numbers
    // depends on the locale. A machine without that locale fails the test instead of skipping it.
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        SCOPED_TRACE(locale);
        testsupport::ScopedLocale scoped(locale);
        ASSERT_TRUE(scoped.ok());
        Grabber g;
        ASSERT_TRUE(g.openDev(colour));
        // Each value set here differs from what the camera opens with (RGB32 (640x480), 30 fps,
        // gain 0), so a later match can only come from the loaded text.
        ASSERT_TRUE(g.setVideoFormat("RGB24 (1280x960)"));
        ASSERT_TRUE(g.setFPS(59.94));
        ASSERT_EQ(gain(g)->setValue(200), status::ok);
        ASSERT_EQ(exposure(g)->setValue(0.125), status::ok);
        ASSERT_EQ(strobe_mode(g)->setString(L"Exposure"), status::ok);
        const std::string state = text::narrow(g.saveDeviceState_(true, true, true));
        EXPECT_NE(state.find(to_string(item::Gain)), std::string::npos) << state;

        ASSERT_TRUE(g.openDev(colour)); // back to the camera's defaults
        // Gain is automatic now, so its value can only be restored after its switch.
        ASSERT_EQ(gain_auto(g)->setSwitch(vtrue), status::ok);
        // The text holds the switch as off and the gain as 200. Loading must turn the switch off
        // first and then write 200; the other way round, the write would meet an automatic gain.
        ASSERT_TRUE(g.loadDeviceState(state, true));
        EXPECT_EQ(g.getVideoFormat().toString(), "RGB24 (1280x960)");
        // Compared exactly, without a tolerance: the text must keep enough digits to give back the
        // same double.
        EXPECT_EQ(g.getFPS(), 59.94);
        EXPECT_FALSE(value_of(gain_auto(g)));
        EXPECT_EQ(value_of(gain(g)), 200);
        EXPECT_EQ(value_of(exposure(g)), 0.125);
        EXPECT_EQ(value_of(strobe_mode(g)), L"Exposure");

        // Without the property flag the properties stay as they are.
        ASSERT_TRUE(g.openDev(colour));
        // Reopening put the gain back to 0. The format still comes from the text, but the saved
        // 200 must not be applied.
        ASSERT_TRUE(g.loadDeviceState(state, false));
        EXPECT_EQ(g.getVideoFormat().toString(), "RGB24 (1280x960)");
        EXPECT_EQ(value_of(gain(g)), 0);
    }
}

TEST_F(DeviceState, AValueItsAutomaticSwitchOwnsIsNotKept)
{
    Grabber g;
    ASSERT_TRUE(g.openDev(colour));
    // The order matters: the gain is set while still manual, then handed to the switch, so there
    // is a 200 that saving could wrongly keep.
    ASSERT_EQ(gain(g)->setValue(200), status::ok);
    ASSERT_EQ(gain_auto(g)->setSwitch(vtrue), status::ok);
    const std::string state = text::narrow(g.saveDeviceState_());
    const std::string gain_item = to_string(item::Gain);
    // Each saved entry names its item, so a second occurrence of the id would mean that the value
    // was written beside the switch.
    const size_t first = state.find(gain_item);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(state.find(gain_item, first + 1), std::string::npos) << "only the switch is kept:\n" << state;
    ASSERT_TRUE(g.openDev(colour));
    EXPECT_TRUE(g.loadDeviceState(state));
    EXPECT_TRUE(value_of(gain_auto(g)));
    EXPECT_EQ(value_of(gain(g)), 0);
}

TEST_F(DeviceState, TextThatIsNoDeviceStateChangesNothing)
{
    // Apart from the empty one, each text names RGB24 (640x480), so applying even part of it would
    // show. They cover lines that are not JSON, an unfinished object, an array at the top, and a
    // version that is absent, 2 or a string.
    const std::string texts[] = {
        "",
        "vcaplib-device-state 1\nvideoformat=RGB24 (640x480)\n",
        R"~({"vcaplib-device-state": 1, "videoformat": "RGB24 (640x480)", "fps": 15)~", // cut short
        R"~(["RGB24 (640x480)"])~",
        R"~({"videoformat": "RGB24 (640x480)"})~",
        R"~({"vcaplib-device-state": 2, "videoformat": "RGB24 (640x480)"})~",
        R"~({"vcaplib-device-state": "1", "videoformat": "RGB24 (640x480)"})~",
    };
    // One grabber serves all the texts with no reset between them, since a refused text must leave
    // the opening state untouched.
    Grabber g;
    ASSERT_TRUE(g.openDev(colour));
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(g.loadDeviceState(text, true));
        EXPECT_EQ(g.getVideoFormat().toString(), "RGB32 (640x480)");
        EXPECT_EQ(g.getFPS(), 30.0);
    }
}

// A field or property entry of the wrong shape is skipped and reported; the rest is applied.
TEST_F(DeviceState, DamagedFieldsAreSkippedAndTheRestIsApplied)
{
    // Left open after "value": so that each case can add its own value and closing brace. head
    // completes it with 7 but leaves the properties array open.
    const std::string gain_entry = R"~({"item": ")~" + to_string(item::Gain) + R"~(", "element": ")~" +
                                   to_string(element::Value) + R"~(", "kind": "range", "value": )~";
    const std::string head = R"~({"vcaplib-device-state": 1, "videoformat": "RGB24 (640x480)", "properties": [)~" +
                             gain_entry + "7}";
    // Damage at the top level comes first, then a second gain entry whose value is a string,
    // 3000000000 (above the int32_t maximum of 2147483647) or a fraction. After that come an item
    // that is no id, a missing element, a bare number among the entries, and properties that are
    // no array.
    const std::string damaged[] = {
        head + R"~(], "fps": "fifteen"})~",
        head + R"~(], "videonorm": 3})~",
        head + ", " + gain_entry + R"~("high"}]})~",
        head + ", " + gain_entry + R"~(3000000000}]})~",
        head + ", " + gain_entry + R"~(12.5}]})~",
        head + R"~(, {"item": "gain", "element": ")~" + to_string(element::Value) +
            R"~(", "kind": "range", "value": 1}]})~",
        head + R"~(, {"item": ")~" + to_string(item::Gain) + R"~(", "kind": "range", "value": 1}]})~",
        head + R"~(, 5]})~",
        R"~({"vcaplib-device-state": 1, "videoformat": "RGB24 (640x480)", "properties": {}})~",
    };
    Grabber g;
    ASSERT_TRUE(g.openDev(colour));
    for (const auto& text : damaged) {
        SCOPED_TRACE(text);
        // The previous round left RGB24 and perhaps a gain of 7; without this reset the checks
        // below could pass on leftovers.
        ASSERT_TRUE(g.setVideoFormat("RGB32 (640x480)"));
        ASSERT_EQ(gain(g)->setValue(0), status::ok);
        // Here false means that something was skipped, not that nothing was applied: the format
        // must still change.
        EXPECT_FALSE(g.loadDeviceState(text, true));
        EXPECT_EQ(g.getVideoFormat().toString(), "RGB24 (640x480)");
        EXPECT_EQ(g.getFPS(), 30.0);
        // The last text has no gain entry, so it is left out. In the others the sound 7 must
        // survive the bad entry after it, even one carrying a value of 1.
        if (text.find(gain_entry + "7") != std::string::npos) {
            EXPECT_EQ(value_of(gain(g)), 7);
        }
    }
    // The control case: it shows that the false results above come from the damage and not from
    // the shared beginning.
    EXPECT_TRUE(g.loadDeviceState(head + "]}", true)) << "the same text without damage";
}

TEST_F(DeviceState, StaleEntriesAreSkippedAndTheRestIsApplied)
{
    // The one good entry, gain 42, follows an unknown item and precedes two entries for the same
    // item and element with a kind that does not fit, so skipping must neither stop the loop nor
    // disturb 42.
    const std::string text = R"~({"vcaplib-device-state": 1, "videoformat": "Y16 (640x480)", "fps": 15,
        "properties": [
          {"item": "{11111111-2222-3333-4444-555555555555}", "element": ")~" +
                             to_string(element::Value) + R"~(", "kind": "range", "value": 9},
          {"item": ")~" + to_string(item::Gain) + R"~(", "element": ")~" + to_string(element::Value) +
                             R"~(", "kind": "range", "value": 42},
          {"item": ")~" + to_string(item::Gain) + R"~(", "element": ")~" + to_string(element::Value) +
                             R"~(", "kind": "switch", "value": true},
          {"item": ")~" + to_string(item::Gain) + R"~(", "element": ")~" + to_string(element::Value) +
                             R"~(", "kind": "gradient", "value": [1, 2]}
        ]})~";
    Grabber g;
    ASSERT_TRUE(g.openDev(colour));
    EXPECT_FALSE(g.loadDeviceState(text, true)) << "the format is gone";
    EXPECT_EQ(g.getVideoFormat().toString(), "RGB32 (640x480)");
    // The frame rate is applied although the format before it could not be.
    EXPECT_EQ(g.getFPS(), 15.0);
    EXPECT_EQ(value_of(gain(g)), 42);
}

TEST_F(DeviceState, RefusedWithoutADeviceOrWhileLive)
{
    Grabber closed;
    EXPECT_TRUE(closed.saveDeviceState_().empty());
    // The text is well formed, so only the lack of an open device can be the reason for refusal.
    EXPECT_FALSE(closed.loadDeviceState(R"~({"vcaplib-device-state": 1, "fps": 15})~"));
    EXPECT_FALSE(closed.isDevOpen()) << "loading never opens a device";

    // Declared before the grabber, so it is destroyed after it and outlives the stream still
    // running at the end of the test.
    RecordingFilter filter;
    Grabber g;
    ASSERT_TRUE(g.openDev(colour));
    ASSERT_TRUE(TestApi::set_frame_step(colour));
    ASSERT_TRUE(g.setDeviceFrameFilters(&filter));
    ASSERT_TRUE(g.startLive(false));
    const std::string text = R"~({"vcaplib-device-state": 1, "fps": 15, "properties": [{"item": ")~" +
                             to_string(item::Gain) + R"~(", "element": ")~" + to_string(element::Value) +
                             R"~(", "kind": "range", "value": 9}]})~";
    // Refused as a whole while live: neither the frame rate nor the property is applied, though
    // both would be accepted on a stopped camera.
    EXPECT_FALSE(g.loadDeviceState(text, true));
    EXPECT_EQ(g.getFPS(), 30.0);
    EXPECT_EQ(value_of(gain(g)), 0);
}

} // namespace
