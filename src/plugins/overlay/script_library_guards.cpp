#include "plugins/overlay/script_library_guards.h"

#include "plugins/overlay/script_time_limit.h"

#include <lua.hpp>

#include <string>

namespace app::ScriptLibraryGuards {

namespace {

// The library's function (upvalue 1) with the mode the script asked for (argument ModeIndex,
// "bt" when none) less binary chunks. It runs in this call's frame, so that its errors name the
// function the script called; the arguments after the mode (the environment) keep their
// presence.
template <int ModeIndex>
int loadTextOnly(lua_State* L)
{
    ScriptTimeLimit::check(L);
    if (lua_gettop(L) < ModeIndex)
        lua_settop(L, ModeIndex);
    size_t length = 0;
    const char* asked = luaL_optlstring(L, ModeIndex, "bt", &length);
    std::string mode;
    for (size_t i = 0; i < length; ++i)
        if (asked[i] != 'b')
            mode += asked[i];
    lua_pushlstring(L, mode.data(), mode.size());
    lua_replace(L, ModeIndex);
    return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

int dofileResults(lua_State* L, int, lua_KContext)
{
    return lua_gettop(L) - 1;
}

// The library's dofile with a text-only load.
int dofileTextOnly(lua_State* L)
{
    ScriptTimeLimit::check(L);
    const char* name = luaL_optstring(L, 1, nullptr);
    lua_settop(L, 1);
    if (luaL_loadfilex(L, name, "t") != LUA_OK)
        return lua_error(L);
    lua_callk(L, 0, LUA_MULTRET, 0, &dofileResults);
    return dofileResults(L, 0, 0);
}

// require's searcher of Lua files, loading text only: the file is found as the library finds it,
// with package.searchpath (upvalue 2, as the library had it) over package.path (upvalue 1 is
// the package table).
int searchLuaTextOnly(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    if (lua_getfield(L, lua_upvalueindex(1), "path") != LUA_TSTRING)
        return luaL_error(L, "'package.path' must be a string");
    const int path = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_pushvalue(L, 1);
    lua_pushvalue(L, path);
    lua_call(L, 2, 2);
    if (lua_isnil(L, -2))
        return 1; // the message of where it looked
    const char* file = lua_tostring(L, -2);
    if (luaL_loadfilex(L, file, "t") != LUA_OK)
        return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, file, lua_tostring(L, -1));
    lua_pushstring(L, file);
    return 2;
}

int refuseExit(lua_State* L)
{
    return luaL_error(L, "os.exit cannot end the program from an overlay script");
}

void wrapField(lua_State* L, const char* name, lua_CFunction wrapper)
{
    if (lua_getfield(L, -1, name) == LUA_TFUNCTION && lua_tocfunction(L, -1)) {
        lua_pushcclosure(L, wrapper, 1);
        lua_setfield(L, -2, name);
    } else {
        lua_pop(L, 1);
    }
}

} // namespace

bool isPrecompiled(std::string_view chunk)
{
    return !chunk.empty() && chunk.front() == LUA_SIGNATURE[0];
}

void install(lua_State* L)
{
    lua_pushglobaltable(L);
    wrapField(L, "load", &loadTextOnly<3>);
    wrapField(L, "loadfile", &loadTextOnly<2>);
    lua_pushcfunction(L, &dofileTextOnly);
    lua_setfield(L, -2, "dofile");
    lua_pop(L, 1);

    if (lua_getglobal(L, "package") == LUA_TTABLE) {
        const int package = lua_gettop(L);
        if (lua_getfield(L, package, "searchers") == LUA_TTABLE &&
            lua_getfield(L, package, "searchpath") == LUA_TFUNCTION) {
            lua_pushvalue(L, package);
            lua_insert(L, -2);
            lua_pushcclosure(L, &searchLuaTextOnly, 2);
            // The library's second searcher is the one of Lua files.
            lua_rawseti(L, -2, 2);
        }
        lua_settop(L, package);
    }
    lua_pop(L, 1);

    if (lua_getglobal(L, "os") == LUA_TTABLE) {
        lua_pushcfunction(L, &refuseExit);
        lua_setfield(L, -2, "exit");
    }
    lua_pop(L, 1);
}

} // namespace app::ScriptLibraryGuards
