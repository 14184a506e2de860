/*
 * Checks how the window settings are read from and written to a JSON file in the account's
 * settings directory. Account points the environment at a temporary folder, so the functions under
 * test find their file there without being told a path. The table writes a file, loads it and
 * compares the settings, the backup beside the file and the number of log lines; the later tests
 * mostly look at what saving leaves. The file holds a position and a size while the settings hold
 * edges, so x 10 with width 800 is expected as right 810.
 */
#include "ui/controller/window_settings.h"

#include "helper/directories.h"
#include "helper/product.h"
#include "helper/utf8.h"

#include "support/fixtures.h"

#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// An account whose settings directory lies in a temporary folder.
struct Account {
    // Must stay the first member: the two below read its path while they are initialised, and they
    // are destroyed before the folder is.
    testsupport::TempDir tmp;
    testsupport::ScopedEnv home{"HOME", tmp.path().string()};
    testsupport::ScopedEnv config{"XDG_CONFIG_HOME", (tmp / "config").string()};
    fs::path file() const { return helper::to_path(settings_directory()) / "window_settings.json"; }
};

// The screens share the edge at x = 1920 and end at 3840. A window from -800 to 0 touches the
// first without covering a pixel of it, which counts as lying on no screen.
const std::vector<cvngx::Rect> two_screens{{0, 0, 1920, 1080}, {1920, 0, 3840, 1200}};

struct LoadCase {
    const char* name;
    std::optional<std::string> file; // nullopt: no file
    std::vector<cvngx::Rect> screens;
    WindowSettings expected;
    std::string logged; // expected fragment of the only warning or error; empty: nothing logged
};

// The "position-size" member, its numbers as they stand in the file.
std::string placement(const std::string& x, const std::string& y, const std::string& w, const std::string& h)
{
    // The numbers come in as text so that a case can write 0.5 or 4294967296, which the int
    // overload cannot express.
    return R"("position-size": {"position": {"x": )" + x + R"(, "y": )" + y + R"(}, "size": {"x": )" + w
           + R"(, "y": )" + h + "}}";
}

std::string placement(int x, int y, int w, int h)
{
    return placement(std::to_string(x), std::to_string(y), std::to_string(w), std::to_string(h));
}

// Does two jobs: it is the text looked for in the log and, as the start of LoadCase::logged, the
// sign that a backup file is expected.
const char* const load_failed = "Failed to load file. what(): ";

class WindowSettingsLoad : public testing::TestWithParam<LoadCase> {};

TEST_P(WindowSettingsLoad, Reads)
{
    const LoadCase& c = GetParam();
    Account account;
    // No file and an empty file are different cases: the first gives the defaults in silence, the
    // second is a failed load with a backup.
    if (c.file)
        testsupport::write_file_bytes(account.file(), *c.file);
    testsupport::LogCapture log;

    const WindowSettings s = load_window_settings(c.screens);
    EXPECT_EQ(s.language, c.expected.language);
    EXPECT_EQ(s.left, c.expected.left);
    EXPECT_EQ(s.top, c.expected.top);
    EXPECT_EQ(s.right, c.expected.right);
    EXPECT_EQ(s.bottom, c.expected.bottom);

    // A file that could not be read is kept beside it, with a line of its own; values it held
    // but the program does not take (an unknown language, a place on no screen) are no damage.
    fs::path kept = account.file();
    kept += ".bak";
    // rfind from position 0 can match at the start alone, so this asks for a prefix; an empty
    // string does not have it.
    const bool failed = c.logged.rfind(load_failed, 0) == 0;
    EXPECT_EQ(fs::exists(kept), failed);
    if (failed) {
        EXPECT_EQ(testsupport::read_file_bytes(kept), *c.file);
        EXPECT_TRUE(log.contains("a copy is kept as '" + kept.string() + "'")) << testing::PrintToString(log.texts());
    }
    // A failed load logs two lines, the failure and the note about the copy. The second is taken
    // off here, so a failed load and a merely refused value both come to 1.
    const size_t complaints = log.count(spdlog::level::err) + log.count(spdlog::level::warn) - (failed ? 1 : 0);
    if (c.logged.empty()) {
        EXPECT_EQ(complaints, 0u) << testing::PrintToString(log.texts());
    } else {
        EXPECT_EQ(complaints, 1u) << testing::PrintToString(log.texts());
        EXPECT_TRUE(log.contains(c.logged)) << testing::PrintToString(log.texts());
    }
}

