// The rules that pick a device's default format and rate, the rate after a format change, the
// format after a binning change, and the binning labels.

#include "model/format_rules.h"

#include "model_test_kit.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace cvn_imagesource;
using model_test::format;
using model_test::rgb32;
using Formats = std::vector<video_format_info>;

// Tests the rules as plain functions on hand-made lists, with no device involved. The first groups
// narrow a list to its preferred type and then choose one default from it, so the second step only
// sees what the first lets through. The rest cover frame rates, binning labels and the format to
// take when binning changes. Most expectations hinge on list order, which settles ties, so
// reordering a case's entries can change its result.
std::vector<std::string> names(const Formats& formats)
{
    std::vector<std::string> out;
    for (const auto& f : formats)
        out.push_back(f.name);
    return out;
}

TEST(PreferredFormats, TheMostWantedTypeTakesAllItsFormatsInListOrder)
{
    struct Case {
        const char* what;
        Formats formats;
        std::vector<std::string> preferred;
    };
    // Only one type survives, with its entries in their given order: two RGB32 sizes stay while
    // RGB24 and RGB64 drop out. Within 8-bit Bayer the type decides, not the position, so GRBG8
    // wins although BGGR8 is listed first. MONO16 and YUY2 are never preferred, which leaves an
    // empty result rather than a fallback.
    const Case cases[] = {
        {"RGB32 before RGB64 and RGB24",
         {format(RGB24, 640, 480), format(RGB64, 640, 480), rgb32(1280, 960), rgb32(640, 480)},
         {"RGB32 (1280x960)", "RGB32 (640x480)"}},
        {"RGB64 before RGB24", {format(RGB24, 640, 480), format(RGB64, 320, 240)}, {"RGB64 (320x240)"}},
        {"RGB24 alone", {format(RGB24, 640, 480)}, {"RGB24 (640x480)"}},
        {"MONO8 before Bayer", {format(RGGB8, 640, 480), format(MONO8, 640, 480)}, {"MONO8 (640x480)"}},
        {"8-bit Bayer in code order", {format(BGGR8, 64, 48), format(GRBG8, 64, 48)}, {"GRBG8 (64x48)"}},
        {"16-bit Bayer last", {format(MONO16, 64, 48), format(GBRG16, 64, 48)}, {"GBRG16 (64x48)"}},
        {"MONO16 only: none", {format(MONO16, 640, 480), format(MONO16, 1280, 960)}, {}},
        {"YUY2 only: none", {format(YUY2, 640, 480)}, {}},
        {"empty list", {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(app::preferred_videoformats(c.formats)), c.preferred) << c.what;
}

TEST(DefaultFormat, TableOrderBeatsSizeAndTheLargestAreaDecidesOffTheTable)
{
    struct Case {
        const char* what;
        Formats formats;
        std::string expected;
    };
    // A size in the table wins over a larger one outside it: 2560x1920 is taken although 2592x1944
    // has more pixels. The type is settled first, so RGB24 at 640x480 loses to RGB32 at 800x600.
    // Off the table the area counts: 800x600 and 960x500 both give 480,000, and the first stays.
    // 60000x60000 is 3,600,000,000, which would turn negative in a signed 32-bit int and lose to
    // 800x600.
    const Case cases[] = {
        {"3840x2160 beats a larger 4096x3000", {rgb32(1920, 1080), rgb32(4096, 3000), rgb32(3840, 2160)},
         "RGB32 (3840x2160)"},
        {"row 3 of the colour camera's sizes", {rgb32(640, 480), rgb32(2592, 1944), rgb32(2560, 1920)},
         "RGB32 (2560x1920)"},
        {"row 12 for an RGB24-only device", {format(RGB24, 320, 240), format(RGB24, 640, 480)}, "RGB24 (640x480)"},
        {"a table size of another type does not count", {format(RGB24, 640, 480), rgb32(800, 600)},
         "RGB32 (800x600)"},
        {"equal areas: the first", {rgb32(800, 600), rgb32(960, 500)}, "RGB32 (800x600)"},
        {"larger area later", {rgb32(800, 600), rgb32(1000, 1000)}, "RGB32 (1000x1000)"},
        {"areas beyond 32 bits", {rgb32(70000, 40000), rgb32(60000, 60000), rgb32(800, 600)}, "RGB32 (60000x60000)"},
        {"the first of two formats of one size", {format(MONO8, 640, 480), {640, 480, 1, MONO8, "MONO8 (640x480) b"}},
         "MONO8 (640x480)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::default_videoformat(c.formats), c.expected) << c.what;
}

TEST(DefaultFormat, NoPreferredFormatIsAnInvalidList)
{
    // The second list is not empty, but MONO16 is filtered out, so it fails in the same way as the
    // empty one.
    for (const Formats& formats : {Formats{}, Formats{format(MONO16, 640, 480)}}) {
        try {
            app::default_videoformat(formats);
            FAIL() << "expected a throw";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid videoformat list.");
        }
    }
}

TEST(DefaultRate, TheDevicesOrderDecides)
{
    struct Case {
        std::vector<float> rates;
        float expected;
    };
    // With 15 and 30 both offered, the one listed earlier is taken: 15 in the rising list, 30 in
    // the falling one. Where neither is offered the last entry is the result, as in 120, 60 giving
    // 60. No rates give 0.
    const Case cases[] = {
        {{15.0f, 30.0f, 60.0f}, 15.0f},
        {{59.94f, 30.0f, 15.0f, 7.5f, 3.75f}, 30.0f},
        {{7.5f, 12.5f}, 12.5f},
        {{12.5f, 7.5f, 12.5f}, 12.5f},
        {{120.0f, 60.0f}, 60.0f},
        {{10.0f}, 10.0f},
        {{}, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::default_framerate(c.rates), c.expected) << ::testing::PrintToString(c.rates);
}

TEST(NearestRate, TheFirstOfEqualDistancesWinsAndNoRatesKeepTheOldOne)
{
    // Both rates are 5 away from 30, so swapping them in the next line swaps the answer.
    EXPECT_EQ(app::nearest_framerate(30.0f, {25.0f, 35.0f}), 25.0f);
    EXPECT_EQ(app::nearest_framerate(30.0f, {35.0f, 25.0f}), 35.0f);
    EXPECT_EQ(app::nearest_framerate(30.0f, {10.0f, 29.97f, 60.0f}), 29.97f);
    EXPECT_EQ(app::nearest_framerate(30.0f, {}), 30.0f);
    EXPECT_EQ(app::nearest_framerate(0.0f, {15.0f, 7.5f}), 7.5f);
}

TEST(BinningLabel, SpellsTheFactors)
{
    struct Case {
        binning_mode mode;
        const char* label;
    };
    // The factors are horizontal, then vertical, and a last value of 0 says Skipping instead of
    // Binning. Equal factors are written once without a direction; unequal ones name the vertical
    // first. A pair of zeros counts as disabled, but a single zero next to 3 is spelled out as
    // "0x".
    const Case cases[] = {
        {{1, 1, 1}, "Binning Disabled"},
        {{1, 1, 0}, "Skipping Disabled"},
        {{0, 0, 1}, "Binning Disabled"},
        {{2, 1, 1}, "Binning 2x Horizontal"},
        {{1, 4, 0}, "Skipping 4x Vertical"},
        {{2, 2, 1}, "Binning 2x"},
        {{2, 4, 1}, "Binning 4x Vertical 2x Horizontal"},
        {{4, 2, 0}, "Skipping 2x Vertical 4x Horizontal"},
        {{3, 0, 1}, "Binning 0x Vertical 3x Horizontal"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::binning_mode_label(c.mode), c.label);
}

TEST(FormatForBinning, NearestAreaOfTheOldTypeElseOfAnyType)
{
    const binning_mode off{1, 1, 1}, two{2, 2, 1}, four{4, 4, 1};
    // The wanted area is the old one scaled by the change in binning: 1280x960 is 1,228,800, and
    // going to 2x2 divides it by 4 to 307,200. 648x486 is 314,928, only 7,728 away.
    const Formats halved = {rgb32(320, 240), rgb32(648, 486), format(RGB24, 640, 480), rgb32(1296, 972)};
    auto chosen = app::format_for_binning(halved, rgb32(1280, 960), off, two);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->name, "RGB32 (648x486)"); // 640x480 of RGB24 is nearer, but of another type

    // Back from 2x2 at 640x480 to off: 1280x960 is wanted.
    chosen = app::format_for_binning({rgb32(640, 480), rgb32(1280, 960), rgb32(2592, 1944)}, rgb32(640, 480), two, off);
    // The result may be empty, so it is checked before each use of its name. Here 307,200 times 4
    // is exactly 1280x960.
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->name, "RGB32 (1280x960)");

    // Equal distances: the first.
    chosen = app::format_for_binning({rgb32(100, 100), rgb32(188, 100)}, rgb32(240, 240), off, two);
    // 240x240 divided by 4 is 14,400; 10,000 and 18,800 are both 4,400 away.
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->name, "RGB32 (100x100)");

    // No format of the old type left: the nearest of all, never an empty name.
    chosen = app::format_for_binning({format(MONO8, 320, 240), format(MONO8, 640, 480)}, rgb32(2560, 1920), off, four);
    // 2560x1920 divided by 16 is 307,200, which 640x480 meets exactly.
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->name, "MONO8 (640x480)");

    // Areas far beyond the old bound of 9999999 are still compared.
    chosen = app::format_for_binning({rgb32(4096, 3000), rgb32(8192, 6000)}, rgb32(8192, 6000), two, off);
    // The wanted area is 196,608,000. 8192x6000 misses it by 147,456,000 and 4096x3000 by
    // 184,320,000.
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->name, "RGB32 (8192x6000)");

    // Only an empty list gives no format.
    EXPECT_FALSE(app::format_for_binning({}, rgb32(640, 480), off, two));
}

} // namespace
