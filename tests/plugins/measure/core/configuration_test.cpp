/*
 * Covers the per-device microscope configuration: how its file name is formed, how the JSON is
 * read and written, and how a Workspace loads, edits and saves it. The first tests call the
 * conversion functions directly on text; the later ones go through a Workspace bound to a device,
 * with the settings directory in a temporary folder. A Workspace reads the file in setDevice and
 * writes it on saveConfig, on a move to another device and when it is destroyed, so the scope of
 * the ws variable decides what is on disk at each check.
 */
#include "helper/directories.h"
#include "helper/files.h"
#include "helper/utf8.h"
#include "plugins/measure/core/config_file.h"
#include "plugins/measure/core/units.h"
#include "plugins/measure/core/workspace.h"

#include "measure_fakes.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <string>

using namespace Dodadar;
using measure_test::FakeLink;
using measure_test::SettingsHome;

namespace {

// Compared byte for byte with the written file, so key order, the four-space indent, "100.0" and
// the absence of a final newline all matter.
const std::string kDefaultFile = R"({
    "microscopes": [
        {
            "magnifications": [
                {
                    "decimal-planes": 2,
                    "dots-per-unit": 100.0,
                    "name": "1x",
                    "unit": "cm"
                }
            ],
            "name": "Microscope 1",
            "selected-magnification": "1x"
        }
    ],
    "selected-microscope": "Microscope 1"
})";

// A file with two microscopes, the second selected, its second magnification selected.
const std::string kTwoMicroscopes = R"({
    "microscopes": [
        {
            "magnifications": [
                {
                    "decimal-planes": 3,
                    "dots-per-unit": 2.5,
                    "name": "10x",
                    "unit": "Millimeter"
                }
            ],
            "name": "Bench",
            "selected-magnification": "10x"
        },
        {
            "magnifications": [
                {
                    "decimal-planes": 9,
                    "dots-per-unit": 0.10000000149011612,
                    "name": "5x",
                    "unit": "Micrometer"
                },
                {
                    "decimal-planes": 1,
                    "dots-per-unit": 1234.5,
                    "name": "50x ü",
                    "unit": "Inch"
                }
            ],
            "name": "Stereo",
            "selected-magnification": "50x ü"
        }
    ],
    "selected-microscope": "Stereo"
})";

std::filesystem::path settingsFile(const std::string& name)
{
    return helper::to_path(settings_directory()) / name;
}

// The unused parameter makes the caller hold a SettingsHome, without which the path would lead to
// the real settings directory. A file that does not exist reads as an empty string, which the test
// for the first write relies on.
std::string readConfig(const SettingsHome&, const std::string& name)
{
    return testsupport::read_file_bytes(settingsFile(name));
}

cvn_imagesource::DeviceID cam()
{
    return {L"Cam", L"1a2b"};
}

TEST(MeasureCoreConfig, FileNamesCleanTheDisplayName)
{
    // The second part of the id goes into parentheses; when it is empty, as in the next line, the
    // parentheses are left out too.
    EXPECT_EQ(configFileName({L"Cam", L"1a2b"}), "measure-config-Cam (1a2b).json");
    EXPECT_EQ(configFileName({L"A/B:C", L""}), "measure-config-A_B_C.json");
    // Each forbidden character becomes one underscore and runs are not merged: the three
    // characters >:" between a and b give three underscores.
    EXPECT_EQ(sanitiseDeviceName({L"<a>:\"b\"/c\\d?e*", L""}), "_a___b__c_d_e_");
    // Control characters would make a listing lie; everything else, Unicode included, stays.
    EXPECT_EQ(sanitiseDeviceName({std::wstring(L"x\ny\0z\u0085", 6), L"0"}), "x_y_z_ (0)");
    EXPECT_EQ(sanitiseDeviceName({L"Kamera \u00c4 \u65e5", L"ff"}), "Kamera \xC3\x84 \xE6\x97\xA5 (ff)");
    EXPECT_EQ(sanitiseDeviceName({L"..", L""}), "..");
}

