// The language chosen in the title bar, with the fake main window: a language file that is
// missing, unreadable or damaged gives one box that names the file and why, in the language the
// program shows, and the texts stay as they are; a good one becomes the language.
#include "main_controller_support.h"

#include "helper/directories.h"
#include "helper/static_tables.h"
#include "helper/utf8.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

using namespace uitest;
namespace fs = std::filesystem;

// A data directory of the test's own, holding the English texts of the program's own data
// directory, so that a language file can be taken away or spoilt there alone.
class LanguageChangeTest : public ControllerTest {
protected:
    void SetUp() override
    {
        savedData_ = helper::data_directory();
        savedLocal_ = helper::local_directory();
        fs::copy_file(fs::path(helper::to_path(savedData_)) / "en-US.json", data_.path() / "en-US.json");
        helper::set_app_directories(helper::from_path(data_.path()), L"");
        ControllerTest::SetUp();
    }
    void TearDown() override
    {
        ControllerTest::TearDown();
        helper::set_app_directories(savedData_, savedLocal_);
        Localization::loadLanguageFile(L"en-US");
    }

    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(data_.path() / name, std::ios::binary) << text;
    }

    testsupport::TempDir data_{"dodadar-language-data"};

private:
    std::wstring savedData_;
    std::wstring savedLocal_;
};

TEST_F(LanguageChangeTest, ALanguageThatCannotBeLoadedIsNamedInABoxAndTheTextsStay)
{
    // What stands at the language's file name.
    const auto write = [](const fs::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        std::wstring reason; // a part of the box's text that says why
    };
    const Case cases[] = {
        {"missing", [](const fs::path&) {}, L"it does not exist."},
        {"a folder in its place", [](const fs::path& file) { fs::create_directory(file); }, L"it cannot be read ("},
        {"not JSON", [&](const fs::path& file) { write(file, "{ \"Menu\": "); },
         L"it holds no language texts the program can read ("},
        {"a list, not texts", [&](const fs::path& file) { write(file, "[1, 2]"); },
         L"it holds no language texts the program can read ("},
    };
    build();
    const std::wstring file = helper::from_path(data_.path() / "de-DE.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data_.path() / "de-DE.json");
        c.prepare(data_.path() / "de-DE.json");
        const LanguageState before = current_language_state();
        view->messageBoxes.clear();
        testsupport::LogCapture log;

        view->language_changed.raise(view.get(), L"de-DE");

        ASSERT_EQ(view->messageBoxes.size(), 1u);
        EXPECT_EQ(view->messageBoxes[0].title, L"Error");
        const std::wstring& text = view->messageBoxes[0].text;
        EXPECT_NE(text.find(L"The language file " + file + L" cannot be used: "), std::wstring::npos)
            << helper::wide_to_utf8(text);
        EXPECT_NE(text.find(c.reason), std::wstring::npos) << helper::wide_to_utf8(text);
        EXPECT_NE(text.find(L"The program keeps its current language."), std::wstring::npos);
        // Nothing changed: the same texts, the same language, and so no restart.
        EXPECT_EQ(current_language_state().json, before.json);
        EXPECT_EQ(Localization::getLanguage(), L"en-US");
        EXPECT_EQ(Localization::getString("Menu/Tab/Device"), L"Device");
        EXPECT_TRUE(log.contains("The language 'de-DE' cannot be loaded from '" + helper::wide_to_utf8(file) + "'"));
    }
}

TEST_F(LanguageChangeTest, ALanguageWhoseFileIsThereBecomesTheLanguageWithoutABox)
{
    build();
    write("de-DE.json", R"({"Menu": {"Tab": {"Device": "Gerät"}}})");
    view->language_changed.raise(view.get(), L"de-DE");
    EXPECT_TRUE(view->messageBoxes.empty());
    EXPECT_EQ(Localization::getLanguage(), L"de-DE");
    EXPECT_EQ(Localization::getString("Menu/Tab/Device"), L"Gerät");
}

} // namespace
