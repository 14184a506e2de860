#include "plugins/overlay/library/script_finalizers.h"

#include <lua.hpp>

#include <cstring>

namespace app::ScriptFinalizers {

namespace {

constexpr const char* Refused = "cannot change a protected metatable";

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

// Whether the value at the index is a sealed metatable.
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

bool hasSealedMetatable(lua_State* L, int index)
{
    if (!lua_getmetatable(L, index))
        return false;
    const bool sealed = isSealed(L, -1);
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

// The value at the top, or ProtectedMetatable in its place when it is a sealed metatable.
void shown(lua_State* L)
{
    if (isSealed(L, -1)) {
        lua_pop(L, 1);
        lua_pushstring(L, ProtectedMetatable);
    }
}

// The library's setmetatable (upvalue 1), in this call's frame so that its errors name the
// function the script called, unless the value's metatable is sealed or the new one holds a
// finalizer.
int setmetatableWithoutFinalizer(lua_State* L)
{
    if (hasSealedMetatable(L, 1))
        return luaL_error(L, Refused);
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
    shown(L);
    return 1;
}

// The stand-in of the registry: reads, writes and traversals reach the registry itself, less
// its sealed metatables.
int registryIndex(lua_State* L)
{
    lua_settop(L, 2);
    lua_rawget(L, LUA_REGISTRYINDEX);
    shown(L);
    return 1;
}

int registryNewIndex(lua_State* L)
{
    lua_settop(L, 3);
    lua_pushvalue(L, 2);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (isSealed(L, -1))
        return luaL_error(L, Refused);
    lua_pop(L, 1);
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
    shown(L);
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

void pushRegistryStandIn(lua_State* L)
{
    lua_newtable(L);
    lua_createtable(L, 0, 5);
    const luaL_Reg events[] = {{"__index", &registryIndex},
                               {"__newindex", &registryNewIndex},
                               {"__pairs", &registryPairs},
                               {"__len", &registryLength},
                               {nullptr, nullptr}};
    luaL_setfuncs(L, events, 0);
    seal(L, -1);
    lua_setmetatable(L, -2);
}

// The library's getupvalue or setupvalue (upvalue 1) for script functions; a host or library
// function answers as one without upvalues.
template <int ValueArgument>
int upvalueOfScriptFunctions(lua_State* L)
{
    if (lua_iscfunction(L, 1)) {
        luaL_checkinteger(L, 2);
        if constexpr (ValueArgument != 0)
            luaL_checkany(L, ValueArgument);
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
        pushRegistryStandIn(L);
        lua_pushcclosure(L, &registryStandIn, 1);
        lua_setfield(L, debug, "getregistry");
        wrap(L, debug, "getupvalue", &upvalueOfScriptFunctions<0>);
        wrap(L, debug, "setupvalue", &upvalueOfScriptFunctions<3>);
    }
    lua_pop(L, 1);
}

} // namespace app::ScriptFinalizers
