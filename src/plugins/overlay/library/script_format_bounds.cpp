#include "plugins/overlay/library/script_format_bounds.h"

#include "plugins/overlay/host/script_refusal.h"
#include "plugins/overlay/library/script_string_limits.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace app::ScriptFormatBounds {

namespace {

// The most a number or a pointer takes as text with no width or precision: a 64-bit integer in
// octal, a hexadecimal float, "0x" and 16 digits.
constexpr size_t ShortNumber = 32;

// The decimal digits left of the point of a number, at least one.
size_t integerDigits(lua_Number value)
{
    const lua_Number magnitude = std::fabs(value);
    if (!std::isfinite(magnitude) || magnitude < 10)
        return 1;
    return size_t(std::floor(std::log10(magnitude))) + 1;
}

// What one conversion of argument arg adds: to the result, and to the digits of numbers.
// False when the library refuses the argument (it raises its own error there).
bool measure(lua_State* L, int arg, const Conversion& c, size_t& size, size_t& digits)
{
    const auto padded = [&](size_t length) { return std::max(length, c.width); };
    switch (c.letter) {
    case 'c':
    case 'd':
    case 'i':
    case 'o':
    case 'x':
    case 'X': {
        int isInteger = 0;
        lua_tointegerx(L, arg, &isInteger);
        if (!isInteger)
            return false;
        size = padded(c.precision + ShortNumber);
        return true;
    }
    case 'a':
    case 'A': {
        // Hexadecimal: no decimal expansion to work out.
        int isNumber = 0;
        lua_tonumberx(L, arg, &isNumber);
        size = padded(c.precision + ShortNumber);
        return isNumber != 0;
    }
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G': {
        int isNumber = 0;
        const lua_Number value = lua_tonumberx(L, arg, &isNumber);
        if (!isNumber)
            return false;
        // A conversion works out every digit left of the point, and the decimals asked for.
        const size_t decimals = c.hasPrecision ? c.precision : 6;
        const size_t worked = integerDigits(value) + decimals;
        digits = worked;
        size = padded(worked + ShortNumber);
        return true;
    }
    case 'p':
        size = padded(ShortNumber);
        return true;
    case 'q':
        if (lua_type(L, arg) == LUA_TSTRING) {
            // Quotes, and at most a four-character escape for each byte.
            size = 2 + 4 * lua_rawlen(L, arg);
            return true;
        }
        size = ShortNumber;
        return lua_type(L, arg) == LUA_TNUMBER || lua_type(L, arg) == LUA_TNIL || lua_type(L, arg) == LUA_TBOOLEAN;
    case 's': {
        if (lua_type(L, arg) != LUA_TSTRING && lua_type(L, arg) != LUA_TNUMBER)
            return false;
        const size_t length = lua_type(L, arg) == LUA_TSTRING ? lua_rawlen(L, arg) : ShortNumber;
        size = padded(c.hasPrecision ? std::min(length, c.precision) : length);
        return true;
    }
    default:
        return false;
    }
}

void add(size_t& total, size_t more)
{
    total = more > SIZE_MAX - total ? SIZE_MAX : total + more;
}

} // namespace

bool readConversion(const char*& p, const char* end, Conversion& conversion)
{
    const char* const percent = p;
    ++p;
    const char* const flags = p;
    while (p < end && std::strchr("-+ #0", *p) && *p != '\0')
        ++p;
    conversion.flags = std::string_view(flags, size_t(p - flags));
    const auto twoDigits = [&](size_t& value) {
        for (int digits = 0; p < end && *p >= '0' && *p <= '9'; ++digits, ++p) {
            if (digits == 2)
                return false;
            value = value * 10 + size_t(*p - '0');
        }
        return true;
    };
    if (!twoDigits(conversion.width))
        return false;
    if (p < end && *p == '.') {
        ++p;
        conversion.hasPrecision = true;
        if (!twoDigits(conversion.precision))
            return false;
    }
    if (p == end)
        return false;
    conversion.letter = *p++;
    conversion.text = std::string_view(percent, size_t(p - percent));
    return true;
}

size_t check(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TSTRING && lua_type(L, 1) != LUA_TNUMBER)
        return 0;
    size_t length = 0;
    const char* format = lua_tolstring(L, 1, &length);
    const int top = lua_gettop(L);
    size_t total = 0;
    size_t digits = 0;
    const auto withinBounds = [&] {
        // As every string function of a script refuses a result too large.
        ScriptStringLimits::checkSize(L, total);
        if (digits > MaxDigits)
            ScriptRefusal::argument(L, 1,
                                    "too many digits to convert (at most " + std::to_string(MaxDigits) +
                                        " in one call in overlay scripts)");
    };
    int arg = 1;
    // Where the library refuses a conversion or its argument, it stops with its own error.
    walk(
        std::string_view(format, length), [&](const char*, size_t size) { add(total, size); },
        [&](const Conversion& conversion) {
            size_t size = 0;
            size_t worked = 0;
            if (++arg > top || !measure(L, arg, conversion, size, worked))
                return false;
            add(total, size);
            add(digits, worked);
            withinBounds();
            return true;
        },
        [](std::string_view) {});
    withinBounds();
    return total;
}

} // namespace app::ScriptFormatBounds