// A failed load keeps the language if that was read: language_only lacks a place yet gives ja-JP,
// while no_language leaves the place at its default too. One zero in the size replaces both
// numbers by 1024 x 768, so 10, 20 ends at 1034, 788. In edge_beyond_int each number fits an int,
// but 2147483000 + 800 is above 2147483647. A refused language leaves the place as read, and the
// other way round.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowSettingsLoad,
    testing::Values(
        LoadCase{"no_file", std::nullopt, {}, {L"en-US", 64, 64, 1024, 768}, ""},
        LoadCase{"full_example", R"({"language": "de-DE", )" + placement(10, 20, 800, 600) + "}", {},
                 {L"de-DE", 10, 20, 810, 620}, ""},
        LoadCase{"crlf_and_the_keys_in_any_order",
                 "{\r\n" + placement(10, 20, 800, 600) + ",\r\n\"language\": \"ja-JP\"\r\n}\r\n", two_screens,
                 {L"ja-JP", 10, 20, 810, 620}, ""},
        LoadCase{"zero_width", R"({"language": "de-DE", )" + placement(10, 20, 0, 600) + "}", {},
                 {L"de-DE", 10, 20, 1034, 788}, ""},
        LoadCase{"zero_height", R"({"language": "de-DE", )" + placement(-5, 7, 800, 0) + "}", {},
                 {L"de-DE", -5, 7, 1019, 775}, ""},
        LoadCase{"language_only", R"({"language": "ja-JP"})", {}, {L"ja-JP", 64, 64, 1024, 768}, load_failed},
        LoadCase{"no_language", "{" + placement(10, 20, 800, 600) + "}", {}, {L"en-US", 64, 64, 1024, 768},
                 load_failed},
        LoadCase{"empty_file", "", {}, {L"en-US", 64, 64, 1024, 768}, load_failed},
        LoadCase{"not_json", "language=de-DE", {}, {L"en-US", 64, 64, 1024, 768}, load_failed},
        LoadCase{"not_an_object", "[1, 2]", {}, {L"en-US", 64, 64, 1024, 768}, load_failed},
        LoadCase{"size_as_text",
                 R"({"language": "de-DE", "position-size": {"position": {"x": 1, "y": 2}, "size": {"x": "800", "y": 600}}})",
                 {}, {L"de-DE", 64, 64, 1024, 768}, load_failed},
        LoadCase{"fractional_position", R"({"language": "de-DE", )" + placement("0.5", "0", "800", "600")
                     + "}", {}, {L"de-DE", 64, 64, 1024, 768}, load_failed},
        LoadCase{"size_beyond_int", R"({"language": "de-DE", )" + placement("10", "20", "4294967296", "600")
                     + "}", {}, {L"de-DE", 64, 64, 1024, 768}, load_failed},
        LoadCase{"edge_beyond_int", R"({"language": "de-DE", )" + placement(2147483000, 20, 800, 600) + "}", {},
                 {L"de-DE", 64, 64, 1024, 768}, load_failed},
        LoadCase{"on_the_second_screen", R"({"language": "de-DE", )" + placement(2000, 100, 800, 600) + "}",
                 two_screens, {L"de-DE", 2000, 100, 2800, 700}, ""},
        LoadCase{"maximised_at_minus_8", R"({"language": "de-DE", )" + placement(-8, -8, 1936, 1096) + "}",
                 two_screens, {L"de-DE", -8, -8, 1912, 1072}, ""},
        LoadCase{"off_every_screen", R"({"language": "de-DE", )" + placement(5000, 100, 800, 600) + "}",
                 two_screens, {L"de-DE", 64, 64, 1024, 768}, "lies on no screen"},
        LoadCase{"touching_a_screen_only", R"({"language": "de-DE", )" + placement(-800, 0, 800, 600) + "}",
                 two_screens, {L"de-DE", 64, 64, 1024, 768}, "lies on no screen"},
        LoadCase{"negative_size", R"({"language": "de-DE", )" + placement(100, 100, -800, 600) + "}", two_screens,
                 {L"de-DE", 64, 64, 1024, 768}, "lies on no screen"},
        LoadCase{"unknown_language", R"({"language": "../../etc/x", )" + placement(10, 20, 800, 600) + "}", {},
                 {L"en-US", 10, 20, 810, 620}, "unknown language '../../etc/x'"},
        LoadCase{"language_of_another_case", R"({"language": "DE-de", )" + placement(10, 20, 800, 600) + "}", {},
                 {L"en-US", 10, 20, 810, 620}, "unknown language"}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST(WindowSettings, SettingsDirectoryThatIsAFileMeansNoFile)
{
    testsupport::TempDir tmp;
    testsupport::ScopedEnv home("HOME", tmp.path().string());
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", tmp.path().string());
    // A plain file takes the name of the settings directory, so there can be no settings file
    // below it.
    testsupport::write_file_bytes(tmp / helper::product_version_string(), "not a folder");
    testsupport::LogCapture log;

    const WindowSettings s = load_window_settings();
    EXPECT_EQ(s.language, L"en-US");
    EXPECT_EQ(s.right, 1024);
    EXPECT_TRUE(log.texts().empty()) << testing::PrintToString(log.texts());

    // Writing there fails, and says so.
    save_window_settings(L"de-DE", {10, 20}, {800, 600});
    // The log was still empty after the load, so this one error comes from the save.
    EXPECT_EQ(log.count(spdlog::level::err), 1u);
    EXPECT_TRUE(log.contains("Failed to save file. what(): Failed to open for write : "));
}

TEST(WindowSettings, WritesIndentedSortedKeysWithNegativePositionsAsTheyAre)
{
    Account account;
    save_window_settings(L"de-DE", {-8, -8}, {1936, 1096});
    // Compared byte for byte, which fixes the indent, the key order and the missing line break at
    // the end. The size is stored as given; cutting it to a screen happens on loading.
    EXPECT_EQ(testsupport::read_file_bytes(account.file()), R"({
    "language": "de-DE",
    "position-size": {
        "position": {
            "x": -8,
            "y": -8
        },
        "size": {
            "x": 1936,
            "y": 1096
        }
    }
})");
}

