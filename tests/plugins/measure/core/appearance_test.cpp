/*
 * Checks how the process-wide appearance parameters get their defaults, how loading
 * measure-appearance.json limits them, and what saving writes back. Every test works on that one
 * shared parameter set, so the fixture resets it on both sides of a test and redirects the
 * settings directory to a temporary folder. The tests put a file there by hand or through
 * saveAppearance, call loadAppearance, and then read the shared set. A failed save or an
 * unreadable file has to leave both file and values as they were.
 */
#include "helper/directories.h"
#include "helper/files.h"
#include "helper/utf8.h"
#include "plugins/measure/core/appearance.h"

#include "measure_fakes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

using namespace Dodadar;

namespace {

class MeasureCoreAppearance : public ::testing::Test {
protected:
    // The set outlives a test, so it is reset before, against changes made elsewhere, and after,
    // for whatever runs next.
    MeasureCoreAppearance() { measure_test::resetAppearance(); }
    ~MeasureCoreAppearance() override { measure_test::resetAppearance(); }
    std::filesystem::path file() { return helper::to_path(settings_directory()) / "measure-appearance.json"; }

    measure_test::SettingsHome home;
};

TEST_F(MeasureCoreAppearance, DefaultsWithoutAFile)
{
    loadAppearance();
    const auto& a = appearanceParameters();
    struct Int {
        const wchar_t* name;
        int32_t value;
    };
    // Colours are signed 32-bit ARGB: -16745780 is 0xFF007ACC, -65536 is 0xFFFF0000 (opaque red)
    // and -1 is opaque white.
    for (const Int& p : {Int{L"LineWidth", 1}, Int{L"EdgeSize", 5}, Int{L"LineColor", -1},
                         Int{L"EdgeColor", -16745780}, Int{L"EdgeOverColor", -65536},
                         Int{L"AnnotationTextColor", -1}, Int{L"AnnotationBackColor", -13816528},
                         Int{L"AnnotationBorderColor", -16745780}, Int{L"Max-Scaling-Width", 400},
                         Int{L"FontSize", 13}}) {
        EXPECT_EQ(a.getIntParameter(p.name), p.value) << helper::wide_to_utf8(p.name);
    }
    for (const wchar_t* name : {L"AnnotationBorderEnabled", L"ShowOverlay", L"ShowScaleBar", L"ShowAreaMeasurand",
                                L"ShowArcAngle", L"ShowRectMeasurand", L"ShowPerimeterMeasurand",
                                L"ShowDiameterMeasurand", L"ShowRadiusMeasurand", L"ShowLengthMeasurand"}) {
        EXPECT_TRUE(a.getBoolParameter(name)) << helper::wide_to_utf8(name);
    }
    // Twenty is the ten integers plus the ten switches checked above, so adding a parameter means
    // extending this test; the front and back checks pin the order.
    EXPECT_EQ(a.parameterList().size(), 20u);
    EXPECT_EQ(a.parameterList().front()->name, L"LineWidth");
    EXPECT_EQ(a.parameterList().back()->name, L"ShowLengthMeasurand");

    // Colours never clamp: the whole 32-bit range is theirs.
    auto& colours = appearanceParameters();
    colours.setIntParameter(L"LineColor", INT32_MIN);
    EXPECT_EQ(colours.getIntParameter(L"LineColor"), INT32_MIN);

    EXPECT_EQ(settingsParameters().getStringParameter(L"lastDirectory"),
              helper::special_folder_path(helper::folder_documents));
}

TEST_F(MeasureCoreAppearance, LoadingClampsIntoTheRanges)
{
    // The key is spelled "paramaters" here and in the saved file checked below, so this spelling
    // is part of the format. Only LineWidth carries its own range; the other entries are limited
    // without one in the file.
    testsupport::write_file_bytes(file(), R"({"paramaters": {
        "LineWidth": {"type": "INT", "min": 1, "max": 10, "value": 25},
        "EdgeSize": {"type": "INT", "value": 3},
        "FontSize": {"type": "INT", "value": 40},
        "Max-Scaling-Width": {"type": "INT", "value": 1000},
        "EdgeColor": {"type": "INT", "value": 2130706432},
        "ShowOverlay": {"type": "BOOL", "value": false},
        "Unknown": {"type": "INT", "value": 5}}})");
    loadAppearance();
    const auto& a = appearanceParameters();
    EXPECT_EQ(a.getIntParameter(L"LineWidth"), 10);
    EXPECT_EQ(a.getIntParameter(L"EdgeSize"), 5);
    EXPECT_EQ(a.getIntParameter(L"FontSize"), 30);
    EXPECT_EQ(a.getIntParameter(L"Max-Scaling-Width"), 600);
    EXPECT_EQ(a.getIntParameter(L"EdgeColor"), 0x7F000000) << "a colour with alpha below 255 is kept";
    EXPECT_FALSE(a.getBoolParameter(L"ShowOverlay"));
    // LineColor is not in the file and keeps its default.
    EXPECT_EQ(a.getIntParameter(L"LineColor"), -1);
}

TEST_F(MeasureCoreAppearance, RoundTripAndSignedColoursInTheFile)
{
    auto& a = appearanceParameters();
    a.setIntParameter(L"LineWidth", 4);
    // The unsigned value does not fit int32_t, so it is stored as the negative number with the
    // same bits, -15720400.
    a.setIntParameter(L"AnnotationBackColor", static_cast<int32_t>(0xFF102030u));
    a.setBoolParameter(L"ShowRadiusMeasurand", false);
    ASSERT_TRUE(saveAppearance());
    const auto saved = nlohmann::json::parse(testsupport::read_file_bytes(file()));
    EXPECT_EQ(saved["paramaters"]["EdgeColor"]["value"], -16745780);
    EXPECT_EQ(saved["paramaters"]["AnnotationBackColor"]["value"], static_cast<int32_t>(0xFF102030u));

    // Without this reset the values would still be in memory and the checks would pass even if the
    // load did nothing.
    measure_test::resetAppearance();
    loadAppearance();
    EXPECT_EQ(a.getIntParameter(L"LineWidth"), 4);
    EXPECT_EQ(static_cast<uint32_t>(a.getIntParameter(L"AnnotationBackColor")), 0xFF102030u);
    EXPECT_FALSE(a.getBoolParameter(L"ShowRadiusMeasurand"));
}

TEST_F(MeasureCoreAppearance, FailuresAreLoggedAndChangeNothing)
{
    testsupport::write_file_bytes(file(), "old");
    // The fault hook is global. It is cleared right after the save so that later writes in the
    // process work again.
    helper::test_seams::set_write_fault([](const std::filesystem::path&) { return true; });
    testsupport::LogCapture log;
    EXPECT_FALSE(saveAppearance());
    helper::test_seams::set_write_fault(nullptr);
    EXPECT_TRUE(log.contains("Failed to save measure-appearance."));
    EXPECT_EQ(testsupport::read_file_bytes(file()), "old");

    loadAppearance(); // not JSON: logged by the parameter set, the values stay
    EXPECT_EQ(appearanceParameters().getIntParameter(L"LineWidth"), 1);
}

} // namespace
