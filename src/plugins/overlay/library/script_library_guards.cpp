/*
 * Edits the library tables of a Lua state in place. install has to run once the libraries are
 * opened, since a global that is not a table is skipped.
 */
#include "plugins/overlay/library/script_library_guards.h"

#include <lua.hpp>

namespace app::ScriptLibraryGuards {

namespace {

int refuseExit(lua_State* L)
{
    return luaL_error(L, "os.exit cannot end the program from an overlay script");
}

int refuseNativeCode(lua_State* L)
{
    return luaL_error(L, "package.loadlib cannot load native code in an overlay script");
}

} // namespace

bool isPrecompiled(std::string_view chunk)
{
    // The empty check comes first because front() on an empty view is undefined.
    return !chunk.empty() && chunk.front() == LUA_SIGNATURE[0];
}

void install(lua_State* L)
{
    if (lua_getglobal(L, "package") == LUA_TTABLE) {
        const int package = lua_gettop(L);
        lua_pushcfunction(L, &refuseNativeCode);
        lua_setfield(L, package, "loadlib");
        // The library's third and fourth searchers load native libraries; require keeps the
        // searchers of preloaded modules and of Lua files.
        if (lua_getfield(L, package, "searchers") == LUA_TTABLE) {
            // Runs from the end down so that the list stays a sequence: with four searchers, 4 and
            // then 3 are cleared, and 1 and 2 remain.
            for (lua_Integer i = luaL_len(L, -1); i > 2; --i) {
                lua_pushnil(L);
                lua_rawseti(L, -2, i);
            }
        }
        // Drops the searchers value, whatever its type, leaving package on top for the pop.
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