TEST(MeasureCoreConfig, ReadsEveryValueAndSelection)
{
    const MicroscopeSet set = configFromJson(kTwoMicroscopes);
    ASSERT_EQ(set.microscopes.size(), 2u);
    // Compares pointers: the selection has to be the very object in the list, not an equal copy,
    // since edits go through either one.
    ASSERT_EQ(set.selected, set.microscopes[1]);
    const auto stereo = set.microscopes[1];
    EXPECT_EQ(stereo->name(), L"Stereo");
    ASSERT_EQ(stereo->magnifications().size(), 2u);
    const auto m = stereo->selectedMagnification();
    EXPECT_EQ(m, stereo->magnifications()[1]);
    EXPECT_EQ(m->name(), L"50x \u00fc");
    EXPECT_EQ(m->dotsPerUnit(), 1234.5f);
    EXPECT_EQ(m->unitText(), L"Inch");
    EXPECT_EQ(m->unit(), Inch);
    EXPECT_EQ(m->decimalPlanes(), 1);
    // Decimals outside 0 to 6 are kept as the file has them.
    EXPECT_EQ(stereo->magnifications()[0]->decimalPlanes(), 9);
    // The file holds 0.10000000149011612, which is the float 0.1f written out as a double. That is
    // why the text can come back unchanged below.
    EXPECT_EQ(stereo->magnifications()[0]->dotsPerUnit(), 0.1f);

    // Written back byte for byte.
    EXPECT_EQ(configToJson(set), kTwoMicroscopes);
}

TEST(MeasureCoreConfig, UnusableDotsPerUnitReadAs100)
{
    // Values that give no positive, normal float are replaced by 100. As a float, 1e-40 lies below
    // the smallest normal number and 1e39 above the largest, about 3.4e38; false reads as 0.
    for (const char* value : {"0", "-1", "false", "true", "1e-40", "1e39", "-0.0", "-1e300"}) {
        SCOPED_TRACE(value);
        const std::string text = std::string(R"({"microscopes": [{"magnifications": [{"decimal-planes": 2,
            "dots-per-unit": )") + value + R"(, "name": "1x", "unit": "cm"}], "name": "M",
            "selected-magnification": "1x"}], "selected-microscope": "M"})";
        const auto set = configFromJson(text);
        const float dots = set.selected->selectedMagnification()->dotsPerUnit();
        // true reads as 1, a usable calibration.
        EXPECT_EQ(dots, std::string(value) == "true" ? 1.f : 100.f);
    }
}

TEST(MeasureCoreConfig, UnmatchedNamesSelectTheFirst)
{
    // Both levels fall back on their own: "nobody" matches no microscope and gives M1, and within
    // M1 "zz" matches no magnification and gives "a".
    const auto set = configFromJson(R"({"microscopes": [
        {"magnifications": [{"decimal-planes": 2, "dots-per-unit": 5, "name": "a", "unit": "cm"},
                            {"decimal-planes": 2, "dots-per-unit": 6, "name": "b", "unit": "cm"}],
         "name": "M1", "selected-magnification": "zz"},
        {"magnifications": [{"decimal-planes": 2, "dots-per-unit": 7, "name": "c", "unit": "cm"}],
         "name": "M2", "selected-magnification": "c"}],
        "selected-microscope": "nobody"})");
    ASSERT_EQ(set.microscopes.size(), 2u);
    EXPECT_EQ(set.selected, set.microscopes[0]);
    EXPECT_EQ(set.selected->selectedMagnification()->name(), L"a");
}

TEST(MeasureCoreConfig, DamagedFilesThrow)
{
    // The cases are text that is no JSON, a wrong top level, missing or empty lists, a missing key
    // and values of the wrong type. Empty lists count as damage because there would be no first
    // entry to fall back to when a name does not match.
    const char* damaged[] = {
        "",
        "{",
        "[]",
        R"({"microscopes": [], "selected-microscope": "x"})",
        R"({"selected-microscope": "x"})",
        R"({"microscopes": [{"magnifications": [], "name": "M", "selected-magnification": ""}],
            "selected-microscope": "M"})",
        // a missing key reads as null and fails its type
        R"({"microscopes": [{"magnifications": [{"dots-per-unit": 1, "name": "a", "unit": "cm"}],
            "name": "M", "selected-magnification": "a"}], "selected-microscope": "M"})",
        R"({"microscopes": [{"magnifications": [{"decimal-planes": 2, "dots-per-unit": "1", "name": "a",
            "unit": "cm"}], "name": "M", "selected-magnification": "a"}], "selected-microscope": "M"})",
        R"({"microscopes": [{"magnifications": [{"decimal-planes": 2, "dots-per-unit": 1, "name": "a",
            "unit": "cm"}], "name": "M", "selected-magnification": "a"}], "selected-microscope": 3})",
    };
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        // The kind of exception is left open, as a parse error and a type error may differ.
        // Workspace turns such a failure into a log entry and the default microscope, as a later
        // test shows.
        EXPECT_ANY_THROW(configFromJson(text));
    }
}

// home is a fixture member, so it outlives the Workspace objects local to the tests. Their
// destructors write a file, which therefore still lands in the temporary folder.
class MeasureCoreConfigFile : public ::testing::Test {
protected:
    SettingsHome home;
    std::shared_ptr<FakeLink> link = std::make_shared<FakeLink>();
};

