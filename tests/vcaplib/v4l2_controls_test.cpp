// A V4L2 camera's controls as property items: the common controls on the program's items with
// the right interface kinds, exposure in seconds with its automatic mode as a switch, other
// controls as items of their own, availability following the automatic switches, and the
// control values in the device state (modes before the values they gate).

#include "v4l2_fake.h"

#include "vcaplib/grabber.h"
#include "vcaplib/property_guids.h"
#include "vcaplib/text.h"
#include "vcaplib/v4l2/backend.h"
#include "vcaplib/v4l2/controls.h"
#include "vcaplib/v4l2/handle.h"
#include "vcaplib/v4l2/identity.h"
#include "vcaplib/v4l2/properties.h"

#include <gtest/gtest.h>

using namespace VcapLib::v4l2;
using v4l2fake::Fake;

namespace {

// Checks how a camera's V4L2 controls appear as property items, how they are read and written, and
// how they pass through a saved device state. The fixture attaches a described camera to a fake
// device layer and opens it through the real back-end, so a test can write through the handle's
// control set and then ask the fake what reached the device. The last test goes through the whole
// library with a grabber instead, and also checks the order of the calls made on the node.
class V4l2Controls : public ::testing::Test {
protected:
    // Attaches the camera and opens it through the back-end.
    std::shared_ptr<V4l2Handle> open(const v4l2fake::Camera& camera)
    {
        fake->attach(camera);
        // The back-end lists devices by id, so the id is rebuilt from the camera's port path,
        // index and node to find the one just attached. No match, or a handle of another type,
        // gives null, which callers must check before use.
        for (const auto& d : backend.devices())
            if (d.id == device_id(camera.port_path, camera.index, camera.devnode))
                return std::dynamic_pointer_cast<V4l2Handle>(backend.open(d.id));
        return nullptr;
    }
    std::shared_ptr<Fake> fake = std::make_shared<Fake>();
    // Declared after the fake because its initializer uses it; members are initialized in order of
    // declaration.
    V4l2Backend backend{v4l2fake::layers(fake)};
};

// The control is the V4L2 id that the element's interface reads and writes, so a right name bound
// to the wrong control still fails.
struct ExpectedElement {
    int id;
    InterfaceKind kind;
    uint32_t control;
};
struct ExpectedItem {
    int id;
    const char* name;
    const char* category;
    std::vector<ExpectedElement> elements;
};

// Compares by position, so the order of items and elements counts as well as their content. A
// failed ASSERT leaves only this helper; the calling test goes on.
void expect_items(const std::vector<PropertyItemInfo>& items, const std::vector<ExpectedItem>& expected)
{
    // The sizes must agree before the loop, which indexes both lists with the same i.
    ASSERT_EQ(items.size(), expected.size());
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(items[i].id, expected[i].id);
        EXPECT_EQ(items[i].name, expected[i].name);
        EXPECT_EQ(items[i].category, expected[i].category);
        ASSERT_EQ(items[i].elements.size(), expected[i].elements.size());
        for (size_t e = 0; e < items[i].elements.size(); ++e) {
            const auto& got = items[i].elements[e];
            EXPECT_EQ(got.id, expected[i].elements[e].id);
            // Each element is expected to offer exactly one interface, which makes index 0 below
            // valid.
            ASSERT_EQ(got.interfaces.size(), 1u);
            EXPECT_EQ(got.interfaces[0].kind, expected[i].elements[e].kind);
            EXPECT_EQ(got.interfaces[0].control, expected[i].elements[e].control);
        }
    }
}

