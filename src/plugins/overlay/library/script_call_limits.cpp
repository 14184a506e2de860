#include "plugins/overlay/library/script_call_limits.h"

#include "plugins/overlay/host/script_time_limit.h"
#include "plugins/overlay/library/script_library_wrap.h"

#include <lua.hpp>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace app::ScriptCallLimits {

namespace {

// What runs before a library function, in its frame: true to go on with the function; false
// when the call is done already, with its one result at the top.
using Prelude = bool (*)(lua_State*);

bool lookAtTheLimit(lua_State* L)
{
    ScriptTimeLimit::check(L);
    return true;
}

// A message handler past the limit hands the error on as it is.
bool handleWithinTheLimit(lua_State* L)
{
    if (!ScriptTimeLimit::timeIsUp(L))
        return true;
    lua_settop(L, 1);
    return false;
}

// A closure keeps at most 255 upvalues: the function's own and the function itself.
constexpr int MaxOwnUpvalues = 254;

// The C function kept as upvalue N + 1, run in this call's frame after the prelude. Its own N
// upvalues are this closure's first N, so it finds them where it left them.
template <Prelude Before, int N>
int inFrame(lua_State* L)
{
    if (!Before(L))
        return 1;
    return lua_tocfunction(L, lua_upvalueindex(N + 1))(L);
}

template <Prelude Before, int... N>
constexpr std::array<lua_CFunction, sizeof...(N)> inFrameFunctions(std::integer_sequence<int, N...>)
{
    return {&inFrame<Before, N>...};
}

// inFrame for every count of upvalues.
template <Prelude Before>
constexpr auto inFrameByUpvalues = inFrameFunctions<Before>(std::make_integer_sequence<int, MaxOwnUpvalues + 1>());

// Pushes the C function at the index with the prelude in front.
template <Prelude Before>
void pushWithPrelude(lua_State* L, int index)
{
    index = lua_absindex(L, index);
    luaL_checkstack(L, MaxOwnUpvalues + 2, "too many upvalues");
    int upvalues = 0;
    while (upvalues <= MaxOwnUpvalues && lua_getupvalue(L, index, upvalues + 1))
        ++upvalues;
    if (upvalues > MaxOwnUpvalues) {
        // No room for the function beside them (no library function has that many).
        lua_pop(L, upvalues);
        lua_pushvalue(L, index);
        return;
    }
    lua_pushvalue(L, index);
    lua_pushcclosure(L, inFrameByUpvalues<Before>[size_t(upvalues)], upvalues + 1);
}

// A message handler written in Lua (upvalue 1), called only while the time is not up.
int luaHandler(lua_State* L)
{
    if (!handleWithinTheLimit(L))
        return 1;
    lua_settop(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 1, 1);
    return 1;
}

// xpcall (the library's, upvalue 1) with its message handler called only while the time is not
// up. A handler of C runs in the frame the interpreter makes for it, as it would.
int xpcall(lua_State* L)
{
    if (lua_type(L, 2) == LUA_TFUNCTION) {
        if (lua_iscfunction(L, 2)) {
            pushWithPrelude<&handleWithinTheLimit>(L, 2);
        } else {
            lua_pushvalue(L, 2);
            lua_pushcclosure(L, &luaHandler, 1);
        }
        lua_replace(L, 2);
    }
    return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

// Gives every C function among the fields of the table at the top the look at the limit, once per
// table. A function found under several names (math.atan2 is math.atan) gets one checked
// function, kept in the table at `checked` by the function it checks, as the library has one.
void checkFunctionsOf(lua_State* L, int checked, std::vector<const void*>& done)
{
    const void* table = lua_topointer(L, -1);
    if (lua_type(L, -1) != LUA_TTABLE || std::find(done.begin(), done.end(), table) != done.end())
        return;
    done.push_back(table);
    const int index = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        if (!lua_tocfunction(L, -1)) {
            lua_pop(L, 1);
            continue;
        }
        // Key, function.
        lua_pushvalue(L, -1);
        if (lua_rawget(L, checked) == LUA_TNIL) {
            lua_pop(L, 1);
            pushWithPrelude<&lookAtTheLimit>(L, -1);
            lua_pushvalue(L, -2);
            lua_pushvalue(L, -2);
            lua_rawset(L, checked);
        }
        // Key, function, checked function.
        lua_replace(L, -2);
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        // Changing the value of an existing field keeps the traversal valid.
        lua_rawset(L, index);
    }
}

} // namespace

void install(lua_State* L)
{
    wrapLibraryFunction(L, LUA_GNAME, "xpcall", &xpcall);

    // The libraries as require knows them (the base library among them), and the methods of
    // files.
    const int top = lua_gettop(L);
    std::vector<const void*> done;
    lua_newtable(L);
    const int checked = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    const int loaded = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, loaded) != 0) {
        checkFunctionsOf(L, checked, done);
        lua_settop(L, loaded + 1);
    }
    if (luaL_getmetatable(L, LUA_FILEHANDLE) == LUA_TTABLE && lua_getfield(L, -1, "__index") == LUA_TTABLE)
        checkFunctionsOf(L, checked, done);
    lua_settop(L, top);
}

} // namespace app::ScriptCallLimits