TEST_F(MeasureCoreConfigFile, WithoutAFileADeviceGetsMicroscope1AndWritesItOnClose)
{
    {
        // The inner block ends the workspace's life before the last check, because its destructor
        // is what writes the file.
        Workspace ws(nullptr, link);
        ws.setDevice(cam());
        ASSERT_EQ(ws.microscopes().size(), 1u);
        const auto m = ws.selectedConfiguration();
        ASSERT_TRUE(m);
        EXPECT_EQ(ws.selectedMicroscope()->name(), L"Microscope 1");
        EXPECT_EQ(m->name(), L"1x");
        EXPECT_EQ(m->dotsPerUnit(), 100.f);
        EXPECT_EQ(m->unitText(), L"cm");
        EXPECT_EQ(m->decimalPlanes(), 2);
        EXPECT_EQ(readConfig(home, "measure-config-Cam (1a2b).json"), "") << "written only when the workspace goes";
    }
    EXPECT_EQ(readConfig(home, "measure-config-Cam (1a2b).json"), kDefaultFile);
}

TEST_F(MeasureCoreConfigFile, SaveLoadSaveIsByteIdentical)
{
    testsupport::write_file_bytes(settingsFile("measure-config-Cam (1a2b).json"), kTwoMicroscopes);
    {
        Workspace ws(nullptr, link);
        ws.setDevice(cam());
        EXPECT_EQ(ws.selectedMicroscope()->name(), L"Stereo");
        EXPECT_EQ(ws.dotsPerUnit(), 1234.5f);
        EXPECT_EQ(ws.unitSymbol(), L"in");
        // The first comparison covers the explicit save, the one after the block the save made by
        // the destructor; both must reproduce the loaded text exactly.
        EXPECT_TRUE(ws.saveConfig());
        EXPECT_EQ(readConfig(home, "measure-config-Cam (1a2b).json"), kTwoMicroscopes);
    }
    EXPECT_EQ(readConfig(home, "measure-config-Cam (1a2b).json"), kTwoMicroscopes);
}

TEST_F(MeasureCoreConfigFile, DamagedFileIsLoggedAndGivesTheDefaultUntilTheNextSave)
{
    testsupport::write_file_bytes(settingsFile("measure-config-Cam (1a2b).json"), R"({"microscopes": []})");
    testsupport::LogCapture log;
    Workspace ws(nullptr, link);
    ws.setDevice(cam());
    EXPECT_TRUE(log.contains("Failed to load measure-configuration."));
    ASSERT_EQ(ws.microscopes().size(), 1u);
    EXPECT_EQ(ws.selectedMicroscope()->name(), L"Microscope 1");
    // ws is still alive here, so the damaged text is untouched. Loading alone does not overwrite
    // it with the default.
    EXPECT_EQ(readConfig(home, "measure-config-Cam (1a2b).json"), R"({"microscopes": []})");
}

TEST_F(MeasureCoreConfigFile, MovingToAnotherDevice)
{
    // Cam has no file and starts with Microscope 1. "Kept" is added and selected so that the
    // selection can be followed through two changes of device.
    Workspace ws(nullptr, link);
    ws.setDevice(cam());
    ws.addMicroscope(L"Kept");
    ws.selectMicroscope(L"Kept");

    // A device without a file keeps the microscopes it had; the old device's file is written.
    ws.setDevice({L"Other", L""});
    EXPECT_EQ(ws.selectedMicroscope()->name(), L"Kept");
    EXPECT_EQ(ws.microscopes().size(), 2u);
    // The switch to Other wrote this file, with the selection as it was at that moment and without
    // a call to saveConfig.
    EXPECT_NE(readConfig(home, "measure-config-Cam (1a2b).json").find("\"selected-microscope\": \"Kept\""),
              std::string::npos);

    // A file that names none of its microscopes selects its first, also over the selection the
    // workspace brought along (which is no longer in the list).
    testsupport::write_file_bytes(settingsFile("measure-config-Third.json"),
                                  R"({"microscopes": [{"magnifications": [{"decimal-planes": 2, "dots-per-unit": 4,
                                  "name": "m", "unit": "cm"}], "name": "Only", "selected-magnification": "m"}],
                                  "selected-microscope": "Kept"})");
    ws.setDevice({L"Third", L""});
    ASSERT_EQ(ws.microscopes().size(), 1u);
    // The file asks for "Kept", the name also selected before the switch, but its list holds just
    // "Only". Comparing pointers shows that the old selected object was dropped.
    EXPECT_EQ(ws.selectedMicroscope(), ws.microscopes()[0]);
    EXPECT_EQ(ws.dotsPerUnit(), 4.f);
}

