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

// One conversion: "%", flags, width and precision of at most two digits each, the letter.
struct Conversion {
    size_t width = 0;
    bool hasPrecision = false;
    size_t precision = 0;
    char letter = 0;
};

// Reads the conversion that follows a '%' at p; false for one the library refuses ("invalid
// conversion").
bool readConversion(const char*& p, const char* end, Conversion& conversion)
{
    while (p < end && std::strchr("-+ #0", *p) && *p != '\0')
        ++p;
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
    return true;
}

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
        size_t length = 0;
        if (lua_type(L, arg) == LUA_TSTRING || lua_type(L, arg) == LUA_TNUMBER) {
            length = lua_type(L, arg) == LUA_TSTRING ? lua_rawlen(L, arg) : ShortNumber;
        } else {
            // As the library turns it into text (its __tostring called once, by this).
            luaL_tolstring(L, arg, &length);
            lua_replace(L, arg);
        }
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

void check(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TSTRING && lua_type(L, 1) != LUA_TNUMBER)
        return;
    size_t length = 0;
    const char* p = lua_tolstring(L, 1, &length);
    const char* const end = p + length;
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
    while (p < end) {
        // Text up to the next conversion is copied as it is; "%%" is one character of it.
        const char* percent = static_cast<const char*>(std::memchr(p, '%', size_t(end - p)));
        if (!percent) {
            add(total, size_t(end - p));
            break;
        }
        add(total, size_t(percent - p));
        p = percent + 1;
        if (p < end && *p == '%') {
            ++p;
            add(total, 1);
            continue;
        }
        // Where the library refuses a conversion or its argument, it stops with its own error.
        Conversion conversion;
        size_t size = 0;
        size_t worked = 0;
        if (!readConversion(p, end, conversion) || ++arg > top || !measure(L, arg, conversion, size, worked))
            break;
        add(total, size);
        add(digits, worked);
        withinBounds();
    }
    withinBounds();
}

} // namespace app::ScriptFormatBounds
