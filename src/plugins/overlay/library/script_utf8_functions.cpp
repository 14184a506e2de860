#include "plugins/overlay/library/script_utf8_functions.h"

#include "plugins/overlay/host/script_work_meter.h"

#include <lua.hpp>

#include <cstdint>

namespace app::ScriptUtf8 {

namespace {

// A byte position as the utf8 functions count it: negative from the end, and one before the
// first byte when it is further back than that.
lua_Integer bytePosition(lua_Integer position, size_t length)
{
    if (position >= 0)
        return position;
    if (lua_Unsigned(0) - static_cast<lua_Unsigned>(position) > length)
        return 0;
    return static_cast<lua_Integer>(length) + position + 1;
}

// The length of the UTF-8 sequence at the start of `bytes` (`available` of them), or 0 when it
// is not one: sequences of up to six bytes (code points up to 7FFFFFFF) that are well formed and
// not overlong; unless `lax`, only those of Unicode's code points (up to 10FFFF, no surrogates).
size_t sequenceLength(const unsigned char* bytes, size_t available, bool lax)
{
    const unsigned lead = bytes[0];
    if (lead < 0x80)
        return 1;
    size_t count = 0;
    uint32_t least = 0;
    if (lead < 0xC0)
        return 0;
    if (lead < 0xE0) {
        count = 2;
        least = 0x80;
    } else if (lead < 0xF0) {
        count = 3;
        least = 0x800;
    } else if (lead < 0xF8) {
        count = 4;
        least = 0x10000;
    } else if (lead < 0xFC) {
        count = 5;
        least = 0x200000;
    } else if (lead < 0xFE) {
        count = 6;
        least = 0x4000000;
    } else {
        return 0;
    }
    if (count > available)
        return 0;
    // The lead's bits below its length marker, then six from each continuation byte.
    uint32_t value = lead & (0x7Fu >> count);
    for (size_t k = 1; k < count; ++k) {
        if ((bytes[k] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (bytes[k] & 0x3F);
    }
    if (value < least)
        return 0;
    if (!lax && (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)))
        return 0;
    return count;
}

} // namespace

int length(lua_State* L)
{
    ScriptWorkMeter meter(L);
    size_t size = 0;
    const auto* text = reinterpret_cast<const unsigned char*>(luaL_checklstring(L, 1, &size));
    lua_Integer at = bytePosition(luaL_optinteger(L, 2, 1), size);
    lua_Integer last = bytePosition(luaL_optinteger(L, 3, -1), size);
    const bool lax = lua_toboolean(L, 4);
    // 0-based from here on: `at` may be the place just past the end, `last` one before the start.
    luaL_argcheck(L, 1 <= at && --at <= static_cast<lua_Integer>(size), 2, "initial position out of bounds");
    luaL_argcheck(L, --last < static_cast<lua_Integer>(size), 3, "final position out of bounds");
    lua_Integer count = 0;
    while (at <= last) {
        meter.spend(1);
        const auto offset = static_cast<size_t>(at);
        const size_t sequence = sequenceLength(text + offset, size - offset, lax);
        if (sequence == 0) {
            lua_pushnil(L);
            lua_pushinteger(L, at + 1);
            return 2;
        }
        at += static_cast<lua_Integer>(sequence);
        ++count;
    }
    lua_pushinteger(L, count);
    return 1;
}

} // namespace app::ScriptUtf8