TEST_F(MeasureCoreConfigFile, AFailedSaveKeepsTheFile)
{
    Workspace ws(nullptr, link);
    ws.setDevice(cam());
    // Puts the default on disk first, so the failed save has a known file to leave alone. "New"
    // exists in memory only.
    ASSERT_TRUE(ws.saveConfig());
    ws.addMicroscope(L"New");
    helper::test_seams::set_write_fault([](const std::filesystem::path&) { return true; });
    testsupport::LogCapture log;
    EXPECT_FALSE(ws.saveConfig());
    // Cleared while ws still lives, so its destructor can write normally after the last check.
    helper::test_seams::set_write_fault(nullptr);
    EXPECT_TRUE(log.contains("Failed to save measure-configuration."));
    EXPECT_EQ(readConfig(home, "measure-config-Cam (1a2b).json"), kDefaultFile);
}

TEST_F(MeasureCoreConfigFile, MicroscopesAndMagnificationsAreEditedByExactName)
{
    Workspace ws(nullptr, link);
    ws.setDevice(cam());
    // Names need not be unique. The list is now Microscope 1, B, B, C, and lookups take the first
    // match; the lower-case "b" further down matches nothing and leaves the selection as it was.
    ws.addMicroscope(L"B");
    ws.addMicroscope(L"B");
    ws.addMicroscope(L"C");
    EXPECT_EQ(ws.selectedMicroscope()->name(), L"Microscope 1") << "adding does not select";
    ws.selectMicroscope(L"b");
    EXPECT_EQ(ws.selectedMicroscope()->name(), L"Microscope 1");
    ws.selectMicroscope(L"B");
    EXPECT_EQ(ws.selectedMicroscope(), ws.microscopes()[1]);

    ws.removeMicroscope(L"B"); // the first of the two, which is selected; the selection stays
    ASSERT_EQ(ws.microscopes().size(), 3u);
    EXPECT_EQ(ws.microscopes()[1]->name(), L"B");
    // The selected object is the removed one, kept alive by the shared pointer, so it equals
    // neither remaining entry named B. Code that expects the selection to be in the list has to
    // allow for this.
    EXPECT_NE(ws.selectedMicroscope(), ws.microscopes()[1]);
    ws.removeMicroscope(L"none");
    EXPECT_EQ(ws.microscopes().size(), 3u);

    // A new Microscope already has one magnification, so the two added here sit at indexes 1 and
    // 2.
    Microscope m(L"M");
    m.addMagnification(std::make_shared<Configuration>(L"2x"));
    m.addMagnification(std::make_shared<Configuration>(L"2x"));
    // This copy of the pointer keeps the removed object alive. Its address cannot be reused, which
    // makes the comparisons below reliable.
    const auto first = m.magnifications()[1];
    EXPECT_TRUE(m.selectMagnification(L"2x"));
    EXPECT_EQ(m.selectedMagnification(), first);
    m.removeMagnification(L"2x");
    ASSERT_EQ(m.magnifications().size(), 2u);
    EXPECT_NE(m.magnifications()[1], first);
    EXPECT_EQ(m.selectedMagnification(), first);
    EXPECT_FALSE(m.selectMagnification(L"9x"));
}

TEST_F(MeasureCoreConfigFile, FormatValueUsesTheDecimalsClampedToSix)
{
    testsupport::write_file_bytes(settingsFile("measure-config-Cam (1a2b).json"), kTwoMicroscopes);
    Workspace ws(nullptr, link);
    ws.setDevice(cam());
    EXPECT_EQ(ws.formatValue(2.26f), "2.3"); // 1 decimal
    ws.selectedMicroscope()->selectMagnification(L"5x");
    EXPECT_EQ(ws.formatValue(1.0f / 3.0f), "0.333333"); // 9 in the file, 6 at most
    // German writes 1,5 with a comma, but the text must keep the point. The 5x magnification is
    // still selected, hence six decimals.
    testsupport::ScopedLocale german("de_DE.UTF-8");
    EXPECT_EQ(ws.formatValue(1.5f), "1.500000");
}

TEST(MeasureCoreConfigContext, WithoutASelectionDotsAre1AndTheUnitCm)
{
    SettingsHome home;
    // setDevice is not called, so there is no configuration and the fallbacks apply: 1 pixel per
    // unit, "cm" and two decimals. The missing selection is logged as well.
    Workspace ws(nullptr, std::make_shared<FakeLink>()); // bound to no device: no configuration
    testsupport::LogCapture log;
    EXPECT_EQ(ws.dotsPerUnit(), 1.f);
    EXPECT_EQ(ws.unitSymbol(), L"cm");
    EXPECT_TRUE(log.contains("No microsscope/config selected."));
    EXPECT_EQ(ws.formatValue(3.14159f), "3.14");
}

} // namespace
