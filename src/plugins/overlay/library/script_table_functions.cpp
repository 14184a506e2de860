// The table library as overlay scripts have it (and, with script_utf8_functions.cpp, the utf8
// library): the results and errors the language gives, written so that no call holds the
// script's thread much beyond the time limit.

#include "plugins/overlay/library/script_table_functions.h"

#include "plugins/overlay/host/script_time_limit.h"
#include "plugins/overlay/host/script_work_meter.h"
#include "plugins/overlay/library/script_string_limits.h"
#include "plugins/overlay/library/script_utf8_functions.h"

#include <lua.hpp>

#include <atomic>
#include <climits>
#include <cstring>

namespace app::ScriptTableLimits {

namespace {

// What a function does with a table argument; a value of another kind will do when its
// metatable has the metamethods for it (directly, not inherited).
enum Access { Read = 1, Write = 2, Length = 4 };

bool hasField(lua_State* L, const char* name)
{
    lua_pushstring(L, name);
    const bool found = lua_rawget(L, -2) != LUA_TNIL;
    lua_pop(L, 1);
    return found;
}

void checkTable(lua_State* L, int arg, int access)
{
    if (lua_type(L, arg) == LUA_TTABLE)
        return;
    if (lua_getmetatable(L, arg)) {
        const bool usable = (!(access & Read) || hasField(L, "__index")) &&
            (!(access & Write) || hasField(L, "__newindex")) && (!(access & Length) || hasField(L, "__len"));
        lua_pop(L, 1);
        if (usable)
            return;
    }
    luaL_checktype(L, arg, LUA_TTABLE);
}

lua_Integer length(lua_State* L, int arg, int access)
{
    checkTable(L, arg, access | Length);
    return luaL_len(L, arg);
}

// Whether reading the table may run the script (through its metamethods).
bool mayCallBack(lua_State* L, int arg)
{
    if (lua_type(L, arg) != LUA_TTABLE)
        return true;
    if (!lua_getmetatable(L, arg))
        return false;
    lua_pop(L, 1);
    return true;
}

// Moves the element at `from` to `to` of the same table.
void moveElement(lua_State* L, lua_Integer from, lua_Integer to)
{
    lua_geti(L, 1, from);
    lua_seti(L, 1, to);
}

// Pushes table.concat's element i (of the table at 1), a string or a number; its size in `size`.
void pushPiece(lua_State* L, lua_Integer i, size_t& size)
{
    lua_geti(L, 1, i);
    if (!lua_isstring(L, -1))
        luaL_error(L, "invalid value (%s) at index %I in table for 'concat'", luaL_typename(L, -1),
                   static_cast<LUAI_UACINT>(i));
    lua_tolstring(L, -1, &size);
}

// The size of table.concat's result from a table whose reading runs no script, with its errors
// where joining meets them: an element that is no string, or the size of strings scripts may
// make passed.
size_t joinedSize(lua_State* L, lua_Integer i, lua_Integer last, size_t separator, ScriptWorkMeter& meter)
{
    size_t total = 0;
    for (; i <= last; ++i) {
        meter.spendElements(1);
        size_t size = 0;
        pushPiece(L, i, size);
        lua_pop(L, 1);
        ScriptStringLimits::checkSize(L, total + size);
        total += size;
        if (i == last)
            break;
        ScriptStringLimits::checkSize(L, total + separator);
        total += separator;
    }
    return total;
}

int concat(lua_State* L)
{
    ScriptWorkMeter meter(L);
    lua_Integer last = length(L, 1, Read);
    size_t separatorLength = 0;
    const char* separator = luaL_optlstring(L, 2, "", &separatorLength);
    lua_Integer i = luaL_optinteger(L, 3, 1);
    last = luaL_optinteger(L, 4, last);
    lua_settop(L, 4);
    const bool callsBack = mayCallBack(L, 1);
    // A table that runs no script when read is read twice: the result's size is known before a
    // byte is copied (a join too long is refused at once), and its buffer never grows, which
    // costs a copy of all it holds each time, beyond the looks at the limit.
    const size_t size = callsBack ? 0 : joinedSize(L, i, last, separatorLength, meter);
    // A place below the buffer for a long element while it is copied.
    lua_pushnil(L);
    const int held = lua_gettop(L);
    luaL_Buffer buffer;
    luaL_buffinitsize(L, &buffer, size);
    // The result keeps within the size of strings scripts may make.
    const auto reserve = [&](size_t size) { ScriptStringLimits::checkSize(L, luaL_bufflen(&buffer) + size); };
    for (; i <= last; ++i) {
        meter.spendElements(1);
        size_t size = 0;
        pushPiece(L, i, size);
        reserve(size);
        meter.appendValue(buffer, held);
        if (i == last)
            break;
        reserve(separatorLength);
        meter.append(buffer, separator, separatorLength);
    }
    luaL_pushresult(&buffer);
    return 1;
}

int insert(lua_State* L)
{
    ScriptWorkMeter meter(L);
    // The first empty place.
    const auto end = static_cast<lua_Integer>(static_cast<lua_Unsigned>(length(L, 1, Read | Write)) + 1);
    lua_Integer at = end;
    switch (lua_gettop(L)) {
    case 2:
        break;
    case 3: {
        at = luaL_checkinteger(L, 2);
        luaL_argcheck(L, static_cast<lua_Unsigned>(at) - 1u < static_cast<lua_Unsigned>(end), 2,
                      "position out of bounds");
        for (lua_Integer i = end; i > at; --i) {
            meter.spendElements(1);
            moveElement(L, i - 1, i);
        }
        break;
    }
    default:
        return luaL_error(L, "wrong number of arguments to 'insert'");
    }
    lua_seti(L, 1, at);
    return 0;
}

int remove(lua_State* L)
{
    ScriptWorkMeter meter(L);
    const lua_Integer size = length(L, 1, Read | Write);
    lua_Integer at = luaL_optinteger(L, 2, size);
    // Any place of the list, or the one after it (0 too, for an empty list).
    if (at != size)
        luaL_argcheck(L, static_cast<lua_Unsigned>(at) - 1u <= static_cast<lua_Unsigned>(size), 1,
                      "position out of bounds");
    lua_geti(L, 1, at);
    for (; at < size; ++at) {
        meter.spendElements(1);
        moveElement(L, at + 1, at);
    }
    lua_pushnil(L);
    lua_seti(L, 1, at);
    return 1;
}

int move(lua_State* L)
{
    ScriptWorkMeter meter(L);
    const lua_Integer first = luaL_checkinteger(L, 2);
    const lua_Integer last = luaL_checkinteger(L, 3);
    const lua_Integer to = luaL_checkinteger(L, 4);
    const int target = lua_isnoneornil(L, 5) ? 1 : 5;
    checkTable(L, 1, Read);
    checkTable(L, target, Write);
    if (last >= first) {
        luaL_argcheck(L, first > 0 || last < LUA_MAXINTEGER + first, 3, "too many elements to move");
        const lua_Integer count = last - first + 1;
        luaL_argcheck(L, to <= LUA_MAXINTEGER - count + 1, 4, "destination wrap around");
        // Within one table, a destination that begins inside the source is written from the end.
        const bool fromTheEnd = to > first && to <= last && (target == 1 || lua_compare(L, 1, target, LUA_OPEQ));
        for (lua_Integer k = 0; k < count; ++k) {
            meter.spendElements(1);
            const lua_Integer i = fromTheEnd ? count - 1 - k : k;
            lua_geti(L, 1, first + i);
            lua_seti(L, target, to + i);
        }
    }
    lua_pushvalue(L, target);
    return 1;
}

int unpack(lua_State* L)
{
    ScriptWorkMeter meter(L);
    lua_Integer i = luaL_optinteger(L, 2, 1);
    const lua_Integer last = lua_isnoneornil(L, 3) ? luaL_len(L, 1) : luaL_checkinteger(L, 3);
    if (i > last)
        return 0;
    const lua_Unsigned count = static_cast<lua_Unsigned>(last) - static_cast<lua_Unsigned>(i) + 1;
    if (count - 1 >= static_cast<lua_Unsigned>(INT_MAX) || !lua_checkstack(L, static_cast<int>(count)))
        return luaL_error(L, "too many results to unpack");
    for (;; ++i) {
        meter.spendElements(1);
        lua_geti(L, 1, i);
        if (i == last)
            break;
    }
    return static_cast<int>(count);
}

// The library's own sort, which the program calls with a comparison of its own. A C function
// without upvalues, the same for every interpreter; the replacement takes no upvalues either,
// which a script could change.
std::atomic<lua_CFunction> librarySort{nullptr};

// The comparison the library's sort calls: the script's comparator (upvalue 1) or '<', with a
// look at the limit each time (one comparison of long strings can take milliseconds).
int compare(lua_State* L)
{
    ScriptTimeLimit::check(L);
    if (lua_isnil(L, lua_upvalueindex(1))) {
        lua_pushboolean(L, lua_compare(L, 1, 2, LUA_OPLT));
        return 1;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    lua_call(L, 2, 1);
    return 1;
}

int sort(lua_State* L)
{
    const int comparator = lua_type(L, 2);
    // Any other comparator the library refuses, with its own message, in its own order; so is
    // a missing list, which stays missing.
    if (lua_gettop(L) >= 1 && (comparator == LUA_TNONE || comparator == LUA_TNIL || comparator == LUA_TFUNCTION)) {
        lua_settop(L, 2);
        lua_pushvalue(L, 2);
        lua_pushcclosure(L, &compare, 1);
        lua_replace(L, 2);
    }
    const lua_CFunction function = librarySort.load(std::memory_order_relaxed);
    if (!function)
        luaL_error(L, "the library's function is missing");
    return function(L);
}

struct Replacement {
    const char* library;
    const char* name;
    lua_CFunction function;
};

const Replacement replacements[] = {
    {"table", "concat", &concat},        {"table", "insert", &insert}, {"table", "remove", &remove},
    {"table", "move", &move},            {"table", "unpack", &unpack}, {"table", "sort", &sort},
    {"utf8", "len", &ScriptUtf8::length},
};

} // namespace

void install(lua_State* L)
{
    for (const Replacement& r : replacements) {
        if (lua_getglobal(L, r.library) != LUA_TTABLE) {
            lua_pop(L, 1);
            continue;
        }
        if (r.function == &sort) {
            lua_getfield(L, -1, r.name);
            const lua_CFunction own = lua_tocfunction(L, -1);
            lua_pop(L, 1);
            if (!own) {
                lua_pop(L, 1);
                continue;
            }
            // Installed twice, ours would be taken for the library's.
            if (own != &sort)
                librarySort.store(own, std::memory_order_relaxed);
        }
        lua_pushcfunction(L, r.function);
        lua_setfield(L, -2, r.name);
        lua_pop(L, 1);
    }
}

} // namespace app::ScriptTableLimits
