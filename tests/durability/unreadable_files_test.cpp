// Every kind of file the program reads, put where the program looks for it as something no
// reader can use: a named pipe, a folder, a link to /dev/zero and a file just over its kind's
// size cap. Each reader refuses it at once and says which file and why; a settings file that
// could not be read is kept as "<name>.bak" before the program writes its own in its place.

#include "app/qt_context.h"
#include "durability/settings_sessions.h"
#include "gx/controls/gui_context.h"
#include "gx/graphics.h"
#include "gx/image_font.h"
#include "gx/qt/memory_graphics.h"
#include "helper/directories.h"
#include "helper/localization.h"
#include "helper/read_file.h"
#include "helper/static_tables.h"
#include "helper/utf8.h"
#include "imagesource/bitmap_imagesource.h"
#include "imagesource/oq_imagesource.h"
#include "model/main_model.h"
#include "plugins/measure/core/appearance.h"
#include "plugins/measure/core/device_link.h"
#include "plugins/measure/core/workspace.h"
#include "plugins/overlay/plugin_overlay.h"
#include "plugins/overlay/script_folder.h"
#include "plugins/video/plugin_avi.h"
#include "support/fixtures.h"
#include "support/named_device_overlay_host.h"
#include "ui/controller/window_settings.h"
#include "ui_test_support.h"
#include "vcaplib/test_api.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace durability;
using namespace std::chrono_literals;

// The endless device the links point to: a node of /dev/zero's own in the test's folder where
// this process may make one (root), so that a fault that writes through a link can only spoil
// that node, never the system's /dev/zero.
fs::path zeroDevice()
{
    static const fs::path device = [] {
        static testsupport::TempDir folder{"dodadar-zero"};
        const fs::path node = folder / "zero";
        return ::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0 ? node : fs::path("/dev/zero");
    }();
    return device;
}

// What stands where a file is expected.
struct Damage {
    const char* name;
    const char* reason; // part of the reason the reader gives
    void (*make)(const fs::path& path, std::uintmax_t cap);
};

const Damage unreadable[] = {
    {"named pipe", "named pipe", [](const fs::path& p, std::uintmax_t) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    {"folder", "folder", [](const fs::path& p, std::uintmax_t) { fs::create_directory(p); }},
    {"link to /dev/zero", "device", [](const fs::path& p, std::uintmax_t) { fs::create_symlink(zeroDevice(), p); }},
    // Sparse: as large as the cap allows and one byte more, without the disk holding it.
    {"file over the cap", "larger than",
     [](const fs::path& p, std::uintmax_t cap) {
         testsupport::write_file_bytes(p, "{");
         fs::resize_file(p, cap + 1);
     }},
};

// A settings file that is there but is no settings text.
const Damage garbage{"cut-off text", "", [](const fs::path& p, std::uintmax_t) {
                         testsupport::write_file_bytes(p, "{\"cut");
                     }};

class UnreadableFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        uitest::ensureApplication();
        oq_imagesource::init_library();
    }

    UnreadableFiles()
    {
        // The program's data folder, copied, so that its files can be spoilt.
        fs::copy(testsupport::bin_directory() / "data", data, fs::copy_options::recursive);
        helper::set_app_directories(helper::from_path(data), L"");
        set_resource_directory(helper::from_path(data));
        language = current_language_state();
    }
    ~UnreadableFiles() override
    {
        app::test_seams::reset_script_folder();
        VcapLib::TestApi::reset();
        set_language_state(language.json ? *language.json : nlohmann::json(), language.code);
        set_resource_directory(L"");
        helper::set_app_directories(L"", L"");
    }

    // A settings folder of its own for each case.
    fs::path freshSettings()
    {
        app::test_seams::reset_script_folder();
        VcapLib::TestApi::reset();
        config = home / ("config" + std::to_string(++cases));
        configEnv.reset();
        configEnv = std::make_unique<testsupport::ScopedEnv>("XDG_CONFIG_HOME", config.string());
        const fs::path settings = helper::to_path(settings_directory());
        return settings;
    }

    testsupport::TempDir home{"dodadar-unreadable"};
    testsupport::ScopedEnv homeEnv{"HOME", home.path().string()};
    fs::path data = home / "data";
    fs::path config;
    std::unique_ptr<testsupport::ScopedEnv> configEnv;
    int cases = 0;
    LanguageState language;
};

// One kind of file the program reads: where it lies, its size cap, and the program's reading of
// it (for a settings file, a session: read, then written back).
struct Reader {
    const char* name;
    std::function<fs::path(const fs::path& settings, const fs::path& data)> path;
    std::uintmax_t cap;
    std::function<void(const fs::path& settings, const fs::path& data, const fs::path& file)> read;
    bool settings; // replaced by the program: kept as <name>.bak when it cannot be read
};

