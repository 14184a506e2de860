/*
 * Snapshots type and address of the frame's lowest stack slots, then compares them after the call
 * back.
 */
#include "plugins/overlay/script_frame_guard.h"

#include <lua.hpp>

#include <algorithm>

namespace app {

void ScriptFrameGuard::note()
{
    count = std::min(lua_gettop(L), MostValues);
    for (int i = 0; i < count; ++i)
        values[static_cast<size_t>(i)] = Value{lua_type(L, i + 1), lua_topointer(L, i + 1)};
}

void ScriptFrameGuard::check(const char* function) const
{
    // Values pushed since note() lie above count and are ignored; without a prior note() nothing
    // is compared.
    for (int i = 0; i < count; ++i) {
        const Value& noted = values[static_cast<size_t>(i)];
        if (lua_type(L, i + 1) != noted.type || lua_topointer(L, i + 1) != noted.identity)
            luaL_error(L, "%s: a value it works on was changed while it ran", function);
    }
}

} // namespace app
