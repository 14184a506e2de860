#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gx/types/vec2.h"

// Laying out multi-line text: splitting, word wrapping forwards (first line filled first) and
// backwards (last line filled first), and measuring the wrapped block. Widths come from a
// function, which for drawing is ImageFont::textWidth: the glyph advances, each truncated, of
// exactly the candidate line's characters, joining blanks included.
namespace cvngx {

using TextWidthFunction = std::function<int32_t(const std::wstring& line)>;

// The pieces between delimiters, read as lines with the delimiter as line end: "" gives no
// pieces, a trailing delimiter no empty last piece, "a,,b" gives "a", "" and "b".
std::vector<std::wstring> splitText(std::wstring_view text, wchar_t delimiter);

// Forward word wrap at blanks. A word wider than maxWidth stands alone on its line (a candidate
// exactly maxWidth wide fits); runs of blanks act as one; a line feed inside a later word ends
// a line after each of its parts. The first word is taken as it is.
std::vector<std::wstring> wrapLines(const std::wstring& text, int32_t maxWidth, const TextWidthFunction& width);

// Backward word wrap: the last line is filled first, so a short line comes first. Line feeds are
// ordinary characters here, and every empty word adds one blank.
std::vector<std::wstring> wrapLinesBackward(const std::wstring& text, int32_t maxWidth,
                                            const TextWidthFunction& width);

// The size of the text's block. maxWidth 0: the width of the whole text on one line and one
// line height, and lines is left alone. Otherwise lines becomes the wrapped lines (mode 2 wraps
// backwards) and the size is the widest line by lines × (lineHeight + 2) − 2.
Vec2<float> measureLines(const std::wstring& text, int32_t maxWidth, int32_t mode, std::vector<std::wstring>& lines,
                         int32_t lineHeight, const TextWidthFunction& width);

} // namespace cvngx
