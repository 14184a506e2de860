#include "plugins/overlay/library/script_frame_guard.h"

#include <lua.hpp>

namespace app {

void ScriptFrameGuard::watch(int index)
{
    if (count < MostWatched)
        indices[static_cast<size_t>(count++)] = index;
}

// The values watched are strings and userdata (full or light): their identity is their address.
// A script can put no other value with the same address in their place.
void ScriptFrameGuard::note()
{
    for (int i = 0; i < count; ++i)
        identities[static_cast<size_t>(i)] = lua_topointer(L, indices[static_cast<size_t>(i)]);
}

void ScriptFrameGuard::check(const char* function) const
{
    for (int i = 0; i < count; ++i)
        if (lua_topointer(L, indices[static_cast<size_t>(i)]) != identities[static_cast<size_t>(i)])
            luaL_error(L, "%s: a value it works on was changed while it ran", function);
}

} // namespace app