fs::path inSettings(const fs::path& settings, const std::string& name)
{
    return settings / name;
}

std::vector<Reader> readers()
{
    using helper::read_cap::settings;
    const auto settingsFile = [](std::string name) {
        return [name](const fs::path& s, const fs::path&) { return inSettings(s, name); };
    };
    const auto dataFile = [](std::string name) { return [name](const fs::path&, const fs::path& d) { return d / name; }; };
    return {
        {"window settings", settingsFile("window_settings.json"), settings,
         [](auto&, auto&, auto&) {
             load_window_settings();
             save_window_settings(L"en-US", {10, 10}, {800, 600});
         },
         true},
        {"application settings", settingsFile("configuration.json"), settings,
         [](auto&, auto&, auto&) {
             app::MainModel model;
             model.load_application_settings();
             model.close_all_devices();
         },
         true},
        {"device state", settingsFile(cameraFile + ".json"), settings, [](auto&, auto&, auto&) { openAndCloseCamera(); },
         true},
        {"histogram settings", settingsFile(cameraFile + "_histogram.json"), settings,
         [](auto&, auto&, auto&) { openAndCloseCamera(); }, true},
        {"sequence settings", settingsFile(cameraFile + "_sequence.json"), settings,
         [](auto&, auto&, auto&) { openAndCloseCamera(); }, true},
        {"filter settings", settingsFile(cameraFile + "_Sobel_.json"), settings,
         [](auto&, auto&, auto&) { openAndCloseCamera(); }, true},
        {"overlay list", settingsFile(cameraFile + "_overlays.json"), settings,
         [](const fs::path& s, auto&, auto&) { overlaySession(s, false); }, true},
        {"script parameters", settingsFile(cameraFile + "_overlay_grid.json"), settings,
         [](const fs::path& s, auto&, auto&) { overlaySession(s, true); }, true},
        {"measurement configuration", settingsFile("measure-config-" + cameraFile + ".json"), settings,
         [](auto&, auto&, auto&) {
             Dodadar::Workspace workspace(nullptr, std::make_shared<FixedFormatLink>());
             workspace.setDevice(cameraId);
             workspace.saveConfig();
         },
         true},
        {"measurement appearance", settingsFile("measure-appearance.json"), settings,
         [](auto&, auto&, auto&) {
             Dodadar::loadAppearance();
             Dodadar::saveAppearance();
         },
         true},
        {"measurement settings", settingsFile("measure-settings.json"), settings,
         [](auto&, auto&, const fs::path& file) {
             Dodadar::settingsParameters().loadFromFile(helper::from_path(file));
             Dodadar::settingsParameters().saveToFile(helper::from_path(file));
         },
         true},
        {"video settings", settingsFile("avi-settings.json"), settings,
         [](auto&, auto&, auto&) { app::PluginAvi plugin(nullptr, nullptr); }, true},
        {"script", [](const fs::path& s, const fs::path&) { return s / "scripts" / "grid.lua"; }, settings,
         [](const fs::path& s, auto&, auto&) { overlaySession(s, true); }, false},
        {"language file", dataFile("de-DE.json"), settings,
         [](auto&, auto&, auto&) { Localization::loadLanguageOrEnglish(L"de-DE"); }, false},
        {"skin", dataFile("windows10.json"), settings,
         [](auto&, auto&, auto&) {
             std::vector<uint32_t> pixels(64 * 64);
             const auto graphics =
                 app::QtView::createMemoryGraphics(pixels.data(), 64, 64, 256, cvngx::PixelFormat_RGB32, false);
             cvngx::GuiContext gui(*graphics);
         },
         false},
        {"style sheet", dataFile("dark-theme.txt"), settings,
         [](auto&, auto&, const fs::path& file) { application::load_style_sheet(helper::path_utf8(file)); }, false},
        {"font", dataFile("OpenSans-Regular.ttf"), helper::read_cap::font,
         [](auto&, auto&, const fs::path& file) { cvngx::ImageFont::load(file.string(), 12); }, false},
        {"picture", dataFile("main_icon.png"), helper::read_cap::picture,
         [](auto&, auto&, auto&) { application::qt_context().load_pixmap(L"main_icon.png"); }, false},
        {"image", dataFile("cursor.png"), helper::read_cap::picture,
         [](auto&, auto&, auto&) {
             std::vector<uint32_t> pixels(64 * 64);
             const auto graphics =
                 app::QtView::createMemoryGraphics(pixels.data(), 64, 64, 256, cvngx::PixelFormat_RGB32, false);
             graphics->loadImage(L"cursor.png");
         },
         false},
        {"objects file", [](const fs::path& s, const fs::path&) { return s / "objects.oqmo"; }, helper::read_cap::objects,
         [](auto&, auto&, const fs::path& file) {
             Dodadar::Workspace workspace(nullptr, std::make_shared<FixedFormatLink>());
             workspace.loadObjects(helper::path_utf8(file));
         },
         false},
        {"still image", [](const fs::path& s, const fs::path&) { return s / "picture.png"; }, helper::read_cap::picture,
         [](auto&, auto&, const fs::path& file) { CVN::bitmap_imagesource().open(helper::from_path(file)); }, false},
    };
}

