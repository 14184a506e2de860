#include "plugins/overlay/library/script_finalizers.h"

#include <lua.hpp>

#include <cstring>

namespace app::ScriptFinalizers {

namespace {

bool holdsField(lua_State* L, int index, const char* field)
{
    if (lua_type(L, index) != LUA_TTABLE)
        return false;
    const int table = lua_absindex(L, index);
    lua_pushstring(L, field);
    const bool held = lua_rawget(L, table) != LUA_TNIL;
    lua_pop(L, 1);
    return held;
}

} // namespace

bool isSealed(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TTABLE)
        return false;
    const int table = lua_absindex(L, index);
    lua_pushliteral(L, "__metatable");
    const bool sealed =
        lua_rawget(L, table) == LUA_TSTRING && std::strcmp(lua_tostring(L, -1), ProtectedMetatable) == 0;
    lua_pop(L, 1);
    return sealed;
}

void seal(lua_State* L, int index)
{
    const int table = lua_absindex(L, index);
    lua_pushliteral(L, "__metatable");
    lua_pushstring(L, ProtectedMetatable);
    lua_rawset(L, table);
}

void showSealedAsText(lua_State* L)
{
    if (isSealed(L, -1)) {
        lua_pop(L, 1);
        lua_pushstring(L, ProtectedMetatable);
    }
}

namespace {

bool hasSealedMetatable(lua_State* L, int index)
{
    if (!lua_getmetatable(L, index))
        return false;
    const bool sealed = isSealed(L, -1);
    lua_pop(L, 1);
    return sealed;
}

// The library's setmetatable (upvalue 1), in this call's frame so that its errors name the
// function the script called, unless the value's metatable is sealed or the new one holds a
// finalizer.
int setmetatableWithoutFinalizer(lua_State* L)
{
    if (hasSealedMetatable(L, 1))
        return luaL_error(L, RefusedChange);
    if (holdsField(L, 2, "__gc"))
        return luaL_argerror(L, 2, "a finalizer (__gc) cannot be given in an overlay script");
    return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

int getmetatableUnsealed(lua_State* L)
{
    luaL_checkany(L, 1);
    if (!lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    showSealedAsText(L);
    return 1;
}

// The library's getupvalue or setupvalue (upvalue 1) for script functions; a host or library
// function answers as one without upvalues, after the library's checks of the arguments, in its
// order (setupvalue looks for the value first).
template <int ValueArgument>
int upvalueOfScriptFunctions(lua_State* L)
{
    if (lua_iscfunction(L, 1)) {
        if constexpr (ValueArgument != 0)
            luaL_checkany(L, ValueArgument);
        luaL_checkinteger(L, 2);
        return 0;
    }
    return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

// Makes the auxiliary library's metatable of buffer boxes (made at the first long buffer), so
// that it is sealed with the others.
int makeBufferBox(lua_State* L)
{
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    luaL_prepbuffsize(&buffer, 4 * LUAL_BUFFERSIZE);
    luaL_pushresult(&buffer);
    return 0;
}

void wrap(lua_State* L, int table, const char* name, lua_CFunction wrapper)
{
    if (lua_getfield(L, table, name) == LUA_TFUNCTION) {
        lua_pushcclosure(L, wrapper, 1);
        lua_setfield(L, table, name);
    } else {
        lua_pop(L, 1);
    }
}

} // namespace

void install(lua_State* L)
{
    lua_pushcfunction(L, &makeBufferBox);
    if (lua_pcall(L, 0, 0, 0) != LUA_OK)
        lua_pop(L, 1);

    // Every finalizing metatable is in the registry, or is the metatable of a value there.
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX) != 0) {
        if (holdsField(L, -1, "__gc"))
            seal(L, -1);
        if (lua_getmetatable(L, -1)) {
            if (holdsField(L, -1, "__gc"))
                seal(L, -1);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }

    lua_pushglobaltable(L);
    wrap(L, lua_gettop(L), "setmetatable", &setmetatableWithoutFinalizer);
    lua_pop(L, 1);
    if (lua_getglobal(L, "debug") == LUA_TTABLE) {
        const int debug = lua_gettop(L);
        wrap(L, debug, "setmetatable", &setmetatableWithoutFinalizer);
        lua_pushcfunction(L, &getmetatableUnsealed);
        lua_setfield(L, debug, "getmetatable");
        wrap(L, debug, "getupvalue", &upvalueOfScriptFunctions<0>);
        wrap(L, debug, "setupvalue", &upvalueOfScriptFunctions<3>);
    }
    lua_pop(L, 1);
}

} // namespace app::ScriptFinalizers
