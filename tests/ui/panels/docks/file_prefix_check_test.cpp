// The text check of the image-sequence file-name prefix.

#include "ui/panels/docks/file_prefix_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A text with the answer that isUsableFilePrefix must give for it.
struct PrefixCase {
    std::wstring text;
    bool usable;
};

TEST(FilePrefixCheck, JudgesTheTextAlone)
{
    // Device names are refused in either case and with an extension, but not as part of a longer
    // name, hence COM10 and CONSOLE pass. The length limit is 255 bytes of UTF-8, not characters:
    // 127 two-byte letters make 254 and pass, 128 make 256 and fail. The text with an embedded
    // null gives its length, because a string built from the bare literal would end at "a".
    const std::vector<PrefixCase> cases = {
        {L"Img", true},
        {L"image-1_", true},
        {L"Probe 7 (links)", true},
        {L"Messung \u00B5m \u65E5\u672C", true},
        {L".hidden", true},
        {L"a.b", true},
        {L"COM10", true},
        {L"LPT0", true},
        {L"CONSOLE", true},
        {L"", false},
        {L".", false},
        {L"..", false},
        {L"a.", false},
        {L"a ", false},
        {L"../x", false},
        {L"/etc/x", false},
        {L"a\\b", false},
        {L"C:x", false},
        {L"a?b", false},
        {L"a*", false},
        {L"<a>", false},
        {L"a\"b", false},
        {L"a|b", false},
        {L"a\tb", false},
        {L"a\nb", false},
        {std::wstring(L"a\0b", 3), false},
        {L"a\x7F", false},
        {L"CON", false},
        {L"con", false},
        {L"Prn", false},
        {L"AUX", false},
        {L"NUL", false},
        {L"COM1", false},
        {L"com9", false},
        {L"LPT1", false},
        {L"lpt9", false},
        {L"CON.txt", false},
        {L"nul.tar.gz", false},
        {std::wstring(255, L'a'), true},
        {std::wstring(256, L'a'), false},
        // Two bytes each in UTF-8.
        {std::wstring(127, L'\u00E4'), true},
        {std::wstring(128, L'\u00E4'), false},
        // A unit that is no code point cannot be written as a name.
        {std::wstring(1, static_cast<wchar_t>(0xD800)), false},
    };
    // EXPECT lets the remaining cases run after a mismatch, and the printed text tells which one
    // failed.
    for (const auto& c : cases)
        EXPECT_EQ(app::QtView::isUsableFilePrefix(c.text), c.usable) << testing::PrintToString(c.text);
}

} // namespace
