/*
 * Lets a C wrapper stand in for a library function and look at its arguments first.
 */
#include "plugins/overlay/library/script_library_wrap.h"

#include <lua.hpp>

namespace app {

bool wrapLibraryFunction(lua_State* L, const char* library, const char* name, lua_CFunction wrapper)
{
    const int top = lua_gettop(L);
    bool wrapped = false;
    // A function written in Lua has no C pointer and is left alone.
    if (lua_getglobal(L, library) == LUA_TTABLE && lua_getfield(L, -1, name) == LUA_TFUNCTION &&
        lua_tocfunction(L, -1)) {
        lua_pushcclosure(L, wrapper, 1);
        lua_setfield(L, -2, name);
        wrapped = true;
    }
    // The condition may stop with one or two values pushed; this removes either.
    lua_settop(L, top);
    return wrapped;
}

std::optional<std::string_view> argumentText(lua_State* L, int arg)
{
    if (!lua_isstring(L, arg))
        return std::nullopt;
    size_t length = 0;
    const char* text = lua_tolstring(L, arg, &length);
    // The view points into Lua's string, so the argument must stay on the stack while it is used.
    return std::string_view(text, length);
}

} // namespace app
