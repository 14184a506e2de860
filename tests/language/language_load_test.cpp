// Each language of the language list loads its own file from the shipped data folder, whatever
// the other files are called.

#include "language_support.h"

#include "helper/directories.h"
#include "helper/localization.h"
#include "helper/static_tables.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(LanguageLoading, EachCodeOfTheLanguageListLoadsItsOwnFile)
{
    const auto saved = current_language_state();
    helper::set_app_directories(helper::from_path(languagetest::dataDirectory()), L"");
    std::set<std::string> listed;
    for (const auto& [name, code] : LanguageCodes) {
        const std::string narrow = helper::wide_to_utf8(code);
        SCOPED_TRACE(narrow);
        listed.insert(narrow);
        // Start from another language, so a load that picks nothing shows.
        set_language_state(nlohmann::json::object(), L"none");
        Localization::loadLanguageFile(code);
        EXPECT_EQ(Localization::getLanguage(), code);
        ASSERT_TRUE(LanguageJson());
        EXPECT_EQ(*LanguageJson(), languagetest::languageFile(narrow));
    }
    EXPECT_EQ(listed, std::set<std::string>(languagetest::Codes.begin(), languagetest::Codes.end()));
    set_language_state(*saved.json, saved.code);
}

} // namespace
