#include "imagesource/device_id.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using cvn_imagesource::DeviceID;

TEST(DeviceID, DisplayName)
{
    struct row {
        DeviceID id;
        std::wstring shown;
    };
    const row rows[] = {
        {{L"USB Camera", L"1a2b3c"}, L"USB Camera (1a2b3c)"},
        {{L"Import image", L""}, L"Import image"},
        {{L"Cam", L"0"}, L"Cam (0)"},
        {{L"", L"ff"}, L" (ff)"},
        {{L"Kamera \u00e4\U0001F4F7", L"ff"}, L"Kamera \u00e4\U0001F4F7 (ff)"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.shown.begin(), r.shown.end()));
        EXPECT_EQ(r.id.display_name(), r.shown);
    }
}

TEST(DeviceID, EqualityAndOrder)
{
    struct row {
        DeviceID a, b;
        bool equal, less, greater;
    };
    const row rows[] = {
        {{L"a", L"b"}, {L"a", L"b"}, true, false, false},
        // Case-sensitive, no normalisation.
        {{L"a", L"b"}, {L"a", L"B"}, false, false, true},
        {{L"A", L"x"}, {L"a", L"x"}, false, true, false},
        // A prefix comes first.
        {{L"ab", L""}, {L"abc", L""}, false, true, false},
        {{L"Cam", L""}, {L"Cam", L"1"}, false, true, false},
        // Same display name, different fields: not equal, yet equivalent for ordering.
        {{L"a (b)", L""}, {L"a", L"b"}, false, false, false},
        // Code points, not UTF-16 units: U+FF21 sorts before U+1F600 (in UTF-16 it would not).
        {{L"\uFF21", L""}, {L"\U0001F600", L""}, false, true, false},
        {{L"z", L""}, {L"\u00e4", L""}, false, true, false},
        // Ordered inside the " (", the serial and the ")" the display name adds.
        {{L"a", L"1"}, {L"a!", L""}, false, true, false},
        {{L"a", L"b"}, {L"a (", L""}, false, false, true},
        {{L"a", L"b"}, {L"a (c", L""}, false, true, false},
        {{L"a", L"b"}, {L"a (b)x", L""}, false, true, false},
        {{L"a", L"b"}, {L"a (b(", L""}, false, false, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.a.name.begin(), r.a.name.end()) + " / " + std::string(r.b.name.begin(), r.b.name.end()));
        EXPECT_EQ(r.a == r.b, r.equal);
        EXPECT_EQ(r.b == r.a, r.equal);
        EXPECT_EQ(r.a < r.b, r.less);
        EXPECT_EQ(r.b < r.a, r.greater);
    }
}

TEST(DeviceID, MapKeyedByIdentityMergesEqualDisplayNames)
{
    std::map<DeviceID, int> devices;
    devices[{L"b", L""}] = 1;
    devices[{L"a", L"2"}] = 2;
    devices[{L"a (2)", L""}] = 3; // the same key as the one before
    devices[{L"a", L""}] = 4;
    ASSERT_EQ(devices.size(), 3u);
    auto it = devices.begin();
    EXPECT_EQ(it->first.display_name(), L"a");
    EXPECT_EQ((++it)->second, 3);
    EXPECT_EQ((++it)->first.display_name(), L"b");
}