TEST(WindowSettings, WritesTextAsUtf8AndReadsBackWhatItWrote)
{
    Account account;
    testsupport::ScopedLocale german("de_DE.UTF-8");
    save_window_settings(L"ja-JP", {10, 20}, {800, 600});
    WindowSettings s = load_window_settings(two_screens);
    EXPECT_EQ(s.language, L"ja-JP");
    EXPECT_EQ(s.left, 10);
    EXPECT_EQ(s.top, 20);
    EXPECT_EQ(s.right, 810);
    EXPECT_EQ(s.bottom, 620);

    // Saving writes a language the program does not know as it is, which lets this test use
    // characters of two and four bytes.
    save_window_settings(L"Grüße \U0001F4F7", {1, 2}, {3, 4});
    const std::string text = testsupport::read_file_bytes(account.file());
    // The literal is split before the e, which would otherwise be read as a further hex digit of
    // the escape before it.
    EXPECT_NE(text.find("\"language\": \"Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x93\xB7\""), std::string::npos) << text;
    EXPECT_EQ(text.find("\\u"), std::string::npos) << text;
}

TEST(WindowSettings, TextThatCannotBeWrittenLeavesTheOldFile)
{
    Account account;
    save_window_settings(L"de-DE", {10, 20}, {800, 600});
    const std::string before = testsupport::read_file_bytes(account.file());
    testsupport::LogCapture log;

    save_window_settings(std::wstring(L"de-") + wchar_t(0xD800), {1, 2}, {3, 4}); // a lone surrogate
    // A lone surrogate has no UTF-8 form, so the conversion fails. A save that emptied the file
    // before converting the text would lose the old settings here.
    EXPECT_EQ(testsupport::read_file_bytes(account.file()), before);
    EXPECT_EQ(log.count(spdlog::level::err), 1u);
    EXPECT_TRUE(log.contains("Failed to save file. what(): "));
}

} // namespace
