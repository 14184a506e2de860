/*
 * Checks how MessageBuffer lays out text in lines of 80 columns. Paragraphs break between words, a
 * wrapped append moves as one block, and a plain append never breaks. The tests first bring the
 * buffer to a chosen column, because the layout depends on what is already on the line.
 */
#include "helper/message_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string text_of(const MessageBuffer& b)
{
    return std::string(b.text());
}

void paragraph(MessageBuffer& b, int indent, const std::string& text)
{
    b.appendParagraph(indent, text.data(), text.size());
}

TEST(MessageBuffer, ParagraphFillsLinesUpToColumnEighty)
{
    struct Case {
        const char* what;
        int column; // characters already on the line
        int indent;
        std::string text;
        std::string expected; // after the first `column` characters
    };
    const std::string x75(75, 'x');
    const std::string x100(100, 'x');
    // In the second case 75 letters, a blank and "abcd" end exactly at column 80, so the word
    // stays. "abcde" would end at 81 and moves to the next line. The blank before a break stays on
    // the old line.
    const Case cases[] = {
        {"fits", 0, 2, "short text", "short text"},
        {"a word ending at column 80 stays; the blank after it ends the line", 0, 2, x75 + " abcd z",
            x75 + " abcd \n  z"},
        {"a word passing column 80 moves on", 0, 2, x75 + " abcde z", x75 + " \n  abcde z"},
        {"the indent counts on continuation lines", 70, 4, "aaaa bbbb cccc dddd", "aaaa bbbb \n    cccc dddd"},
        {"a word longer than the line runs long", 0, 4, "short " + x100 + " tail",
            "short \n    " + x100 + " \n    tail"},
        {"an indent past the line still advances word by word", 85, 90, "ab cd",
            "ab \n" + std::string(90, ' ') + "cd"},
        {"a line break of the text starts an indented line", 10, 3, "ab\ncd", "ab\n   cd"},
        {"tabs are break points", 0, 0, x75 + "\tabcdef", x75 + "\t\nabcdef"},
        {"empty", 5, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MessageBuffer b;
        b.appendRepeated('.', c.column);
        ASSERT_EQ(b.column(), c.column);
        paragraph(b, c.indent, c.text);
        EXPECT_EQ(text_of(b), std::string(c.column, '.') + c.expected);
    }
}

TEST(MessageBuffer, ZeroCharacterEndsTheParagraph)
{
    MessageBuffer b;
    // The length 7 covers "def" as well, so it is the zero character that stops the text after
    // three.
    b.appendParagraph(0, "abc\0def", 7);
    EXPECT_EQ(text_of(b), "abc");
    EXPECT_EQ(b.column(), 3);
}

TEST(MessageBuffer, WrappedAppendStartsANewLineOnlyPastColumnEighty)
{
    MessageBuffer fits;
    fits.appendRepeated(' ', 74);
    // 74 + 6 = 80 still fits. Below, 75 + 6 = 81 does not, so the formatted text moves undivided
    // behind an indent of 3 and ends at column 9.
    fits.appendWrapped(3, "%s", "123456");
    EXPECT_EQ(text_of(fits), std::string(74, ' ') + "123456");
    EXPECT_EQ(fits.column(), 80);

    MessageBuffer wraps;
    wraps.appendRepeated(' ', 75);
    wraps.appendWrapped(3, "%d%s", 123, "456");
    EXPECT_EQ(text_of(wraps), std::string(75, ' ') + "\n   123456");
    EXPECT_EQ(wraps.column(), 9);
}

TEST(MessageBuffer, AppendFormatsAndGrowsWithoutLoss)
{
    // Four characters hold neither append, so the buffer has to grow both times and keep what it
    // had.
    MessageBuffer b(4);
    const std::string long_text(5000, 'q');
    b.append("%s|%.*s|%zu", "ab", 2, "xyz", size_t{42});
    b.append("%s", long_text.c_str());
    EXPECT_EQ(text_of(b), "ab|xy|42" + long_text);
    EXPECT_EQ(b.length(), 8 + 5000);
    EXPECT_EQ(b.column(), 8 + 5000); // no wrap test in append
    EXPECT_GT(b.capacity(), b.length());
    EXPECT_EQ(formattedLength("%s-%d", "abc", 12345), 9);
}

} // namespace
