#include "plugins/overlay/library/script_string_copies.h"

#include "plugins/overlay/host/script_work_meter.h"
#include "plugins/overlay/library/script_string_limits.h"

#include <lua.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace app::ScriptStringCopies {

namespace {

// Makes the result of `size` bytes, which `fill` writes a piece at a time (from, count) into
// the buffer, and pushes it. The arguments the pieces are read from stay where they are while
// it runs: nothing of the script runs meanwhile.
template <typename Fill>
int build(lua_State* L, size_t size, Fill&& fill)
{
    // As every string function of a script, also where the script made its argument longer.
    ScriptStringLimits::checkSize(L, size);
    ScriptWorkMeter meter(L);
    luaL_Buffer buffer;
    char* out = luaL_buffinitsize(L, &buffer, size);
    for (size_t done = 0; done < size;) {
        const size_t piece = std::min(size - done, ScriptWorkMeter::PieceBytes);
        fill(out, done, piece);
        meter.spendBytes(piece);
        done += piece;
    }
    luaL_pushresultsize(&buffer, size);
    return 1;
}

// Each byte of the string (argument 1) through the conversion.
template <int (*Convert)(int)>
int mapBytes(lua_State* L)
{
    size_t size = 0;
    const char* text = luaL_checklstring(L, 1, &size);
    return build(L, size, [&](char* out, size_t from, size_t count) {
        for (size_t i = from; i < from + count; ++i)
            out[i] = static_cast<char>(Convert(static_cast<unsigned char>(text[i])));
    });
}

// A start position of sub: negative from the end, corrected to 1 before the first byte.
size_t startPosition(lua_Integer position, size_t length)
{
    if (position > 0)
        return static_cast<size_t>(position);
    if (position == 0 || static_cast<lua_Unsigned>(-(position + 1)) >= length)
        return 1;
    return length - static_cast<size_t>(-(position + 1));
}

// An end position of sub: negative from the end, corrected to the length past the last byte
// and to 0 before the first.
size_t endPosition(lua_Integer position, size_t length)
{
    if (position > static_cast<lua_Integer>(length))
        return length;
    if (position >= 0)
        return static_cast<size_t>(position);
    if (static_cast<lua_Unsigned>(-(position + 1)) >= length)
        return 0;
    return length - static_cast<size_t>(-(position + 1));
}

} // namespace

int rep(lua_State* L)
{
    size_t length = 0;
    size_t separatorLength = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    const lua_Integer count = luaL_checkinteger(L, 2);
    const char* separator = luaL_optlstring(L, 3, "", &separatorLength);
    if (count <= 0 || length + separatorLength == 0) {
        lua_pushliteral(L, "");
        return 1;
    }
    // n copies and n - 1 separators, refused before anything is made when over the size.
    const auto n = static_cast<lua_Unsigned>(count);
    const size_t unit = length + separatorLength;
    if (n > (ScriptStringLimits::maxStringSize() + separatorLength) / unit)
        ScriptStringLimits::checkSize(L, SIZE_MAX);
    const size_t size = static_cast<size_t>(n) * unit - separatorLength;
    // One copy with its separator, then the result copies what it holds, which repeats with the
    // period of that unit: few copies, of long pieces.
    return build(L, size, [&](char* out, size_t from, size_t piece) {
        size_t at = from;
        const size_t end = from + piece;
        while (at < end && at < unit) {
            const size_t part = at < length ? std::min(length, end) - at : std::min(unit, end) - at;
            std::memcpy(out + at, at < length ? text + at : separator + (at - length), part);
            at += part;
        }
        while (at < end) {
            // From the same place of an earlier unit, up to where this one began.
            const size_t source = at % unit;
            const size_t copied = std::min(end - at, at - source);
            std::memcpy(out + at, out + source, copied);
            at += copied;
        }
    });
}

int sub(lua_State* L)
{
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    const size_t first = startPosition(luaL_checkinteger(L, 2), length);
    const size_t last = endPosition(luaL_optinteger(L, 3, -1), length);
    if (first > last) {
        lua_pushliteral(L, "");
        return 1;
    }
    const char* from = text + first - 1;
    return build(L, last - first + 1,
                 [&](char* out, size_t at, size_t count) { std::memcpy(out + at, from + at, count); });
}

int upper(lua_State* L)
{
    return mapBytes<&std::toupper>(L);
}

int lower(lua_State* L)
{
    return mapBytes<&std::tolower>(L);
}

int reverse(lua_State* L)
{
    size_t size = 0;
    const char* text = luaL_checklstring(L, 1, &size);
    return build(L, size, [&](char* out, size_t from, size_t count) {
        for (size_t i = from; i < from + count; ++i)
            out[i] = text[size - 1 - i];
    });
}

} // namespace app::ScriptStringCopies