// Runs the reading and answers everything it reported: the text of an exception it threw and
// every line it logged. A reader still busy after a while is failed; one that waits on a named
// pipe is let go by opening the pipe's other end, so that the table goes on.
std::string readReporting(const std::function<void()>& read, const fs::path& file, const std::string& what)
{
    testsupport::LogCapture log;
    std::string thrown;
    auto done = std::async(std::launch::async, [&] {
        try {
            read();
        } catch (const std::exception& e) {
            thrown = e.what();
        }
    });
    if (done.wait_for(60s) != std::future_status::ready) {
        ADD_FAILURE() << what << ": still reading after a minute";
        const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    done.get();
    std::string report = thrown;
    for (const auto& line : log.texts())
        report += "\n" + line;
    return report;
}

TEST_F(UnreadableFiles, EveryReaderRefusesThemAtOnceNamingTheFileAndTheReason)
{
    for (const Reader& reader : readers()) {
        for (const Damage& damage : unreadable) {
            const std::string what = std::string(reader.name) + " as a " + damage.name;
            SCOPED_TRACE(what);
            const fs::path settings = freshSettings();
            const fs::path file = reader.path(settings, data);
            fs::create_directories(file.parent_path());
            const fs::path saved = home / "saved";
            if (fs::exists(file))
                fs::rename(file, saved);
            damage.make(file, reader.cap);

            const std::string report = readReporting([&] { reader.read(settings, data, file); }, file, what);
            const std::string named = "Cannot read the file '" + helper::path_utf8(file) + "': ";
            const auto at = report.find(named);
            EXPECT_NE(at, std::string::npos) << what << ": nothing names the file:\n" << report;
            if (at != std::string::npos) {
                EXPECT_NE(report.find(damage.reason, at), std::string::npos) << what << ": no reason:\n" << report;
            }

            // The data folder as it was, for the next case.
            std::error_code ec;
            fs::remove(file, ec);
            fs::remove(fs::path(file) += ".bak", ec);
            if (fs::exists(saved))
                fs::rename(saved, file);
        }
    }
}

TEST_F(UnreadableFiles, ASettingsFileThatCannotBeReadIsKeptBeforeItIsReplaced)
{
    std::vector<Damage> damages(std::begin(unreadable), std::end(unreadable));
    damages.push_back(garbage);
    for (const Reader& reader : readers()) {
        if (!reader.settings)
            continue;
        for (const Damage& damage : damages) {
            const std::string what = std::string(reader.name) + " as a " + damage.name;
            SCOPED_TRACE(what);
            const fs::path settings = freshSettings();
            const fs::path file = reader.path(settings, data);
            damage.make(file, reader.cap);
            struct stat before {};
            ASSERT_EQ(::lstat(file.c_str(), &before), 0);

            testsupport::LogCapture log;
            reader.read(settings, data, file);

            // The file as it was, under the name the log gives: what could not be read at all
            // moved aside, a text that could not be understood copied byte for byte.
            const fs::path kept = fs::path(file) += ".bak";
            struct stat after {};
            EXPECT_EQ(::lstat(kept.c_str(), &after), 0) << what << ": not kept";
            if (std::string(damage.name) == garbage.name) {
                EXPECT_EQ(testsupport::read_file_bytes(kept), "{\"cut") << what;
            } else {
                EXPECT_EQ(after.st_ino, before.st_ino) << what;
            }
            EXPECT_TRUE(log.contains("'" + helper::path_utf8(file) + "'")) << what << ": the log does not name it";
            EXPECT_TRUE(log.contains("'" + helper::path_utf8(kept) + "'")) << what << ": the log does not name the copy";
            // And the program's own file in its place.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << what << ": not written again";
        }
    }
}

TEST_F(UnreadableFiles, SettingsFilesThatReadWellAreNotSetAside)
{
    for (const Reader& reader : readers()) {
        if (!reader.settings)
            continue;
        SCOPED_TRACE(reader.name);
        const fs::path settings = freshSettings();
        const fs::path file = reader.path(settings, data);
        reader.read(settings, data, file); // from nothing: every file written
        ASSERT_TRUE(fs::is_regular_file(file)) << reader.name;
        reader.read(settings, data, file); // and read back
        for (const auto& entry : fs::recursive_directory_iterator(settings))
            EXPECT_NE(entry.path().extension(), ".bak") << entry.path();
    }
}

} // namespace
