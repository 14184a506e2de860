/*
 * Wraps text at blanks into lines and measures the resulting block. Both wrappers grow a candidate
 * line word by word and ask the width function whether it still fits. measureLines picks the
 * direction, then measures the finished lines.
 */
#include "gx/text_layout.h"

#include "helper/split_lines.h"

#include <algorithm>

namespace cvngx {

std::vector<std::wstring> splitText(std::wstring_view text, wchar_t delimiter)
{
    return helper::split_lines(text, delimiter);
}

// With one unit per character and maxWidth 5, "aa bb cc" gives "aa bb" and "cc".
std::vector<std::wstring> wrapLines(const std::wstring& text, int32_t maxWidth, const TextWidthFunction& width)
{
    std::vector<std::wstring> result;
    const auto words = splitText(text, L' ');
    if (words.empty())
        return result;
    std::wstring line = words.front();
    for (size_t w = 1; w < words.size(); ++w) {
        // An empty word from a run of blanks has no parts, so it adds nothing.
        const auto parts = splitText(words[w], L'\n');
        for (const auto& part : parts) {
            const std::wstring candidate = line.empty() ? part : line + L' ' + part;
            if (width(candidate) > maxWidth) {
                // The line is empty after a line feed's flush; skipping it avoids a blank line.
                if (!line.empty())
                    result.push_back(line);
                line = part;
            } else {
                line = candidate;
                if (parts.size() > 1) {
                    result.push_back(line);
                    line.clear();
                }
            }
        }
    }
    if (!line.empty())
        result.push_back(line);
    return result;
}

// With one unit per character and maxWidth 5, "aa bb cc" gives "aa" and "bb cc".
std::vector<std::wstring> wrapLinesBackward(const std::wstring& text, int32_t maxWidth,
                                            const TextWidthFunction& width)
{
    std::vector<std::wstring> reversed;
    const auto words = splitText(text, L' ');
    if (words.empty())
        return reversed;
    std::wstring line = words.back();
    // The test decrements w before the body, so the unsigned index runs from the second-last word
    // to 0.
    for (size_t w = words.size() - 1; w-- > 0;) {
        std::wstring candidate = words[w] + L' ' + line;
        if (width(candidate) > maxWidth) {
            reversed.push_back(line);
            line = words[w];
        } else {
            line = std::move(candidate);
        }
    }
    reversed.push_back(line);
    return {reversed.rbegin(), reversed.rend()};
}

Vec2<float> measureLines(const std::wstring& text, int32_t maxWidth, int32_t mode, std::vector<std::wstring>& lines,
                         int32_t lineHeight, const TextWidthFunction& width)
{
    if (maxWidth == 0)
        return {float(width(text)), float(lineHeight)};
    lines = mode == 2 ? wrapLinesBackward(text, maxWidth, width) : wrapLines(text, maxWidth, width);
    int32_t widest = 0;
    // Measured afresh because an overlong word can make a line wider than maxWidth.
    for (const auto& line : lines)
        widest = std::max(widest, width(line));
    // The gap of 2 falls only between lines: three lines of height 10 give 3 × 12 - 2 = 34.
    return {float(widest), float(int32_t(lines.size()) * (lineHeight + 2) - 2)};
}

} // namespace cvngx
