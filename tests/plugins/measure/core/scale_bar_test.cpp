/*
 * Checks how a calibration in pixels per unit becomes a scale bar: a round value, its length in
 * whole pixels and the text beside it. Table rows go through chooseScaleBar, first with a longest
 * length alone, then also with the room scaleBarRoom leaves in a target of a given width. Input
 * that no bar can be made from must give an empty result, and the text must not depend on the
 * locale.
 */
#include "plugins/measure/core/scale_bar.h"
#include "plugins/measure/core/units.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Dodadar;

namespace {

TEST(MeasureCoreScaleBar, ChoosesValueAndLength)
{
    struct Case {
        float pixelsPerUnit;
        int32_t maxWidth;
        float value;
        int32_t length;
    };
    // Lengths are cut, not rounded: 5 units at 37.5 px are 187.5 px and give 187. The longest
    // length is inclusive, as 1 unit at 400 px fills all 400, while at 401 px the value drops to
    // 0.5.
    const Case cases[] = {
        {1.f, 300, 200.f, 200},     {1000.f, 300, 0.2f, 200}, {37.5f, 400, 5.f, 187},
        {401.f, 400, 0.5f, 200},    {150.f, 400, 1.f, 150},   {2.5f, 400, 100.f, 250},
        {0.02f, 400, 10000.f, 200}, {400.f, 400, 1.f, 400},   {149.9f, 400, 2.f, 299},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.pixelsPerUnit << " px per unit, " << k.maxWidth);
        const auto choice = chooseScaleBar(k.pixelsPerUnit, k.maxWidth);
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->value, k.value);
        EXPECT_EQ(choice->length, k.length);
    }
}

// A view too narrow for the bar's box gets the longest of the steps that leaves the box within
// it, also below the usual shortest bar of 150 px.
TEST(MeasureCoreScaleBar, TheBoxStaysWithinANarrowTarget)
{
    struct Case {
        float pixelsPerUnit;
        int32_t targetWidth;
        float value;
        int32_t length;
    };
    // A bar may be at most the target width less 36: at 100 px per unit, 236 px just holds 200,
    // and 235 px falls back to 100. The cut length is what counts, so 299.8 px passes as 299 in
    // 335 px.
    const Case cases[] = {
        {100.f, 1000, 2.f, 200}, {100.f, 236, 2.f, 200},   {100.f, 235, 1.f, 100}, {100.f, 120, 0.5f, 50},
        {1.f, 200, 100.f, 100},  {1000.f, 136, 0.1f, 100}, {37.5f, 136, 2.f, 75},  {149.9f, 335, 2.f, 299},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.pixelsPerUnit << " px per unit, " << k.targetWidth << " px wide");
        const int32_t room = scaleBarRoom(k.targetWidth);
        const auto choice = chooseScaleBar(k.pixelsPerUnit, 400, room);
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->value, k.value);
        EXPECT_EQ(choice->length, k.length);
        // The box's right edge (bar length + 24) keeps 11 px from the target's edge.
        EXPECT_LE(choice->length + 24, k.targetWidth - 12);
    }
    // A width of 36 leaves exactly 0 px for the bar, and smaller widths leave less than nothing.
    for (int32_t width : {36, 0, -5}) {
        SCOPED_TRACE(width);
        EXPECT_FALSE(chooseScaleBar(100.f, 400, scaleBarRoom(width)));
    }
}

TEST(MeasureCoreScaleBar, NoBarForUnusableCalibrations)
{
    const float inf = std::numeric_limits<float>::infinity();
    // The last two are positive but subnormal: at 1e-38 px per unit a bar of 150 px would stand
    // for 1.5e40 units, more than a float can hold.
    for (float p : {0.f, -0.f, -1.f, std::nanf(""), inf, -inf, 1e-38f, 3e-39f}) {
        SCOPED_TRACE(p);
        EXPECT_FALSE(chooseScaleBar(p, 400));
    }
    // A longest bar no length fits gives up as well.
    EXPECT_FALSE(chooseScaleBar(5.f, -1));
    EXPECT_FALSE(chooseScaleBar(5.f, 0));
}

TEST(MeasureCoreScaleBar, TextWithoutTrailingZeros)
{
    testsupport::ScopedLocale german("de_DE.UTF-8"); // never a decimal comma
    EXPECT_EQ(scaleBarText(2.f, Millimeter), L"2 mm");
    EXPECT_EQ(scaleBarText(0.5f, Millimeter), L"0.5 mm");
    EXPECT_EQ(scaleBarText(1.f, Millimeter), L"1 mm");
    EXPECT_EQ(scaleBarText(10.f, Millimeter), L"10 mm");
    EXPECT_EQ(scaleBarText(100.f, Micrometer), L"100 \u00B5m");
    EXPECT_EQ(scaleBarText(0.2f, Centimeter), L"0.2 cm");
    EXPECT_EQ(scaleBarText(0.01f, Inch), L"0.01 in");
    EXPECT_EQ(scaleBarText(2.f, 42), L"2 Unknown");
}

} // namespace