TEST_F(V4l2Controls, AWebcamsControlsBecomeItems)
{
    const auto handle = open(v4l2fake::webcam());
    ASSERT_NE(handle, nullptr);
    const auto range = InterfaceKind::range, toggle = InterfaceKind::toggle, list = InterfaceKind::list;
    const char* user = "User Controls";
    const char* camera = "Camera Controls";
    // Items are in the order of their lowest control id, whichever element that belongs to. The
    // automatic white balance (base + 12) comes before gain (base + 19), so White Balance stands
    // before Gain although its temperature is base + 26. Within an item the value comes before the
    // switch.
    expect_items(handle->controls().items(),
                 {
                     {ItemId::Brightness, "Brightness", user, {{ElementId::Value, range, V4L2_CID_BRIGHTNESS}}},
                     {ItemId::Contrast, "Contrast", user, {{ElementId::Value, range, V4L2_CID_CONTRAST}}},
                     {ItemId::Saturation, "Saturation", user, {{ElementId::Value, range, V4L2_CID_SATURATION}}},
                     // The temperature is the white balance's value, with its automatic switch.
                     {ItemId::WhiteBalance, "White Balance", user,
                      {{ElementId::Value, range, V4L2_CID_WHITE_BALANCE_TEMPERATURE},
                       {ElementId::Auto, toggle, V4L2_CID_AUTO_WHITE_BALANCE}}},
                     {ItemId::Gain, "Gain", user, {{ElementId::Value, range, V4L2_CID_GAIN}}},
                     // A menu without an item of the program's is an item of its own.
                     {ItemId::Unknown, "Power Line Frequency", user,
                      {{ElementId::Value, list, V4L2_CID_POWER_LINE_FREQUENCY}}},
                     {ItemId::Sharpness, "Sharpness", user, {{ElementId::Value, range, V4L2_CID_SHARPNESS}}},
                     {ItemId::BacklightCompensation, "Backlight Compensation", user,
                      {{ElementId::Value, range, V4L2_CID_BACKLIGHT_COMPENSATION}}},
                     // Exposure in seconds; its automatic mode menu is a switch.
                     {ItemId::Exposure, "Exposure", camera,
                      {{ElementId::Value, InterfaceKind::absolute, V4L2_CID_EXPOSURE_ABSOLUTE},
                       {ElementId::Auto, toggle, V4L2_CID_EXPOSURE_AUTO}}},
                     {ItemId::Unknown, "Exposure, Auto Priority", camera,
                      {{ElementId::Value, toggle, V4L2_CID_EXPOSURE_AUTO_PRIORITY}}},
                     {ItemId::Pan, "Pan", camera, {{ElementId::Value, range, V4L2_CID_PAN_ABSOLUTE}}},
                     {ItemId::Tilt, "Tilt", camera, {{ElementId::Value, range, V4L2_CID_TILT_ABSOLUTE}}},
                     {ItemId::Focus, "Focus", camera,
                      {{ElementId::Value, range, V4L2_CID_FOCUS_ABSOLUTE}, {ElementId::Auto, toggle, V4L2_CID_FOCUS_AUTO}}},
                     {ItemId::Zoom, "Zoom", camera, {{ElementId::Value, range, V4L2_CID_ZOOM_ABSOLUTE}}},
                 });
}

