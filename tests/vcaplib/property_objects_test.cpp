// The library's property objects: GUID texts, the simulated cameras' properties (automatic
// switches, limits, trigger mode gating frames, one open's values), and objects that outlive
// their device or meet a fault.

#include "vcaplib_support.h"

#include "vcaplib/grabber.h"
#include "vcaplib/property_guids.h"
#include "vcaplib/property_objects.h"
#include "vcaplib/test_api.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vcaptest;
using namespace VcapLib;
namespace item = PropertyItemGuid;
namespace element = PropertyElementGuid;
namespace kind = PropertyInterfaceKind;

namespace {

using PropertyObjects = SimulatedCameras;

// The text form is strict: braces, hyphens and digits each have their place, and a failed parse
// gives an empty optional and not a zero GUID.
TEST(GuidText, ParsesTheRegistryFormInEitherCaseAndNothingElse)
{
    const GUID exposure = item::Exposure;
    EXPECT_EQ(guid_from_text("{90D5702E-E43B-4366-AAEB-7A7A10B448B4}"), exposure);
    EXPECT_EQ(guid_from_text("{90d5702e-e43b-4366-aaeb-7a7a10b448b4}"), exposure);
    EXPECT_EQ(guid_from_text(to_string(element::Auto2)), element::Auto2);
    // Each text breaks one rule: missing braces, a missing closing brace, a hyphen moved by one
    // place at the same length, a letter that is not a hex digit, a trailing space. The minus sign
    // is there because the C number parsers accept a sign, so relying on them alone would let it
    // through.
    for (const char* bad : {"", "{}", "90D5702E-E43B-4366-AAEB-7A7A10B448B4", "{90D5702E-E43B-4366-AAEB-7A7A10B448B4",
                            "{90D5702E-E43B-4366-AAEB7-A7A10B448B4}", "{90D5702G-E43B-4366-AAEB-7A7A10B448B4}",
                            "{90D5702E-E43B-4366-AAEB-7A7A10B448B4} ", "{-0D5702E-E43B-4366-AAEB-7A7A10B448B4}"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(guid_from_text(bad).has_value());
    }
}

// Uses the object found without testing it, so it is meant for items the camera is known to have.
// The starting value of -1 is what a caller sees if the read fails.
int32_t range_value(const IDevicePropertyItems& items, const GUID& it, const GUID& el = element::Value)
{
    int32_t v = -1;
    EXPECT_EQ(find_property<IDevicePropertyRange>(items, it, el, kind::range)->getValue(v), status::ok);
    return v;
}

// vbool is a type of its own, so the result is compared with vtrue. It starts as vfalse, so a
// failed query reads as not available.
bool available(IDevicePropertyInterface& object)
{
    vbool v = vfalse;
    EXPECT_EQ(object.getAvailable(v), status::ok);
    return v == vtrue;
}

TEST_F(PropertyObjects, CategoriesListTheirItemsByGuidText)
{
    Grabber g;
    ASSERT_TRUE(g.openDev(colour));
    const auto items = g.getAvailableDeviceProperties();
    ASSERT_TRUE(items);
    std::shared_ptr<IDevicePropertyCategories> categories;
    ASSERT_EQ(items->getCategories(categories), status::ok);
    std::vector<std::wstring> names;
    ASSERT_EQ(categories->getCategoryNames(names), status::ok);
    // The categories are compared in order and by exact spelling.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Image", L"Color", L"Exposure", L"Special", L"Debug"}));
    const std::wstring brightness = guid_text(item::Brightness);
    for (const wchar_t* name : {L"Image", L"Color"}) {
        std::vector<std::wstring> guids;
        ASSERT_EQ(categories->getItemGUIDs(name, guids), status::ok);
        EXPECT_NE(std::find(guids.begin(), guids.end(), brightness), guids.end()) << "Brightness is in both";
    }
    std::vector<std::wstring> none;
    // Category names are case-sensitive: "Image" is found above, while "image" is an error and not
    // an empty list.
    EXPECT_TRUE(failed(categories->getItemGUIDs(L"image", none)));

    std::shared_ptr<IDevicePropertyItem> out_of_range;
    // Index 0 is refused although the camera has items, so code that counts from 0 cannot walk the
    // list.
    EXPECT_TRUE(failed(items->getItem(0, out_of_range)));
    Grabber closed;
    // Null has two causes in this test: here no device is open, and below one is open that has no
    // properties. Callers cannot tell them apart by the pointer.
    EXPECT_EQ(closed.getAvailableDeviceProperties(), nullptr);
    TestApi::plug(sim::qz7_camera());
    ASSERT_TRUE(closed.openDev(L"Dodadar Sim Service"));
    EXPECT_EQ(closed.getAvailableDeviceProperties(), nullptr) << "a camera without properties has none";
}

TEST_F(PropertyObjects, AnAutomaticSwitchOwnsItsValueAndWritesStayInTheirLimits)
{
    Grabber g;
    ASSERT_TRUE(g.openDev(colour));
    const auto items = g.getAvailableDeviceProperties();
    const auto gain = find_property<IDevicePropertyRange>(*items, item::Gain, element::Value, kind::range);
    const auto gain_auto = find_property<IDevicePropertySwitch>(*items, item::Gain, element::Auto, kind::switch_);
    const auto exposure =
        find_property<IDevicePropertyAbsoluteValue>(*items, item::Exposure, element::Value, kind::abs_value);
    // All three objects are used without further tests below, so a missing one has to end the test
    // here.
    ASSERT_TRUE(gain && gain_auto && exposure);

    EXPECT_EQ(gain->setValue(200), status::ok);
    EXPECT_EQ(range_value(*items, item::Gain), 200);
    // A value beyond the limit is refused and not clamped. The gain still reads 200 further down.
    EXPECT_EQ(gain->setValue(481), status::invalid_arg);
    // NaN compares false with both limits, so a check of the form "below minimum or above maximum"
    // would let it pass. It needs handling of its own.
    EXPECT_EQ(exposure->setValue(std::nan("")), status::invalid_arg);
    EXPECT_EQ(exposure->setValue(std::numeric_limits<double>::infinity()), status::invalid_arg);
    EXPECT_EQ(exposure->setValue(0.25), status::ok);

    EXPECT_EQ(gain_auto->setSwitch(vtrue), status::ok);
    EXPECT_FALSE(available(*gain));
    // 100 is within the limits, so the status tells the cause: not_available means that the switch
    // owns the value, invalid_arg that the value itself is wrong.
    EXPECT_EQ(gain->setValue(100), status::not_available);
    EXPECT_EQ(range_value(*items, item::Gain), 200) << "the value is still read while automatic";
    EXPECT_TRUE(available(*exposure)) << "each item has its own switch";
    EXPECT_EQ(gain_auto->setSwitch(vfalse), status::ok);
    EXPECT_EQ(gain->setValue(100), status::ok);

    // Each open starts at the camera's defaults.
    ASSERT_TRUE(g.openDev(colour));
    // The gain was last set to 100, so reading 0 shows that the reopening reset it. The objects
    // are fetched anew from the new open.
    EXPECT_EQ(range_value(*g.getAvailableDeviceProperties(), item::Gain), 0);
}

TEST_F(PropertyObjects, ObjectsOfAClosedOrLostDeviceOrWithAFaultFailAndTouchNothing)
{
    Grabber g;
    ASSERT_TRUE(g.openDev(colour));
    auto items = g.getAvailableDeviceProperties();
    auto gain = find_property<IDevicePropertyRange>(*items, item::Gain, element::Value, kind::range);
    int32_t v = 0;

    // The write fault comes alone first, which shows that reading still works while writing fails.
    ASSERT_TRUE(TestApi::set_fault(colour, sim::Fault::property_writes));
    EXPECT_TRUE(failed(gain->setValue(5)));
    EXPECT_EQ(gain->getValue(v), status::ok);
    ASSERT_TRUE(TestApi::set_fault(colour, sim::Fault::property_reads));
    EXPECT_TRUE(failed(gain->getValue(v)));
    // Both faults are taken away before closing, so that the failures below can only come from the
    // closed device.
    TestApi::set_fault(colour, sim::Fault::property_writes, false);
    TestApi::set_fault(colour, sim::Fault::property_reads, false);

    ASSERT_TRUE(g.closeDev());
    vbool a = vtrue;
    // The object is held by a shared pointer and outlives the open it came from. It answers with a
    // status of its own, so callers can tell a closed device from a bad value.
    EXPECT_EQ(gain->getValue(v), status::device_gone);
    EXPECT_EQ(gain->setValue(5), status::device_gone);
    EXPECT_EQ(gain->getAvailable(a), status::device_gone);

    ASSERT_TRUE(g.openDev(colour));
    items = g.getAvailableDeviceProperties();
    // The object from the first open has answered device_gone, so the test takes a new one from
    // the new open.
    gain = find_property<IDevicePropertyRange>(*items, item::Gain, element::Value, kind::range);
    // The camera vanishes while the grabber still has it open. The object must notice this without
    // any closeDev call.
    ASSERT_TRUE(TestApi::lose(colour));
    EXPECT_EQ(gain->setValue(5), status::device_gone);
}

// With trigger on, the camera sends a frame for each software trigger and for nothing else;
// the colour camera has trigger mode as a switch, the mono camera as a list.
TEST_F(PropertyObjects, TriggerModeLetsFramesThroughOnlyOnSoftwareTriggers)
{
    // set_trigger hides how each camera offers trigger mode, so the rest of the test is the same
    // for both.
    struct Case {
        std::wstring camera;
        std::function<Status(const IDevicePropertyItems&, bool)> set_trigger;
    };
    const Case cases[] = {
        {colour,
         [](const IDevicePropertyItems& items, bool on) {
             return find_property<IDevicePropertySwitch>(items, item::TriggerMode, element::Value, kind::switch_)
                 ->setSwitch(on ? vtrue : vfalse);
         }},
        {mono,
         [](const IDevicePropertyItems& items, bool on) {
             // The list sits on the element TriggerMode and not on Value, and it is set by the
             // text of the entry.
             return find_property<IDevicePropertyMapStrings>(items, item::TriggerMode, element::TriggerMode,
                                                             kind::map_strings)
                 ->setString(on ? L"On" : L"Off");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.camera.begin(), c.camera.end()));
        RecordingFilter filter;
        Grabber g;
        ASSERT_TRUE(g.openDev(c.camera));
        const auto items = g.getAvailableDeviceProperties();
        const auto trigger =
            find_property<IDevicePropertyButton>(*items, item::TriggerMode, element::SoftwareTrigger, kind::button);
        ASSERT_TRUE(trigger);
        // The button exists while trigger mode is off but is not available, and pushing it is
        // refused.
        EXPECT_FALSE(available(*trigger));
        EXPECT_EQ(trigger->push(), status::not_available);

        ASSERT_TRUE(TestApi::set_frame_step(c.camera));
        ASSERT_TRUE(g.setDeviceFrameFilters(&filter));
        ASSERT_TRUE(g.startLive(false));
        ASSERT_TRUE(TestApi::step_frames(c.camera, 2));
        // Trigger mode is switched while the stream runs, so it has to take effect without a
        // restart.
        ASSERT_EQ(c.set_trigger(*items, true), status::ok);
        EXPECT_TRUE(available(*trigger));
        // The step is granted but no frame comes of it, so the call runs into its 300 ms limit and
        // fails. The grant is not withdrawn by that.
        EXPECT_FALSE(TestApi::step_frames(c.camera, 1, 300ms)) << "a frame came without a trigger";
        EXPECT_EQ(filter.frames, 2);
        // The step above is still granted; the trigger lets its frame through.
        ASSERT_EQ(trigger->push(), status::ok);
        // push does not wait for the frame to be delivered, so the count is polled every 5 ms for
        // up to 2000 rounds, about ten seconds.
        for (int i = 0; i < 2000 && filter.frames < 3; ++i)
            std::this_thread::sleep_for(5ms);
        EXPECT_EQ(filter.frames, 3);

        ASSERT_EQ(c.set_trigger(*items, false), status::ok);
        EXPECT_TRUE(TestApi::step_frames(c.camera, 2)) << "frames flow again without triggers";
        // Two frames before trigger mode, one by the trigger and two after it make five. A
        // left-over trigger or step would show as a different count.
        EXPECT_EQ(filter.frames, 5);
        g.stopLive();
    }
}

} // namespace
