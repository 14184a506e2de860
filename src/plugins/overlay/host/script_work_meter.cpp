/*
 * Copies strings into Lua buffers in counted pieces, starting a fresh count only once the time
 * limit check returns.
 */
#include "plugins/overlay/host/script_work_meter.h"

#include "plugins/overlay/host/script_time_limit.h"

#include <lua.hpp>

#include <algorithm>

namespace app {

void ScriptWorkMeter::append(luaL_Buffer& buffer, const char* bytes, size_t size)
{
    while (size > 0) {
        const size_t piece = std::min(size, PieceBytes);
        luaL_addlstring(&buffer, bytes, piece);
        // A full piece of 262144 bytes costs 16385 units, one more than Interval, so it forces a
        // look.
        spendBytes(piece);
        bytes += piece;
        size -= piece;
    }
}

void ScriptWorkMeter::appendValue(luaL_Buffer& buffer, int place)
{
    size_t size = 0;
    const char* bytes = lua_tolstring(L, -1, &size);
    if (size <= PieceBytes) {
        spendBytes(size);
        luaL_addvalue(&buffer);
        return;
    }
    // Leaves the stack top where the buffer expects it, while the reference at `place` keeps
    // `bytes` from being collected.
    lua_replace(L, place);
    append(buffer, bytes, size);
}

void ScriptWorkMeter::look()
{
    ScriptTimeLimit::check(L);
    left = Interval;
}

} // namespace app
