#pragma once

// A growable text buffer that assembles the command line's usage and help texts, wrapping at
// 80 columns. Formats are printf-style.

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

// Length of the formatted text without writing it; -1 when formatting fails.
int formattedLength(const char* format, ...) __attribute__((format(printf, 1, 2)));

class MessageBuffer {
public:
    static constexpr int line_width = 80;

    explicit MessageBuffer(int capacity = 4096);

    // Appends the formatted text, without a wrap test.
    void append(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Appends the formatted text, first starting a new line indented by indent blanks when the
    // text would pass column 80.
    void appendWrapped(int indent, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void appendRepeated(char c, int count);
    // Appends the text word-wrapped at 80 columns; continuation lines (also after a line break
    // of the text) are indented by indent blanks. A blank at which a line is broken stays at
    // the end of that line. A word longer than the room left runs past column 80. A zero
    // character ends the text.
    void appendParagraph(int indent, const char* text, size_t length);

    std::string_view text() const { return text_; }
    int length() const { return static_cast<int>(text_.size()); }
    // Characters since the last line break.
    int column() const { return column_; }
    int capacity() const { return capacity_; }

private:
    void appendRaw(const char* text, size_t length);
    void appendFormatted(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    void newLine(int indent);

    std::string text_;
    int column_ = 0;
    int capacity_;
};
