/*
 * Checks the strict conversions between UTF-8 and wide strings, the lenient ones for log and
 * message text, and the path helpers. Strict conversions must throw std::range_error on bad input,
 * while lenient ones put question marks in its place. The wide values assume a wchar_t that holds
 * a whole code point, as on Linux; 0x110000 would not fit into 16 bits.
 */
#include "helper/utf8.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct RoundTrip {
    const char* utf8;
    std::wstring wide;
};

class Utf8RoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(Utf8RoundTrip, ConvertsBothWays)
{
    const auto& c = GetParam();
    EXPECT_EQ(helper::utf8_to_wide(c.utf8), c.wide);
    EXPECT_EQ(helper::wide_to_utf8(c.wide), c.utf8);
    // The function outside the helper namespace must give the same result.
    EXPECT_EQ(utf8_from_wide(c.wide), c.utf8);
}

// The literal is split before "e" because e is a hex digit and would otherwise be read as part of
// \x9F. The boundary row joins the largest three-byte, the smallest two-byte and the largest
// one-byte code point.
INSTANTIATE_TEST_SUITE_P(Texts, Utf8RoundTrip,
    ::testing::Values(RoundTrip{"", L""}, RoundTrip{"plain ASCII", L"plain ASCII"},
        RoundTrip{"Gr\xC3\xB6\xC3\x9F" "e", L"Gr\u00F6\u00DFe"},                     // two-byte forms
        RoundTrip{"\xE6\x97\xA5\xE6\x9C\xAC", L"\u65E5\u672C"},                       // three-byte forms
        RoundTrip{"\xF0\x9F\x94\xAC lens", L"\U0001F52C lens"},                        // outside the BMP
        RoundTrip{"\xF4\x8F\xBF\xBF", L"\U0010FFFF"},                                  // the last code point
        RoundTrip{"\xEF\xBF\xBF\xC2\x80\x7F", L"\uFFFF\u0080\u007F"}));               // boundaries

TEST(Utf8, RejectsMalformedInput)
{
    const char* bad[] = {
        "\x80",                 // lone continuation byte
        "\xC3",                 // truncated two-byte form
        "\xE6\x97",             // truncated three-byte form
        "\xC0\xAF",             // overlong "/"
        "\xE0\x80\xAF",         // overlong three-byte form
        "\xED\xA0\x80",         // UTF-16 surrogate
        "\xED\xBF\xBF",         // the last surrogate
        "\xF0\x8F\xBF\xBF",     // overlong four-byte form
        "\xF0\x9F\x94",         // truncated four-byte form
        "\xF8\x88\x80\x80\x80", // five-byte form
        "\xF4\x90\x80\x80",     // above U+10FFFF
        "\xFF",                 // invalid lead byte
        "ok\xC3(",              // bad continuation
    };
    for (const char* text : bad) {
        SCOPED_TRACE(::testing::PrintToString(std::string(text)));
        try {
            // Only std::range_error is caught below, so another exception type also fails the
            // test.
            helper::utf8_to_wide(text);
            ADD_FAILURE() << "accepted";
        } catch (const std::range_error& e) {
            EXPECT_STREQ(e.what(), "bad conversion");
        }
    }
    // The wide side has the same limits: the first and last surrogate, the first value above
    // U+10FFFF, and -1.
    EXPECT_THROW(helper::wide_to_utf8(std::wstring(1, static_cast<wchar_t>(0xD800))), std::range_error);
    EXPECT_THROW(helper::wide_to_utf8(std::wstring(1, static_cast<wchar_t>(0x110000))), std::range_error);
    EXPECT_THROW(helper::wide_to_utf8(std::wstring(1, static_cast<wchar_t>(-1))), std::range_error);
    EXPECT_THROW(utf8_from_wide(std::wstring(1, static_cast<wchar_t>(0xDFFF))), std::range_error);
}

TEST(Utf8, LogTextMarksOnlyTheUnitsThatAreNoCodePoint)
{
    const std::wstring name = std::wstring(L"Gr\u00F6") + static_cast<wchar_t>(0xD800) + L"\u65E5" +
                              static_cast<wchar_t>(0x110000) + static_cast<wchar_t>(-1) + L"\U0001F52C";
    EXPECT_EQ(helper::utf8_for_log(name), "Gr\xC3\xB6?\xE6\x97\xA5??\xF0\x9F\x94\xAC");
    EXPECT_EQ(helper::utf8_for_log(L"plain"), "plain");
}

TEST(Utf8, MessageTextFallsBackToAsciiWhenTheTextIsNoUtf8)
{
    EXPECT_EQ(helper::wide_for_message("Gr\xC3\xB6\xC3\x9F" "e"), L"Gr\u00F6\u00DFe");
    // One bad byte: the whole text is taken byte by byte, the good sequence included.
    EXPECT_EQ(helper::wide_for_message("a\xFF b \xC3\xB6"), L"a? b ??");
    // Each byte outside ASCII becomes its own question mark, so the two bytes of the cut-off
    // character give two.
    EXPECT_EQ(helper::wide_for_message("cut \xE6\x97"), L"cut ??");
    EXPECT_EQ(helper::wide_for_message(""), L"");
}

TEST(Utf8, PathsGoThroughUtf8)
{
    const std::wstring wide = L"/tmp/Mikroskop \u00E4\u00F6/\u65E5\u672C.json";
    const auto path = helper::to_path(wide);
    // The native path must hold exactly the UTF-8 bytes, whatever the locale.
    EXPECT_EQ(path.native(), helper::wide_to_utf8(wide));
    EXPECT_EQ(helper::from_path(path), wide);
    // Part of a path converts back as well as the whole.
    EXPECT_EQ(helper::from_path(path.filename()), L"\u65E5\u672C.json");
}

} // namespace
