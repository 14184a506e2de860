/*
 * Checks splitting and number parsing on tables of input and expected result, and runs each
 * TextTest case under two locales. The fixture switches the locale before the test body and puts
 * it back when it is destroyed, so the expected values are the same in both runs. The two kinds of
 * number functions differ in strictness: is_float wants the whole text to be a number, while the
 * parsers read as far as they can and report how many characters they used.
 */
#include "helper/text.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <locale>
#include <string>
#include <vector>

namespace {

// Each test runs in the C locale and again under German, where the decimal separator is a
// comma: numbers in files and dialogs are read the same way under both.
class TextTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        locale_.emplace(GetParam());
        // A locale that is not installed fails the test here; otherwise the German run would
        // quietly repeat the C run and prove nothing.
        ASSERT_TRUE(locale_->ok()) << GetParam() << " is not installed (scripts/setup.sh generates it)";
    }
    // Optional because the scope needs the test's parameter and SetUp must be able to check it. It
    // ends with the fixture, which restores the locale for the next test.
    std::optional<testsupport::ScopedLocale> locale_;
};

TEST_P(TextTest, SplitKeepsEveryPiece)
{
    struct Case {
        std::string text;
        char delimiter;
        std::vector<std::string> pieces;
    };
    // n delimiters give n + 1 pieces, with empty ones kept: "//" has two delimiters and gives
    // three empty strings, and an empty text gives one.
    const Case cases[] = {
        {"a,,b", ',', {"a", "", "b"}},
        {"a,", ',', {"a", ""}},
        {",a", ',', {"", "a"}},
        {"", ',', {""}},
        {"no delimiter", ',', {"no delimiter"}},
        {"1920/1080", '/', {"1920", "1080"}},
        {"//", '/', {"", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        EXPECT_EQ(helper::split(c.text, c.delimiter), c.pieces);
    }
}

TEST_P(TextTest, IsFloatAcceptsOnlyAWholeNumber)
{
    struct Case {
        const char* text;
        bool number;
    };
    const Case cases[] = {
        {"3.5", true}, {"-2", true}, {"+2", true}, {"1e5", true}, {"1E-5", true}, {".5", true},
        {"1.", true}, {"0", true}, {"-0.25e+2", true},
        {" 3.5", false}, {"3.5 ", false}, {"", false}, {"3.5x", false}, {"abc", false},
        {"3,5", false},           // the German decimal separator is not ours
        {"1e", false}, {".", false}, {"-", false}, {"e5", false}, {"+-1", false},
        {"1e999", false},         // does not fit a float
        {"inf", false}, {"nan", false}, {"0x1p3", false}, // not numbers a user types
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(helper::is_float(c.text), c.number);
    }
}

TEST_P(TextTest, ParsersFollowTheCLibraryRulesInTheCLocale)
{
    struct Case {
        const char* text;
        double value;
        size_t used;
    };
    // The used count includes leading blanks: "  -2.25e1xyz" has two blanks and seven characters
    // of number, so 9. The comma ends a number under both locales, which leaves 3 from "3,5" with
    // one character used.
    const Case doubles[] = {
        {"3.5", 3.5, 3}, {"  -2.25e1xyz", -22.5, 9}, {"+.5", 0.5, 3}, {"3,5", 3.0, 1}, {"abc", 0.0, 0}, {"", 0.0, 0},
    };
    for (const auto& c : doubles) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        // Starts at a value that no case expects, so a parser that leaves the count unwritten when
        // it finds no number is caught.
        size_t used = 99;
        EXPECT_EQ(helper::parse_double_c(c.text, &used), c.value);
        EXPECT_EQ(used, c.used);
        EXPECT_EQ(helper::parse_float_c(c.text, &used), static_cast<float>(c.value));
        EXPECT_EQ(used, c.used);
    }
    // 1e39 fits a double but not a float, whose largest value is about 3.4e38. Too large a number
    // becomes infinity and is not reported as an error.
    EXPECT_TRUE(std::isinf(helper::parse_float_c("1e39")));
    EXPECT_TRUE(std::isinf(helper::parse_double_c("-1e999")));

    struct IntCase {
        const char* text;
        long long value;
        size_t used;
    };
    // Base ten only: "0x10" stops at the x and gives 0 with one character used. A lone sign uses
    // nothing, and the eleven nines do not fit 32 bits.
    const IntCase ints[] = {
        {"12abc", 12, 2}, {"  -7", -7, 4}, {"+3", 3, 2}, {"abc", 0, 0}, {"-", 0, 0}, {"0x10", 0, 1},
        {"99999999999", 99999999999LL, 11},
    };
    for (const auto& c : ints) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        size_t used = 99;
        EXPECT_EQ(helper::parse_integer_c(c.text, &used), c.value);
        EXPECT_EQ(used, c.used);
    }
}

TEST(ScopedLocale, AnInnerScopePutsTheOuterLocaleBack)
{
    testsupport::ScopedLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.ok());
    {
        testsupport::ScopedLocale c("C");
        ASSERT_TRUE(c.ok());
        // With a null pointer setlocale reports the current locale and changes nothing.
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    }
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "de_DE.UTF-8");
    // The C++ global locale is separate from what setlocale reports, so its return is checked as
    // well.
    EXPECT_EQ(std::locale().name(), "de_DE.UTF-8");
}

// The names are given by a function because a test name may hold only letters, digits and
// underscores, and "de_DE.UTF-8" has a dot and a hyphen.
INSTANTIATE_TEST_SUITE_P(Locales, TextTest, ::testing::Values("C", "de_DE.UTF-8"),
    [](const auto& info) { return std::string(info.param[0] == 'C' ? "C" : "German"); });

} // namespace
