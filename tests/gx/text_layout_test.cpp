/*
 * Checks how text is split, wrapped to a pixel width and measured. Wrapping takes the measuring
 * function as an argument, so most cases use a fixed 10 pixels a character and can be worked out
 * by hand. The last test runs the same steps through a real font and checks properties of the
 * result instead of fixed lines.
 */
#include "gx_test_support.h"

#include "gx/image_font.h"
#include "gx/text_layout.h"

#include "helper/directories.h"
#include "helper/utf8.h"

#include <gtest/gtest.h>

using namespace cvngx;
using Lines = std::vector<std::wstring>;

namespace {

// Every character, blank included, 10 pixels wide.
int32_t tenEach(const std::wstring& line)
{
    return int32_t(line.size()) * 10;
}

} // namespace

TEST(TextLayout, SplitText)
{
    // Each separator closes a piece, and what follows the last one counts only if it is not empty.
    // So "a,,b," gives three pieces, "," gives one empty piece and "" gives none.
    const std::pair<std::wstring, Lines> cases[] = {
        {L"a,,b,", {L"a", L"", L"b"}},
        {L"", {}},
        {L"abc", {L"abc"}},
        {L",a", {L"", L"a"}},
        {L",", {L""}},
    };
    for (const auto& [text, pieces] : cases)
        EXPECT_EQ(splitText(text, L','), pieces) << helper::utf8_for_log(text);
}

TEST(TextLayout, WrapsAtFiftyPixels)
{
    // Forward wrapping fills lines from the start, backward wrapping from the end: "aa bb cc"
    // leaves the short line last or first. A word wider than the limit, such as seven letters at
    // 70 pixels, stays whole on its own line.
    struct Case {
        std::wstring text;
        Lines forward;
        Lines backward;
    } cases[] = {
        {L"aa bb cc", {L"aa bb", L"cc"}, {L"aa", L"bb cc"}},
        {L"aaaaaaa bb", {L"aaaaaaa", L"bb"}, {L"aaaaaaa", L"bb"}},
        {L"x a\nb y", {L"x a", L"b", L"y"}, {L"x", L"a\nb y"}},
        {L"a\nb c", {L"a\nb c"}, {L"a\nb c"}},
        {L"aa  bb", {L"aa bb"}, {L"aa", L" bb"}}, // backwards the empty word keeps its blank
        {L"", {}, {}},
        {L"abcde", {L"abcde"}, {L"abcde"}}, // exactly 50 fits
        {L"bb aaaaaaa", {L"bb", L"aaaaaaa"}, {L"bb", L"aaaaaaa"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(helper::utf8_for_log(c.text));
        EXPECT_EQ(wrapLines(c.text, 50, tenEach), c.forward);
        EXPECT_EQ(wrapLinesBackward(c.text, 50, tenEach), c.backward);
    }
}

TEST(TextLayout, MeasuresTheWrappedBlock)
{
    const int32_t lineHeight = 20;
    Lines lines{L"untouched"};
    EXPECT_EQ(measureLines(L"aa bb cc", 0, 0, lines, lineHeight, tenEach), (Vec2<float>{80, 20}));
    // A width of 0 means no wrapping: the text is measured as one line, 8 * 10 = 80, and the
    // caller's list is left alone.
    EXPECT_EQ(lines, Lines{L"untouched"});

    // Each line takes its height plus a gap of 2, and the gap after the last line is taken off
    // again: 2 * 22 - 2 = 42.
    EXPECT_EQ(measureLines(L"aa bb cc", 50, 0, lines, lineHeight, tenEach), (Vec2<float>{50, 2 * 22 - 2}));
    EXPECT_EQ(lines, (Lines{L"aa bb", L"cc"}));
    // The 2 in the third argument selects wrapping from the end.
    EXPECT_EQ(measureLines(L"aa bb cc", 50, 2, lines, lineHeight, tenEach), (Vec2<float>{50, 42}));
    EXPECT_EQ(lines, (Lines{L"aa", L"bb cc"}));
    // With no lines the same formula gives 0 * 22 - 2 = -2, so callers must expect a negative
    // height for empty text. The list is emptied here.
    EXPECT_EQ(measureLines(L"", 50, 0, lines, lineHeight, tenEach), (Vec2<float>{0, -2}));
    EXPECT_TRUE(lines.empty());
}

TEST(TextLayout, WrapsWithARealFont)
{
    gxtest::RecordingDriver driver;
    const auto path = helper::path_utf8(helper::to_path(get_resource_directory()) / "OpenSans-Regular.ttf");
    auto font = ImageFont::load(path, 16);
    const std::wstring text = L"The quick brown fox jumps over the lazy dog";
    Lines lines;
    const auto size = font->measureText(driver, text, 120, 0, lines);
    ASSERT_GT(lines.size(), 2u);
    std::wstring joined;
    int32_t widest = 0;
    for (const auto& line : lines) {
        const int32_t w = font->textWidth(driver, line);
        EXPECT_LE(w, 120) << helper::utf8_for_log(line);
        widest = std::max(widest, w);
        // Wrapping may drop only the blank at each break, so joining the lines with one blank must
        // restore the text.
        joined += (joined.empty() ? L"" : L" ") + line;
    }
    EXPECT_EQ(joined, text);
    EXPECT_EQ(size.x, float(widest));
    EXPECT_EQ(size.y, float(int32_t(lines.size()) * (font->lineHeight() + 2) - 2));
    // Each line but the last would overflow with the next line's first word.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        // If the next line is a single word, find returns npos and substr takes the whole line.
        const std::wstring next = lines[i + 1].substr(0, lines[i + 1].find(L' '));
        EXPECT_GT(font->textWidth(driver, lines[i] + L" " + next), 120);
    }
    EXPECT_EQ(font->wrapText(driver, text, 120, true), font->wrapTextBackward(driver, text, 120));
    EXPECT_EQ(font->wrapTextBackward(driver, text, 120).back().size() >= lines.back().size(), true);
}
