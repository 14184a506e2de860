#include "plugins/overlay/script_table_limits.h"

#include "plugins/overlay/script_string_limits.h"
#include "plugins/overlay/script_time_limit.h"

#include <lua.hpp>

#include <algorithm>
#include <cstring>

namespace app::ScriptTableLimits {

namespace {

constexpr lua_Unsigned Chunk = lua_Unsigned(ChunkElements);
// Comparisons of table.sort between two looks at the clock.
constexpr lua_Integer ComparisonsPerCheck = 256;

// The library's function (upvalue 1) in this call's frame, so that its errors name the
// function the script called.
int library(lua_State* L)
{
    return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

// A library function that loops no longer than the script's own stack allows: the clock is
// looked at when it is entered.
int checked(lua_State* L)
{
    ScriptTimeLimit::check(L);
    return library(L);
}

lua_Integer offset(lua_Integer from, lua_Unsigned by)
{
    return lua_Integer(lua_Unsigned(from) + by);
}

// Calls step(first, count) over count elements in chunks, the last chunk first when backward,
// and looks at the clock after each chunk.
template <typename Step>
void inChunks(lua_State* L, lua_Unsigned count, bool backward, Step&& step)
{
    for (lua_Unsigned done = 0; done < count;) {
        const lua_Unsigned size = std::min(Chunk, count - done);
        step(backward ? count - done - size : done, size);
        done += size;
        ScriptTimeLimit::check(L);
    }
}

bool metafield(lua_State* L, const char* name)
{
    lua_pushstring(L, name);
    const bool present = lua_rawget(L, -2) != LUA_TNIL;
    lua_pop(L, 1);
    return present;
}

// As the library checks the table argument: a table, or a value whose metatable gives the
// operations the function needs (reading, the length, and writing when it writes).
void checkTable(lua_State* L, int arg, bool write)
{
    if (lua_type(L, arg) == LUA_TTABLE)
        return;
    bool usable = false;
    if (lua_getmetatable(L, arg)) {
        usable = metafield(L, "__index") && metafield(L, "__len") && (!write || metafield(L, "__newindex"));
        lua_pop(L, 1);
    }
    if (!usable)
        luaL_checktype(L, arg, LUA_TTABLE);
}

// Moves t[first .. first + count - 1] to t[to ..] with the library's move (upvalue 2).
void shift(lua_State* L, lua_Integer first, lua_Unsigned count, lua_Integer to)
{
    if (count == 0)
        return;
    inChunks(L, count, to > first, [&](lua_Unsigned at, lua_Unsigned size) {
        lua_pushvalue(L, lua_upvalueindex(2));
        lua_pushvalue(L, 1);
        lua_pushinteger(L, offset(first, at));
        lua_pushinteger(L, offset(first, at + size - 1));
        lua_pushinteger(L, offset(to, at));
        lua_call(L, 4, 0);
    });
}

// table.move: the library's (upvalue 1) over one chunk at a time.
int move(lua_State* L)
{
    ScriptTimeLimit::check(L);
    const lua_Integer f = luaL_checkinteger(L, 2);
    const lua_Integer e = luaL_checkinteger(L, 3);
    const lua_Integer t = luaL_checkinteger(L, 4);
    if (e < f || lua_Unsigned(e) - lua_Unsigned(f) < Chunk)
        return library(L);
    luaL_argcheck(L, f > 0 || e < LUA_MAXINTEGER + f, 3, "too many elements to move");
    const lua_Unsigned count = lua_Unsigned(e) - lua_Unsigned(f) + 1;
    luaL_argcheck(L, t <= LUA_MAXINTEGER - lua_Integer(count - 1), 4, "destination wrap around");
    lua_settop(L, 5);
    const int target = lua_isnil(L, 5) ? 1 : 5;
    // Into the same table further on: from the end, so that nothing is overwritten before it moved.
    const bool backward = t > f && t <= e && (target == 1 || lua_compare(L, 1, target, LUA_OPEQ));
    inChunks(L, count, backward, [&](lua_Unsigned at, lua_Unsigned size) {
        lua_pushinteger(L, offset(f, at));
        lua_replace(L, 2);
        lua_pushinteger(L, offset(f, at + size - 1));
        lua_replace(L, 3);
        lua_pushinteger(L, offset(t, at));
        lua_replace(L, 4);
        library(L);
        lua_settop(L, 5);
    });
    lua_pushvalue(L, target);
    return 1;
}

// table.insert: the library's (upvalue 1) unless it shifts; the shift over chunks of the
// library's move (upvalue 2).
int insert(lua_State* L)
{
    ScriptTimeLimit::check(L);
    if (lua_gettop(L) != 3)
        return library(L);
    checkTable(L, 1, true);
    const lua_Integer end = luaL_len(L, 1) + 1;
    const lua_Integer position = luaL_checkinteger(L, 2);
    luaL_argcheck(L, lua_Unsigned(position) - 1u < lua_Unsigned(end), 2, "position out of bounds");
    shift(L, position, lua_Unsigned(end) - lua_Unsigned(position), position + 1);
    lua_seti(L, 1, position);
    return 0;
}

// table.remove, its shift over chunks of the library's move (upvalue 2).
int remove(lua_State* L)
{
    ScriptTimeLimit::check(L);
    checkTable(L, 1, true);
    const lua_Integer size = luaL_len(L, 1);
    lua_Integer position = luaL_optinteger(L, 2, size);
    if (position != size)
        luaL_argcheck(L, lua_Unsigned(position) - 1u <= lua_Unsigned(size), 2, "position out of bounds");
    lua_geti(L, 1, position);
    if (position < size) {
        shift(L, position + 1, lua_Unsigned(size) - lua_Unsigned(position), position);
        position = size;
    }
    lua_pushnil(L);
    lua_seti(L, 1, position);
    return 1;
}

// table.concat, looking at the clock and at the result's size as it works.
int concat(lua_State* L)
{
    ScriptTimeLimit::check(L);
    checkTable(L, 1, false);
    lua_Integer last = luaL_len(L, 1);
    size_t separatorSize = 0;
    const char* separator = luaL_optlstring(L, 2, "", &separatorSize);
    lua_Integer i = luaL_optinteger(L, 3, 1);
    last = luaL_optinteger(L, 4, last);
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    const auto add = [&](lua_Integer index) {
        lua_geti(L, 1, index);
        if (!lua_isstring(L, -1))
            luaL_error(L, "invalid value (at index %I) in table for 'concat'", static_cast<LUAI_UACINT>(index));
        luaL_addvalue(&buffer);
    };
    for (lua_Unsigned n = 1; i < last; ++i, ++n) {
        add(i);
        luaL_addlstring(&buffer, separator, separatorSize);
        if (n % Chunk == 0) {
            ScriptStringLimits::checkSize(L, luaL_bufflen(&buffer));
            ScriptTimeLimit::check(L);
        }
    }
    if (i == last)
        add(i);
    ScriptStringLimits::checkSize(L, luaL_bufflen(&buffer));
    luaL_pushresult(&buffer);
    return 1;
}

// The comparison of table.sort: the script's (upvalue 1) or less-than, with a look at the clock
// every ComparisonsPerCheck calls (upvalue 2 counts them).
int compare(lua_State* L)
{
    const lua_Integer calls = lua_tointeger(L, lua_upvalueindex(2)) + 1;
    lua_pushinteger(L, calls);
    lua_replace(L, lua_upvalueindex(2));
    if (calls % ComparisonsPerCheck == 0)
        ScriptTimeLimit::check(L);
    if (lua_isnil(L, lua_upvalueindex(1))) {
        lua_pushboolean(L, lua_compare(L, 1, 2, LUA_OPLT));
        return 1;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 2, 1);
    return 1;
}

// table.sort: the library's (upvalue 1) with the comparison above.
int sort(lua_State* L)
{
    ScriptTimeLimit::check(L);
    // Anything but a function as the comparison: the library says what it makes of it.
    if (!lua_isnoneornil(L, 2) && lua_type(L, 2) != LUA_TFUNCTION)
        return library(L);
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, &compare, 2);
    return library(L);
}

// utf8.len over one chunk of the subject at a time, each ending before the start of a character.
int utf8Length(lua_State* L)
{
    ScriptTimeLimit::check(L);
    size_t length = 0;
    const char* subject = luaL_checklstring(L, 1, &length);
    const lua_Integer from = luaL_optinteger(L, 2, 1);
    const lua_Integer to = luaL_optinteger(L, 3, -1);
    // Positions from the end count back from the length, as the library counts them.
    const auto absolute = [&](lua_Integer position) -> lua_Integer {
        if (position >= 0)
            return position;
        if (lua_Unsigned(-position) > length)
            return 0;
        return lua_Integer(length) + position + 1;
    };
    const lua_Integer first = absolute(from);
    const lua_Integer last = absolute(to);
    const lua_Unsigned chunkBytes = Chunk * 256;
    if (first < 1 || last > lua_Integer(length) || last < first || lua_Unsigned(last - first) < chunkBytes)
        return library(L);
    const int lax = lua_toboolean(L, 4);
    lua_Integer count = 0;
    for (lua_Integer start = first; start <= last;) {
        lua_Integer end = std::min<lua_Integer>(last, start + lua_Integer(chunkBytes) - 1);
        // The next chunk starts at a character, not inside one.
        while (end < last && (static_cast<unsigned char>(subject[end]) & 0xC0) == 0x80)
            ++end;
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_pushvalue(L, 1);
        lua_pushinteger(L, start);
        lua_pushinteger(L, end);
        lua_pushboolean(L, lax);
        lua_call(L, 4, 2);
        if (lua_isnil(L, -2) || lua_type(L, -2) == LUA_TBOOLEAN)
            return 2; // fail and the position of the first byte that is no character
        count += lua_tointeger(L, -2);
        lua_pop(L, 2);
        start = end + 1;
        ScriptTimeLimit::check(L);
    }
    lua_pushinteger(L, count);
    return 1;
}

struct Replacement {
    const char* name;
    lua_CFunction function;
    // Whether it needs the library's move as a second upvalue.
    bool withMove = false;
};

void replaceAll(lua_State* L, const char* libraryName, const Replacement* replacements, size_t count)
{
    if (lua_getglobal(L, libraryName) != LUA_TTABLE) {
        lua_pop(L, 1);
        return;
    }
    const int table = lua_gettop(L);
    // The library's own move, whatever the traversal replaced first.
    lua_getfield(L, table, "move");
    const int stockMove = lua_gettop(L);
    // Every function of the library is checked on entry; some do more.
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        if (lua_type(L, -2) != LUA_TSTRING || !lua_tocfunction(L, -1)) {
            lua_pop(L, 1);
            continue;
        }
        lua_CFunction wrapper = &checked;
        bool withMove = false;
        for (size_t i = 0; i < count; ++i) {
            if (std::strcmp(lua_tostring(L, -2), replacements[i].name) == 0) {
                wrapper = replacements[i].function;
                withMove = replacements[i].withMove;
            }
        }
        // Key, function (and the library's move) below: the key's copy goes under the function.
        if (withMove)
            lua_pushvalue(L, stockMove);
        lua_pushvalue(L, withMove ? -3 : -2);
        lua_insert(L, withMove ? -4 : -3);
        lua_pushcclosure(L, wrapper, withMove ? 2 : 1);
        // Changing the value of an existing field keeps the traversal valid.
        lua_rawset(L, table);
    }
    lua_pop(L, 2);
}

} // namespace

void install(lua_State* L)
{
    const Replacement table[] = {
        {"move", &move},
        {"insert", &insert, true},
        {"remove", &remove, true},
        {"concat", &concat},
        {"sort", &sort},
    };
    replaceAll(L, "table", table, std::size(table));
    const Replacement utf8[] = {{"len", &utf8Length}};
    replaceAll(L, "utf8", utf8, std::size(utf8));
}

} // namespace app::ScriptTableLimits
