#include "plugins/overlay/host/script_host_error.h"

#include "plugins/overlay/host/script_call_record.h"

#include <lua.hpp>

#include <cstdlib>
#include <new>

namespace app::ScriptHostError {

namespace {

// Its address is the marker: scripts cannot make a light userdata of their own.
const char marker = 0;

void* markerAddress()
{
    return const_cast<char*>(&marker);
}

} // namespace

void keep(lua_State* L, const char* text) noexcept
{
    std::string& kept = callRecord(L).hostError;
    try {
        kept = text;
    } catch (const std::bad_alloc&) {
        kept.clear();
    }
}

void raise(lua_State* L)
{
    lua_pushlightuserdata(L, markerAddress());
    lua_error(L);
    // Not reached: lua_error unwinds (the C++ build throws).
    std::abort();
}

bool isMarker(lua_State* L, int index)
{
    return lua_type(L, index) == LUA_TLIGHTUSERDATA && lua_touserdata(L, index) == markerAddress();
}

} // namespace app::ScriptHostError
