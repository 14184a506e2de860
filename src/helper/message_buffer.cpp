/*
 * Builds text piece by piece in one string and tracks the column reached since the last line
 * break, so that later pieces can be wrapped. The append methods all end in appendRaw, which adds
 * the characters, grows the capacity and moves the column on. Formatted text is measured first and
 * written in a second pass.
 */
#include "helper/message_buffer.h"

#include <algorithm>
#include <cstdio>

namespace {

int vformattedLength(const char* format, va_list args)
{
    // Measuring uses up a va_list, so it runs on a copy: appendWrapped and appendFormatted still
    // need args afterwards.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    return n < 0 ? -1 : n;
}

} // namespace

int formattedLength(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = vformattedLength(format, args);
    va_end(args);
    return n;
}

MessageBuffer::MessageBuffer(int capacity) : capacity_(std::max(capacity, 1))
{
    text_.reserve(static_cast<size_t>(capacity_));
}

void MessageBuffer::appendRaw(const char* text, size_t length)
{
    if (length == 0)
        return;
    const size_t needed = text_.size() + length + 1; // with the terminating zero
    if (needed > static_cast<size_t>(capacity_)) {
        // Doubling keeps many small appends cheap; needed wins for a large piece. With capacity 16
        // and 10 characters held, adding 10 needs 21 and gives 32, adding 40 needs 51 and gives
        // 51.
        capacity_ = static_cast<int>(std::max(static_cast<size_t>(capacity_) * 2, needed));
        text_.reserve(static_cast<size_t>(capacity_));
    }
    text_.append(text, length);
    for (size_t i = 0; i < length; ++i)
        column_ = text[i] == '\n' ? 0 : column_ + 1;
}

void MessageBuffer::appendFormatted(const char* format, va_list args)
{
    const int n = vformattedLength(format, args);
    if (n <= 0)
        return;
    std::string formatted(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(formatted.data(), formatted.size(), format, args);
    appendRaw(formatted.data(), static_cast<size_t>(n));
}

void MessageBuffer::append(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    appendFormatted(format, args);
    va_end(args);
}

void MessageBuffer::appendWrapped(int indent, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = vformattedLength(format, args);
    // Exactly 80 still fits: at column 70 a piece of 10 stays, one of 11 moves down.
    if (n >= 0 && column_ + n > line_width)
        newLine(indent);
    appendFormatted(format, args);
    va_end(args);
}

void MessageBuffer::appendRepeated(char c, int count)
{
    if (count > 0) {
        const std::string run(static_cast<size_t>(count), c);
        appendRaw(run.data(), run.size());
    }
}

void MessageBuffer::newLine(int indent)
{
    appendRaw("\n", 1);
    appendRepeated(' ', indent);
}

void MessageBuffer::appendParagraph(int indent, const char* text, size_t length)
{
    constexpr size_t none = static_cast<size_t>(-1);
    size_t start = 0;      // first character of the pending piece
    size_t breakAt = none; // last blank or tab of the pending piece
    size_t i = 0;
    while (i < length && text[i] != '\0') {
        const char c = text[i];
        if (c == '\n') {
            // The line break is copied with the piece, so only the indent follows, even when the
            // text ends here.
            appendRaw(text + start, i + 1 - start);
            appendRepeated(' ', indent);
            start = i + 1;
            breakAt = none;
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t')
            breakAt = i;
        const size_t pieceLength = i + 1 - start;
        // column_ covers written text only, so the pending piece is added to it. From column 78,
        // "ab cd" reaches 81 at the blank: "ab " is written and "cd" starts the next line.
        if (static_cast<size_t>(column_) + pieceLength <= line_width || breakAt == none) {
            ++i; // fits, or a word with no break point before it: the line runs long
            continue;
        }
        // The line is full: break after the last blank and go on behind it.
        appendRaw(text + start, breakAt + 1 - start);
        newLine(indent);
        start = breakAt + 1;
        i = start;
        breakAt = none;
    }
    appendRaw(text + start, i - start);
}
