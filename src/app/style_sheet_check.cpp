/*
 * Checks the encoding, then walks the bytes once, following only comments, quotes and brace depth,
 * and returns the first problem met; selectors and properties are not examined.
 */
#include "app/style_sheet_check.h"

#include "helper/utf8.h"

#include <cctype>
#include <exception>

namespace application {

std::optional<std::string> style_sheet_problem(const std::string& text)
{
    try {
        static_cast<void>(helper::utf8_to_wide(text));
    } catch (const std::exception&) {
        return "it is not UTF-8 text";
    }
    if (text.find('\0') != std::string::npos)
        return "it is not text";

    bool content = false; // anything but blanks and comments
    int depth = 0;
    int blocks = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const size_t end = text.find("*/", i + 2);
            if (end == std::string::npos)
                return "it is cut off inside a comment";
            // Leaves i on the closing slash, which the loop's own step then passes. `content`
            // stays false.
            i = end + 1;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        content = true;
        if (c == '"' || c == '\'') {
            size_t j = i + 1;
            // A backslash takes the next byte with it, so an escaped quote does not end the text;
            // j can then pass the end, which the next check catches.
            while (j < text.size() && text[j] != c && text[j] != '\n')
                j += text[j] == '\\' ? 2 : 1;
            if (j >= text.size() || text[j] != c)
                return "a quoted text in it is not closed";
            i = j;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (depth == 0)
                return "it closes a block it never opened";
            // Counts outermost blocks only: `a{b{}}` gives 1.
            if (--depth == 0)
                ++blocks;
        }
    }
    if (!content)
        return "it is empty";
    if (depth > 0)
        return "it is cut off: a block is not closed";
    if (blocks == 0)
        return "it holds no rule";
    return std::nullopt;
}

} // namespace application
