#include "plugins/overlay/library/script_debug_reach.h"

#include "plugins/overlay/library/script_finalizers.h"
#include "plugins/overlay/library/script_library_wrap.h"

#include <lua.hpp>

#include <cstring>

namespace app::ScriptDebugReach {

namespace {

constexpr const char* RefusedEntry = "cannot replace or remove an entry of the program in the registry";

// The stand-in of the registry. Its events share upvalue 1: the set of the program's keys.
int registryIndex(lua_State* L)
{
    lua_settop(L, 2);
    lua_rawget(L, LUA_REGISTRYINDEX);
    ScriptFinalizers::showSealedAsText(L);
    return 1;
}

int registryNewIndex(lua_State* L)
{
    lua_settop(L, 3);
    lua_pushvalue(L, 2);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (ScriptFinalizers::isSealed(L, -1))
        return luaL_error(L, ScriptFinalizers::RefusedChange);
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL)
        return luaL_error(L, RefusedEntry);
    lua_settop(L, 3);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return 0;
}

int registryNext(lua_State* L)
{
    lua_settop(L, 2);
    if (lua_next(L, LUA_REGISTRYINDEX) == 0) {
        lua_pushnil(L);
        return 1;
    }
    ScriptFinalizers::showSealedAsText(L);
    return 2;
}

int registryPairs(lua_State* L)
{
    lua_pushcfunction(L, &registryNext);
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
}

int registryLength(lua_State* L)
{
    lua_pushinteger(L, lua_Integer(lua_rawlen(L, LUA_REGISTRYINDEX)));
    return 1;
}

int registryStandIn(lua_State* L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    return 1;
}

// The keys the registry holds now, as a set.
void pushProgramKeys(lua_State* L)
{
    lua_newtable(L);
    const int keys = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX) != 0) {
        lua_pop(L, 1);
        lua_pushvalue(L, -1);
        lua_pushboolean(L, 1);
        lua_rawset(L, keys);
    }
}

void pushRegistryStandIn(lua_State* L)
{
    lua_newtable(L);
    lua_createtable(L, 0, 5);
    pushProgramKeys(L);
    const luaL_Reg events[] = {{"__index", &registryIndex},
                               {"__newindex", &registryNewIndex},
                               {"__pairs", &registryPairs},
                               {"__len", &registryLength},
                               {nullptr, nullptr}};
    luaL_setfuncs(L, events, 1);
    ScriptFinalizers::seal(L, -1);
    lua_setmetatable(L, -2);
}

// Whether the level argument (at `arg`: after the thread when one is given) names a frame of a C
// function.
bool atAFrameOfC(lua_State* L, int& arg)
{
    lua_State* thread = L;
    arg = 1;
    if (lua_type(L, 1) == LUA_TTHREAD) {
        thread = lua_tothread(L, 1);
        arg = 2;
    }
    // A function instead of a level asks for its parameters' names, which only Lua functions
    // have; a level out of range is the library's error. The level is read as the library reads
    // it (a numeral string, a float with an integral value, cut to an int), or the library would
    // reach a frame this look did not see.
    int isLevel = 0;
    const lua_Integer level = lua_tointegerx(L, arg, &isLevel);
    lua_Debug frame;
    return isLevel && lua_getstack(thread, static_cast<int>(level), &frame) && lua_getinfo(thread, "S", &frame) &&
        std::strcmp(frame.what, "C") == 0;
}

// debug.getlocal or debug.setlocal (the library's, upvalue 1): at a frame of C, no local of that
// index, after the library's checks of the arguments.
template <bool Sets>
int localsOfLuaFrames(lua_State* L)
{
    int level = 1;
    if (!atAFrameOfC(L, level))
        return lua_tocfunction(L, lua_upvalueindex(1))(L);
    luaL_checkinteger(L, level + 1);
    if constexpr (Sets)
        luaL_checkany(L, level + 2);
    lua_pushnil(L);
    return 1;
}

} // namespace

void install(lua_State* L)
{
    if (lua_getglobal(L, LUA_DBLIBNAME) == LUA_TTABLE) {
        const int debug = lua_gettop(L);
        pushRegistryStandIn(L);
        lua_pushcclosure(L, &registryStandIn, 1);
        lua_setfield(L, debug, "getregistry");
    }
    lua_pop(L, 1);
    wrapLibraryFunction(L, LUA_DBLIBNAME, "getlocal", &localsOfLuaFrames<false>);
    wrapLibraryFunction(L, LUA_DBLIBNAME, "setlocal", &localsOfLuaFrames<true>);
}

} // namespace app::ScriptDebugReach
