#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace helper {

// The pieces between delimiters, read as a stream is read line by line with the delimiter as
// line end: "" gives none, "A/B/" gives "A" and "B", "/A" gives "" and "A", "A//B" gives "A",
// "" and "B". Key paths and the drawing layer's text lines are both split this way.
template <typename Char>
std::vector<std::basic_string<Char>> split_lines(std::basic_string_view<Char> text, Char delimiter)
{
    std::vector<std::basic_string<Char>> pieces;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find(delimiter, start);
        if (end == std::basic_string_view<Char>::npos) {
            pieces.emplace_back(text.substr(start));
            break;
        }
        pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

} // namespace helper
