// Every settings file the program reads, holding one value of the wrong type (text where a number
// belongs, a fraction where a whole number does, ...). The reader leaves that value at its
// default, but never in silence: the log names the file and the key, and the file as the user
// wrote it is kept as "<name>.bak" before the program writes its own in its place. A file the
// program wrote itself reads back without a copy.

#include "durability/settings_sessions.h"
#include "helper/directories.h"
#include "helper/utf8.h"
#include "imagesource/oq_imagesource.h"
#include "model/main_model.h"
#include "plugins/measure/core/appearance.h"
#include "plugins/measure/core/workspace.h"
#include "plugins/overlay/script_folder.h"
#include "plugins/video/plugin_avi.h"
#include "support/fixtures.h"
#include "ui/controller/window_settings.h"
#include "ui_test_support.h"
#include "vcaplib/test_api.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace durability;

// One settings file: its name in the settings folder, a text with one value of the wrong type,
// the key of that value, and a session of the program with it (read, then written back).
struct Row {
    const char* name;
    std::string file;
    std::string text;
    std::string key;
    std::function<void(const fs::path& settings)> session;
};

std::string parameters(const std::string& name, const std::string& value)
{
    return R"({"paramaters": {")" + name + R"(": {"value": )" + value + "}}}";
}

std::vector<Row> rows()
{
    const auto cameraSession = [](const fs::path&) { openAndCloseCamera(); };
    const auto filter = [](const std::string& name) { return cameraFile + "_" + name + "_.json"; };
    return {
        {"window settings", "window_settings.json",
         R"({"language": "de-DE", "position-size": {"position": {"x": 10, "y": 10}, "size": {"x": "800", "y": 600}}})",
         "position-size/size/x",
         [](const fs::path&) {
             load_window_settings();
             save_window_settings(L"en-US", {10, 10}, {800, 600});
         }},
        {"application settings", "configuration.json",
         R"({"application-settings": {"image_directory": 5, "devices": []}})", "application-settings/image_directory",
         [](const fs::path&) {
             app::MainModel model;
             model.load_application_settings();
             model.close_all_devices();
         }},
        {"device state", cameraFile + ".json", R"({"vcaplib-device-state": 1, "fps": "15"})", "fps", cameraSession},
        {"histogram settings", cameraFile + "_histogram.json", parameters("showZeros", R"("yes")"), "showZeros",
         cameraSession},
        {"sequence settings", cameraFile + "_sequence.json", parameters("jpgQuality", R"("90")"), "jpgQuality",
         cameraSession},
        {"invert filter", filter("Invert"), parameters("Enabled", R"("true")"), "Enabled", cameraSession},
        {"Sobel filter", filter("Sobel"), parameters("Enabled", "1"), "Enabled", cameraSession},
        {"brightness and contrast filter", filter("BrightnessContrast"), parameters("Brightness", "10.5"), "Brightness",
         cameraSession},
        {"perspective filter", filter("Perspective Correction"), parameters("Vertical Offset", R"("0.1")"),
         "Vertical Offset", cameraSession},
        {"vignetting filter", filter("Vignetting"), parameters("Power", "[1.5]"), "Power", cameraSession},
        {"overlay list", cameraFile + "_overlays.json", R"({"overlays": {"grid": {"enabled": "yes"}}})",
         "overlays/grid/enabled", [](const fs::path& s) { overlaySession(s, false); }},
        {"script parameters", cameraFile + "_overlay_grid.json", parameters("Spacing", R"("90")"), "Spacing",
         [](const fs::path& s) { overlaySession(s, true); }},
        {"measurement configuration", "measure-config-" + cameraFile + ".json",
         R"({"microscopes": [{"name": "M", "selected-magnification": "x", "magnifications": [)"
         R"({"name": "x", "dots-per-unit": "5", "unit": "mm", "decimal-planes": 2}]}], "selected-microscope": "M"})",
         "microscopes/0/magnifications/0/dots-per-unit",
         [](const fs::path&) {
             Dodadar::Workspace workspace(nullptr, std::make_shared<FixedFormatLink>());
             workspace.setDevice(cameraId);
             workspace.saveConfig();
         }},
        {"measurement appearance", "measure-appearance.json", parameters("LineWidth", R"("3")"), "LineWidth",
         [](const fs::path&) {
             Dodadar::loadAppearance();
             Dodadar::saveAppearance();
         }},
        {"measurement settings", "measure-settings.json", parameters("lastDirectory", "5"), "lastDirectory",
         [](const fs::path& s) {
             const std::wstring file = helper::from_path(s / "measure-settings.json");
             Dodadar::settingsParameters().loadFromFile(file);
             Dodadar::settingsParameters().saveToFile(file);
         }},
        {"video settings", "avi-settings.json", parameters("quality", "90.5"), "quality",
         [](const fs::path&) { app::PluginAvi plugin(nullptr, nullptr); }},
    };
}

class WrongTypedValues : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        uitest::ensureApplication();
        oq_imagesource::init_library();
    }
    ~WrongTypedValues() override
    {
        app::test_seams::reset_script_folder();
        VcapLib::TestApi::reset();
    }

    // A settings folder of its own for each row.
    fs::path freshSettings()
    {
        app::test_seams::reset_script_folder();
        VcapLib::TestApi::reset();
        configEnv.reset();
        configEnv = std::make_unique<testsupport::ScopedEnv>("XDG_CONFIG_HOME",
                                                             (home / ("config" + std::to_string(++cases))).string());
        return helper::to_path(settings_directory());
    }

    testsupport::TempDir home{"dodadar-wrong-types"};
    testsupport::ScopedEnv homeEnv{"HOME", home.path().string()};
    std::unique_ptr<testsupport::ScopedEnv> configEnv;
    int cases = 0;
};

// One line that names both the file and the key.
bool namesFileAndKey(const testsupport::LogCapture& log, const fs::path& file, const std::string& key)
{
    for (const std::string& line : log.texts()) {
        if (line.find("'" + helper::path_utf8(file) + "'") != std::string::npos &&
            line.find("\"" + key + "\"") != std::string::npos)
            return true;
    }
    return false;
}

TEST_F(WrongTypedValues, EverySettingsFileNamesTheKeyAndIsKeptBeforeItIsWrittenOver)
{
    const std::vector<Row> table = rows();
    ASSERT_EQ(table.size(), 16u);
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        const fs::path settings = freshSettings();
        const fs::path file = settings / row.file;
        testsupport::write_file_bytes(file, row.text);

        testsupport::LogCapture log;
        row.session(settings);

        EXPECT_TRUE(namesFileAndKey(log, file, row.key))
            << row.name << ": no line names the file and \"" << row.key << "\":\n"
            << testing::PrintToString(log.texts());
        const fs::path kept = fs::path(file) += ".bak";
        if (!fs::is_regular_file(kept)) {
            ADD_FAILURE() << row.name << ": not kept";
            continue;
        }
        EXPECT_EQ(testsupport::read_file_bytes(kept), row.text) << row.name;
        EXPECT_NE(testsupport::read_file_bytes(file), row.text) << row.name << ": not written over";

        // What the program wrote in its place reads without a word and without a copy.
        fs::remove(kept);
        log.clear();
        row.session(settings);
        EXPECT_FALSE(fs::exists(kept)) << row.name << ": its own file was set aside";
        EXPECT_FALSE(log.contains("'" + helper::path_utf8(file) + "'"))
            << row.name << ": " << testing::PrintToString(log.texts());
    }
}

} // namespace