TEST_F(V4l2Controls, ButtonsIntegerMenusAndControlsThatCannotBeUsed)
{
    const auto handle = open(v4l2fake::mono_camera());
    ASSERT_NE(handle, nullptr);
    ControlSet& controls = handle->controls();
    // Forms ids at an offset in the camera class: the base 0x009a0900 plus 0x900 gives 0x009a1200.
    const auto camera_control = [](uint32_t n) { return V4L2_CID_CAMERA_CLASS_BASE + n; };
    expect_items(controls.items(),
                 {
                     {ItemId::WhiteBalance, "White Balance", "User Controls",
                      {{ElementId::OnePush, InterfaceKind::push, V4L2_CID_DO_WHITE_BALANCE}}},
                     {ItemId::Gain, "Gain", "User Controls",
                      {{ElementId::Value, InterfaceKind::range, V4L2_CID_GAIN},
                       {ElementId::Auto, InterfaceKind::toggle, V4L2_CID_AUTOGAIN}}},
                     {ItemId::Exposure, "Exposure", "Camera Controls",
                      {{ElementId::Value, InterfaceKind::absolute, V4L2_CID_EXPOSURE_ABSOLUTE},
                       {ElementId::Auto, InterfaceKind::toggle, V4L2_CID_EXPOSURE_AUTO}}},
                     {ItemId::Unknown, "Sensor Temperature", "Camera Controls",
                      {{ElementId::Value, InterfaceKind::range, camera_control(0x900)}}},
                     {ItemId::Unknown, "Strobe", "Camera Controls",
                      {{ElementId::Value, InterfaceKind::toggle, camera_control(0x901)}}},
                     // (the disabled control 0x902 is not listed)
                     {ItemId::Unknown, "Link Speed", "Camera Controls",
                      {{ElementId::Value, InterfaceKind::list, camera_control(0x903)}}},
                 });
    // Being available means that the control can be set. A read-only control is therefore
    // unavailable and refuses writes, yet its value can still be read.
    EXPECT_FALSE(controls.available(camera_control(0x900))) << "read-only";
    EXPECT_EQ(controls.read_range(camera_control(0x900))->value, 0) << "but still readable";
    EXPECT_FALSE(controls.write_range(camera_control(0x900), 3));
    const auto speeds = controls.read_list(camera_control(0x903));
    ASSERT_TRUE(speeds);
    EXPECT_EQ(speeds->values, (std::vector<std::string>{"1000", "2000"}));
    // A list is written by its entry's text, while the device receives the menu index: "2000" is
    // the second entry, so the fake holds 1.
    EXPECT_TRUE(controls.write_list(camera_control(0x903), "2000"));
    EXPECT_EQ(fake->control_value("/dev/video2", camera_control(0x903)), 1);

    ASSERT_TRUE(controls.available(V4L2_CID_DO_WHITE_BALANCE));
    EXPECT_TRUE(controls.push(V4L2_CID_DO_WHITE_BALANCE));
    // 0x0098090d is the white balance button's id, the user class base 0x00980900 plus 13. A
    // button keeps no value to read back, so the recorded call is the evidence.
    EXPECT_EQ(fake->count_calls("/dev/video2", "S_CTRL 0x0098090d"), 1);
    EXPECT_FALSE(controls.push(V4L2_CID_GAIN)) << "only a button is pushed";
}

