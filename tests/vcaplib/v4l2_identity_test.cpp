// How V4L2 cameras are named and told apart: serial numbers from USB serials and port paths,
// cleaned card names.

#include "v4l2_fake.h"

#include "vcaplib/v4l2/identity.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

using namespace VcapLib::v4l2;

namespace {

TEST(V4l2Identity, SerialNumbers)
{
    const std::string port = "pci-0000:00:14.0-usb-0:1:1.0";
    struct Case {
        const char* usb_serial;
        std::optional<int64_t> expected;
    };
    const Case cases[] = {
        {"A1B2C3D4", 0xA1B2C3D4},
        {"0123456789abcdef", 0x0123456789abcdef},
        {"FFFFFFFFFFFFFFFF", -1}, // 16 digits: the full 64 bits, negative as a signed number
        {"00000001", 1},
        // Longer than 16 digits or not hexadecimal: a hash of the text, not a truncation.
        {"0123456789ABCDEF0", static_cast<int64_t>(stable_hash("0123456789ABCDEF0"))},
        {"SN-4711", static_cast<int64_t>(stable_hash("SN-4711"))},
        // No serial: the port path tells identical cameras apart.
        {"", static_cast<int64_t>(stable_hash(port))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.usb_serial);
        EXPECT_EQ(serial_number(c.usb_serial, port, 0), c.expected);
    }
    EXPECT_NE(serial_number("", "pci-0000:00:14.0-usb-0:1:1.0", 0), serial_number("", "pci-0000:00:14.0-usb-0:2:1.0", 0));
    EXPECT_NE(serial_number("", port, 0), serial_number("", port, 2)) << "second capture node of one interface";
    EXPECT_EQ(serial_number("", "", 0), std::nullopt) << "nothing to tell the camera by";
}

TEST(V4l2Identity, HashIsStableAcrossBuilds)
{
    // Saved configurations hold these numbers: the published FNV-1a 64-bit test values.
    EXPECT_EQ(stable_hash(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(stable_hash("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(stable_hash("foobar"), 0x85944171f73967e8ull);
}

TEST(V4l2Identity, CardNamesAreCleaned)
{
    struct Case {
        std::string card, expected;
    };
    const Case cases[] = {
        {v4l2fake::webcam_card, v4l2fake::webcam_card},
        {v4l2fake::mono_card, v4l2fake::mono_listed},
        {"Cam\\era\t\x7f", "Camera"},
        {"  USB 2.0 Camera: HD  ", "USB 2.0 Camera: HD"},
        {"/\\\x02", "Video Capture Device"},
        {"", "Video Capture Device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.card);
        EXPECT_EQ(clean_name(c.card, "Video Capture Device"), c.expected);
    }
}

TEST(V4l2Identity, IdsFollowThePersistentPathNotTheNode)
{
    EXPECT_EQ(device_id("pci-0000:00:14.0-usb-0:1:1.0", 0, "/dev/video0"),
              device_id("pci-0000:00:14.0-usb-0:1:1.0", 0, "/dev/video4"));
    EXPECT_NE(device_id("pci-0000:00:14.0-usb-0:1:1.0", 0, "/dev/video0"),
              device_id("pci-0000:00:14.0-usb-0:1:1.0", 2, "/dev/video2"));
    EXPECT_EQ(device_id("", 0, "/dev/video3"), "v4l2:/dev/video3") << "without udev's path, the node is all there is";
}

} // namespace
