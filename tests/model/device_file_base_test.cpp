// The base name of every per-device file.

#include "model/device_file_base.h"

#include "model/video_device_controller.h"

#include "model_test_kit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using cvn_imagesource::DeviceID;

// Pins down how a device's display name turns into the shared beginning of its file names. A table
// goes through the replacements, then two devices are shown to end up with one and the same base.
// The last test passes a controller instead of a DeviceID and changes its serial between two
// calls.
TEST(DeviceFileBase, ReplacesTheEightCharactersAndControlCharactersOnly)
{
    struct Case {
        DeviceID device;
        std::wstring base;
    };
    // The serial is added in parentheses only when it is not empty. The literal after \x7f is
    // split because d and e are hexadecimal digits and would otherwise join the escape.
    const Case cases[] = {
        {{L"Cam:1", L"1a2b"}, L"Cam_1 (1a2b)"},
        {{L"SimCam C2592", L"1a2b3c4d"}, L"SimCam C2592 (1a2b3c4d)"},
        {{L"a<b>c:d\"e/f\\g?h*i", L"0"}, L"a_b_c_d_e_f_g_h_i (0)"},
        {{L"/home/user/pictures/probe.png", L""}, L"_home_user_pictures_probe.png"},
        {{L"..", L""}, L".."},
        {{L"  spaced  ", L""}, L"  spaced  "},
        {{L"line\nbreak\tand\x7f" L"del\x85", L"1"}, L"line_break_and_del_ (1)"},
        {{L"Kamera \u00B5m \u65E5\u672C", L"ff"}, L"Kamera \u00B5m \u65E5\u672C (ff)"},
        {{L"", L""}, L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::device_file_base(c.device), c.base) << c.device.display_name().size();
}

TEST(DeviceFileBase, DevicesThatDifferOnlyInAReplacedCharacterShareTheirFiles)
{
    // Both become "a_b", and without a serial nothing else tells them apart.
    EXPECT_EQ(app::device_file_base(DeviceID{L"a:b", L""}), app::device_file_base(DeviceID{L"a/b", L""}));
}

TEST(DeviceFileBase, FromAControllerUsesItsNameAndSerial)
{
    auto fake = std::make_shared<model_test::FakeSource>();
    auto controller = std::make_shared<app::VideoDeviceController>(fake, true);
    controller->name = L"Cam?";
    controller->serial = L"";
    EXPECT_EQ(app::device_file_base(controller), L"Cam_");
    controller->serial = L"7f";
    EXPECT_EQ(app::device_file_base(controller), L"Cam_ (7f)");
}

} // namespace