TEST_F(V4l2Controls, ExposureInSecondsWithItsAutomaticModeAsASwitch)
{
    struct Case {
        const char* name;
        v4l2fake::Camera camera;
        int32_t automatic_mode; // what switching to automatic writes
        double value, minimum, maximum;
    };
    // Times are in seconds, while the control counts units of 100 µs: the webcam's 0.025 s is 250
    // units and its maximum of 0.2047 s is 2047.
    const Case cases[] = {
        // Offers manual and aperture priority only, as many webcams do.
        {"webcam", v4l2fake::webcam(), V4L2_EXPOSURE_APERTURE_PRIORITY, 0.025, 0.0003, 0.2047},
        {"mono camera", v4l2fake::mono_camera(), V4L2_EXPOSURE_AUTO, 0.0333, 0.0001, 30.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh fake, so only its own camera is attached. The back-end must be
        // pointed at it before open, which attaches to the fixture's current fake.
        fake = std::make_shared<Fake>();
        backend.use_layers(v4l2fake::layers(fake));
        const auto handle = open(c.camera);
        ASSERT_NE(handle, nullptr);
        ControlSet& controls = handle->controls();
        const std::string node = c.camera.devnode;

        const auto exposure = controls.read_absolute(V4L2_CID_EXPOSURE_ABSOLUTE);
        ASSERT_TRUE(exposure);
        // Compared with a tolerance because decimal fractions such as 0.0003 have no exact binary
        // form.
        EXPECT_NEAR(exposure->value, c.value, 1e-9);
        EXPECT_NEAR(exposure->minimum, c.minimum, 1e-9);
        EXPECT_NEAR(exposure->maximum, c.maximum, 1e-9);
        EXPECT_NEAR(exposure->default_value, c.value, 1e-9);

        ASSERT_TRUE(controls.write_toggle(V4L2_CID_EXPOSURE_AUTO, true));
        // The switch has to pick a mode that the camera offers: aperture priority (3) on the
        // webcam, full automatic (0) on the mono camera. Since 0 can mean automatic and 1 is
        // manual, the menu value cannot be read as a plain boolean.
        EXPECT_EQ(fake->control_value(node, V4L2_CID_EXPOSURE_AUTO), c.automatic_mode);
        EXPECT_TRUE(controls.read_toggle(V4L2_CID_EXPOSURE_AUTO)->value);
        EXPECT_FALSE(controls.available(V4L2_CID_EXPOSURE_ABSOLUTE)) << "the camera sets it now";
        // The write is refused while the automatic mode is on; it succeeds below once the mode is
        // manual.
        EXPECT_FALSE(controls.write_absolute(V4L2_CID_EXPOSURE_ABSOLUTE, 0.01));

        ASSERT_TRUE(controls.write_toggle(V4L2_CID_EXPOSURE_AUTO, false));
        EXPECT_EQ(fake->control_value(node, V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
        EXPECT_FALSE(controls.read_toggle(V4L2_CID_EXPOSURE_AUTO)->value);
        ASSERT_TRUE(controls.available(V4L2_CID_EXPOSURE_ABSOLUTE));
        EXPECT_TRUE(controls.write_absolute(V4L2_CID_EXPOSURE_ABSOLUTE, 0.01234));
        // 0.01234 s is 123.4 units and is stored as 123, which is why the value reads back as
        // 0.0123 and not as the number written.
        EXPECT_EQ(fake->control_value(node, V4L2_CID_EXPOSURE_ABSOLUTE), 123) << "100 µs units, rounded";
        EXPECT_NEAR(controls.read_absolute(V4L2_CID_EXPOSURE_ABSOLUTE)->value, 0.0123, 1e-9);
        // A million seconds would be 10^10 units, more than a 32-bit control value holds, so the
        // limit has to apply before the number is narrowed. The write still succeeds, with the
        // maximum.
        EXPECT_TRUE(controls.write_absolute(V4L2_CID_EXPOSURE_ABSOLUTE, 1e6));
        EXPECT_NEAR(controls.read_absolute(V4L2_CID_EXPOSURE_ABSOLUTE)->value, c.maximum, 1e-9) << "clamped";
    }
}

TEST_F(V4l2Controls, AvailabilityFollowsTheAutomaticSwitchesWithoutEnumeratingAgain)
{
    const auto handle = open(v4l2fake::webcam());
    ASSERT_NE(handle, nullptr);
    ControlSet& controls = handle->controls();
    // Opening has enumerated the controls once. The count is compared again after the switching
    // below, to show that availability is updated without another enumeration.
    const int enumerations = fake->control_enumerations("/dev/video0");
    EXPECT_EQ(enumerations, 1);

    struct Pair {
        uint32_t automatic, value;
    };
    // Both pairs start with the automatic switch on, so each goes through on, off and on again.
    for (const Pair p : {Pair{V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CID_WHITE_BALANCE_TEMPERATURE},
                         Pair{V4L2_CID_FOCUS_AUTO, V4L2_CID_FOCUS_ABSOLUTE}}) {
        SCOPED_TRACE(p.value);
        EXPECT_TRUE(controls.read_toggle(p.automatic)->value);
        EXPECT_FALSE(controls.available(p.value));
        EXPECT_FALSE(controls.write_range(p.value, 10));
        ASSERT_TRUE(controls.write_toggle(p.automatic, false));
        EXPECT_TRUE(controls.available(p.value));
        // Only acceptance is checked here, not the value stored, since the same number 20 is used
        // for both a colour temperature and a focus position.
        EXPECT_TRUE(controls.write_range(p.value, 20));
        ASSERT_TRUE(controls.write_toggle(p.automatic, true));
        EXPECT_FALSE(controls.available(p.value));
    }
    EXPECT_EQ(fake->control_enumerations("/dev/video0"), enumerations);

    // A list: the entries, the current one and the default's position.
    const auto power = controls.read_list(V4L2_CID_POWER_LINE_FREQUENCY);
    ASSERT_TRUE(power);
    EXPECT_EQ(power->values, (std::vector<std::string>{"Disabled", "50 Hz", "60 Hz"}));
    EXPECT_EQ(power->value, "60 Hz");
    // The default is a position in the values above, not a text: index 2 is "60 Hz".
    EXPECT_EQ(power->default_index, 2);
    EXPECT_TRUE(controls.write_list(V4L2_CID_POWER_LINE_FREQUENCY, "50 Hz"));
    EXPECT_EQ(fake->control_value("/dev/video0", V4L2_CID_POWER_LINE_FREQUENCY), 1);
    // A text that is not among the entries is refused.
    EXPECT_FALSE(controls.write_list(V4L2_CID_POWER_LINE_FREQUENCY, "70 Hz"));

    // The device's answer is what is cached.
    EXPECT_TRUE(controls.write_range(V4L2_CID_BRIGHTNESS, 300));
    // The write of 300 succeeds, but the cached value is the 255 that the control ended up with,
    // not the number asked for.
    EXPECT_EQ(controls.control(V4L2_CID_BRIGHTNESS)->value, 255);

    // Nothing is available once the camera is gone.
    fake->unplug("/dev/video0");
    EXPECT_FALSE(controls.write_range(V4L2_CID_BRIGHTNESS, 3));
    // Contrast was not touched by the failed write, so the loss of the camera shows on the whole
    // set and not just on the control that was written.
    EXPECT_FALSE(controls.available(V4L2_CID_CONTRAST));
}

using V4l2DeviceState = v4l2fake::LibraryWithFakeCameras;

// Sets known values, saves the state, changes everything, loads the state and compares. The values
// are set on the fake directly, so the saved state has to reflect settings that the grabber did
// not make itself.
TEST_F(V4l2DeviceState, ControlValuesAreRestoredModesFirst)
{
    fake->attach(v4l2fake::webcam());
    const std::string node = "/dev/video0";
    VcapLib::Grabber g;
    ASSERT_TRUE(g.openDev(v4l2fake::webcam_name));
    ASSERT_TRUE(g.setVideoFormat("RGB32 (640x480) [YUYV]"));
    ASSERT_TRUE(g.setFPS(15));
    // Manual exposure of 10 ms, brightness 200; white balance stays automatic.
    const auto set = [&](uint32_t id, int32_t value) {
        v4l2_control c{id, value};
        // Uses a descriptor of its own, beside the one the library holds, as another program
        // changing the camera would.
        const int fd = fake->open(node.c_str(), 0);
        ASSERT_EQ(fake->ioctl(fd, VIDIOC_S_CTRL, &c), 0);
        fake->close(fd);
    };
    set(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL);
    set(V4L2_CID_EXPOSURE_ABSOLUTE, 100);
    set(V4L2_CID_BRIGHTNESS, 200);
    const std::string saved = VcapLib::text::narrow(g.saveDeviceState_());
    // The values by item and element GUID, in the library's JSON.
    const auto entry = [](const VcapLib::GUID& item, const VcapLib::GUID& element, const char* kind,
                          const std::string& value) {
        // The value goes in without quotes, as a JSON number or boolean; a text value would have
        // to bring its own.
        return "{\"item\": \"" + VcapLib::to_string(item) + "\", \"element\": \"" + VcapLib::to_string(element) +
               "\", \"kind\": \"" + kind + "\", \"value\": " + value + "}";
    };
    namespace item = VcapLib::PropertyItemGuid;
    namespace element = VcapLib::PropertyElementGuid;
    // Drops spaces and newlines outside strings, so the comparison does not depend on the JSON's
    // layout, while "RGB32 (640x480) [YUYV]" keeps its spaces. Each quote flips the state, so the
    // text must not contain escaped quotes.
    const auto compact = [](std::string text) {
        std::string out;
        bool in_string = false;
        for (const char ch : text) {
            if (ch == '"')
                in_string = !in_string;
            if (in_string || (ch != ' ' && ch != '\n'))
                out += ch;
        }
        return out;
    };
    const std::string flat = compact(saved);
    const auto has = [&](const std::string& json) { return flat.find(compact(json)) != std::string::npos; };
    EXPECT_TRUE(has("\"videoformat\": \"RGB32 (640x480) [YUYV]\"")) << saved;
    // A position in the flattened text stands for the place in the list of entries, so comparing
    // two positions compares the order in which they were saved.
    const auto mode = flat.find(compact(entry(item::Exposure, element::Auto, "switch", "false")));
    // 100 units of 100 µs are saved as 0.01, in seconds and not in the device's units.
    const auto exposure = flat.find(compact(entry(item::Exposure, element::Value, "absolute", "0.01")));
    ASSERT_NE(mode, std::string::npos) << saved;
    ASSERT_NE(exposure, std::string::npos) << saved;
    EXPECT_LT(mode, exposure);
    EXPECT_TRUE(has(entry(item::Brightness, element::Value, "range", "200"))) << saved;
    // The search text stops after the element and leaves out kind and value, so an entry with any
    // temperature would be found.
    EXPECT_EQ(flat.find(compact("\"item\": \"" + VcapLib::to_string(item::WhiteBalance) + "\", \"element\": \"" +
                                VcapLib::to_string(element::Value))),
              std::string::npos)
        << "the automatic white balance's temperature is not kept";

    // Everything changed, then the state loaded again.
    ASSERT_TRUE(g.setVideoFormat("RGB32 (1920x1080) [MJPG]"));
    set(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY);
    set(V4L2_CID_EXPOSURE_ABSOLUTE, 7);
    set(V4L2_CID_BRIGHTNESS, 10);
    // Forgets the calls made by the setup above, which wrote the same controls; what is recorded
    // from here on comes from loading.
    fake->clear_calls(node);
    EXPECT_TRUE(g.loadDeviceState(saved));
    EXPECT_EQ(g.getVideoFormat().toString(), "RGB32 (640x480) [YUYV]");
    EXPECT_DOUBLE_EQ(g.getFPS(), 15.0);
    EXPECT_EQ(fake->control_value(node, V4L2_CID_BRIGHTNESS), 200);
    EXPECT_EQ(fake->control_value(node, V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
    EXPECT_EQ(fake->control_value(node, V4L2_CID_EXPOSURE_ABSOLUTE), 100);
    const auto calls = fake->calls(node);
    // Gives the index of the first matching call, or the number of calls if there is none. A
    // missing mode call thus fails the comparison below; a missing exposure call would pass it,
    // but the value check above catches that, since the control held 7 before loading.
    const auto at = [&](const std::string& call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
    // These are the ids of the exposure mode and the exposure time: mode 1 is manual, and 100 is
    // the saved 10 ms.
    EXPECT_LT(at("S_CTRL 0x009a0901=1"), at("S_CTRL 0x009a0902=100")) << "the mode before the value it gates";

    // Controls this camera does not have are skipped; a damaged entry is reported, the rest applied.
    set(V4L2_CID_BRIGHTNESS, 10);
    // Builds a state without a video format or frame rate, so a state holding only properties must
    // load too.
    const auto state_with = [&](const std::string& entries) {
        return "{\"vcaplib-device-state\": 1, \"properties\": [" + entries + "]}";
    };
    // The unknown control comes first, so Brightness reaching 99 shows that loading went on past
    // it. Skipping it does not count as a failure.
    EXPECT_TRUE(g.loadDeviceState(state_with(entry(control_item_guid(0x00abcdef), element::Value, "range", "5") + ", " +
                                             entry(item::Brightness, element::Value, "range", "99"))));
    EXPECT_EQ(fake->control_value(node, V4L2_CID_BRIGHTNESS), 99);
    // The damaged entry has a plain word where a GUID belongs, and no element or kind. Loading
    // returns false but still applies the entry after it; 98 differs from the 99 already set, so
    // the check cannot pass on the old value.
    EXPECT_FALSE(g.loadDeviceState(state_with("{\"item\": \"brightness\", \"value\": 5}, " +
                                              entry(item::Brightness, element::Value, "range", "98"))));
    EXPECT_EQ(fake->control_value(node, V4L2_CID_BRIGHTNESS), 98);
}

} // namespace
