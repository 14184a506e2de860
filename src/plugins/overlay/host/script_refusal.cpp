/*
 * Raises a bound's refusal as a Lua argument error, and words byte counts for messages.
 */
#include "plugins/overlay/host/script_refusal.h"

#include "plugins/overlay/host/script_call_record.h"

#include <lua.hpp>

#include <cstdlib>

namespace app::ScriptRefusal {

void argument(lua_State* L, int arg, const std::string& reason)
{
    // Set before the raise, since control does not come back here after it.
    callRecord(L).stoppedByBound = true;
    luaL_argerror(L, arg, reason.c_str());
    // Not reached: luaL_argerror unwinds (the C++ build throws).
    std::abort();
}

std::string sizeText(size_t bytes)
{
    constexpr size_t KiB = size_t(1) << 10;
    constexpr size_t MiB = size_t(1) << 20;
    // Exact multiples only, so nothing is rounded: 1536 stays "1536 bytes", 2048 becomes "2 KiB".
    if (bytes >= MiB && bytes % MiB == 0)
        return std::to_string(bytes / MiB) + " MiB";
    if (bytes >= KiB && bytes % KiB == 0)
        return std::to_string(bytes / KiB) + " KiB";
    return std::to_string(bytes) + " bytes";
}

} // namespace app::ScriptRefusal
