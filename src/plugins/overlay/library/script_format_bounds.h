#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

struct lua_State;

// What one string.format of an overlay script may make, known before anything is made: the
// result keeps within the size of strings scripts may make, and the conversions of numbers to
// decimal digits within MaxDigits (a conversion of 1e308 to 99 decimals takes the library tens
// of microseconds, and one format may hold a hundred thousand of them).
namespace app::ScriptFormatBounds {

inline constexpr size_t MaxDigits = size_t(1) << 15;

// One conversion of a format: "%", flags, width and precision of at most two digits each, the
// letter.
struct Conversion {
    std::string_view flags;
    size_t width = 0;
    bool hasPrecision = false;
    size_t precision = 0;
    char letter = 0;
    // From the '%' to the letter.
    std::string_view text;
};

// Reads the conversion whose '%' is at p (and moves p past it); false for one the library
// refuses ("invalid conversion"), or may refuse.
bool readConversion(const char*& p, const char* end, Conversion& conversion);

// Walks a format as the library does: its text as it stands, a "%%" as one "%" of it
// (text(bytes, size)), and each conversion in turn (conversion(c), false to stop there); where
// readConversion refuses one, refused(rest) with the format from its '%' on ends the walk.
template <typename Text, typename Each, typename Refused>
void walk(std::string_view format, Text&& text, Each&& conversion, Refused&& refused)
{
    const char* p = format.data();
    const char* const end = p + format.size();
    while (p < end) {
        const char* percent = static_cast<const char*>(std::memchr(p, '%', size_t(end - p)));
        if (!percent) {
            text(p, size_t(end - p));
            return;
        }
        if (percent > p)
            text(p, size_t(percent - p));
        if (percent + 1 < end && percent[1] == '%') {
            text(percent + 1, 1);
            p = percent + 2;
            continue;
        }
        p = percent;
        Conversion c;
        if (!readConversion(p, end, c)) {
            refused(std::string_view(percent, size_t(end - percent)));
            return;
        }
        if (!conversion(c))
            return;
    }
}

// The size of the result of a format call (its arguments on the stack of L), at most; raises
// the script error when it is over the bounds. The arguments of %s are to be strings or numbers
// by now (ScriptFormat turns the others into text first), so that measuring runs nothing of the
// script. A call the library refuses is measured up to the conversion it refuses, where the
// library raises its own error.
size_t check(lua_State* L);

} // namespace app::ScriptFormatBounds
