// A V4L2 camera's controls (the fake device layer) as the library's property objects: the
// GUIDs and categories the camera source maps, values and availability through the objects,
// and objects that outlive the camera's handle.

#include "v4l2_fake.h"

#include "vcaplib/grabber.h"
#include "vcaplib/property_guids.h"
#include "vcaplib/property_objects.h"
#include "vcaplib/v4l2/properties.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace VcapLib;
namespace item = PropertyItemGuid;
namespace element = PropertyElementGuid;
namespace kind = PropertyInterfaceKind;

namespace {

using V4l2Properties = v4l2fake::LibraryWithFakeCameras;

std::vector<std::wstring> category(const IDevicePropertyItems& items, const std::wstring& name)
{
    std::shared_ptr<IDevicePropertyCategories> categories;
    std::vector<std::wstring> guids;
    EXPECT_EQ(items.getCategories(categories), status::ok);
    EXPECT_EQ(categories->getItemGUIDs(name, guids), status::ok);
    return guids;
}

bool contains(const std::vector<std::wstring>& list, const GUID& guid)
{
    return std::find(list.begin(), list.end(), guid_text(guid)) != list.end();
}

TEST_F(V4l2Properties, ControlsAreTheCamerasPropertyObjects)
{
    fake->attach(v4l2fake::webcam());
    const std::string node = "/dev/video0";
    Grabber g;
    ASSERT_TRUE(g.openDev(v4l2fake::webcam_name));
    const auto items = g.getAvailableDeviceProperties();
    ASSERT_TRUE(items);

    const auto user = category(*items, L"User Controls");
    EXPECT_TRUE(contains(user, item::Brightness));
    EXPECT_TRUE(contains(user, v4l2::control_item_guid(V4L2_CID_POWER_LINE_FREQUENCY)));
    EXPECT_TRUE(contains(category(*items, L"Camera Controls"), item::Exposure));

    // A control with an item of the program's, by the GUIDs the camera source maps.
    const auto brightness = find_property<IDevicePropertyRange>(*items, item::Brightness, element::Value, kind::range);
    ASSERT_TRUE(brightness);
    int32_t v = 0;
    EXPECT_EQ(brightness->getValue(v), status::ok);
    EXPECT_EQ(v, 128);
    EXPECT_EQ(brightness->getRangeMax(v), status::ok);
    EXPECT_EQ(v, 255);
    EXPECT_EQ(brightness->setValue(200), status::ok);
    EXPECT_EQ(fake->control_value(node, V4L2_CID_BRIGHTNESS), 200);

    // Exposure in seconds on a logarithmic scale, owned by its automatic switch while that is on.
    const auto exposure =
        find_property<IDevicePropertyAbsoluteValue>(*items, item::Exposure, element::Value, kind::abs_value);
    const auto automatic = find_property<IDevicePropertySwitch>(*items, item::Exposure, element::Auto, kind::switch_);
    ASSERT_TRUE(exposure && automatic);
    int32_t scale = 0;
    EXPECT_EQ(exposure->getScale(scale), status::ok);
    EXPECT_EQ(scale, PropertyScale::logarithmic);
    vbool on = vfalse, available = vtrue;
    EXPECT_EQ(automatic->getSwitch(on), status::ok);
    EXPECT_EQ(on, vtrue);
    EXPECT_EQ(exposure->getAvailable(available), status::ok);
    EXPECT_EQ(available, vfalse);
    EXPECT_TRUE(failed(exposure->setValue(0.01)));
    EXPECT_EQ(automatic->setSwitch(vfalse), status::ok);
    EXPECT_EQ(exposure->getAvailable(available), status::ok);
    EXPECT_EQ(available, vtrue);
    EXPECT_EQ(exposure->setValue(0.01), status::ok);
    EXPECT_EQ(fake->control_value(node, V4L2_CID_EXPOSURE_ABSOLUTE), 100);

    // A menu of the driver's own is a list on an item of its own.
    const auto power = find_property<IDevicePropertyMapStrings>(
        *items, v4l2::control_item_guid(V4L2_CID_POWER_LINE_FREQUENCY), element::Value, kind::map_strings);
    ASSERT_TRUE(power);
    std::vector<std::wstring> entries;
    int32_t def = -1;
    EXPECT_EQ(power->getStrings(entries), status::ok);
    EXPECT_EQ(entries, (std::vector<std::wstring>{L"Disabled", L"50 Hz", L"60 Hz"}));
    EXPECT_EQ(power->getDefault(def), status::ok);
    EXPECT_EQ(def, 2);
    EXPECT_EQ(power->setString(L"50 Hz"), status::ok);
    EXPECT_EQ(fake->control_value(node, V4L2_CID_POWER_LINE_FREQUENCY), 1);

    // Once the camera is closed the objects touch nothing.
    ASSERT_TRUE(g.closeDev());
    EXPECT_EQ(brightness->setValue(5), status::device_gone);
    EXPECT_EQ(power->getAvailable(available), status::device_gone);
}

} // namespace
