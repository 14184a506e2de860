/*
 * Packs a record's address and a one-bit mark into the extra space of a Lua thread. A record must
 * be attached before callRecord is used, and attaching one again clears the mark on that thread.
 */
#include "plugins/overlay/host/script_call_record.h"

#include <lua.hpp>

#include <cstdint>
#include <cstring>

namespace app {

static_assert(LUA_EXTRASPACE >= sizeof(uintptr_t));
static_assert(alignof(ScriptCallRecord) > 1);

namespace {

constexpr uintptr_t StoppedMark = 1;

uintptr_t extraSpace(lua_State* L)
{
    uintptr_t value = 0;
    std::memcpy(&value, lua_getextraspace(L), sizeof value);
    return value;
}

void setExtraSpace(lua_State* L, uintptr_t value)
{
    std::memcpy(lua_getextraspace(L), &value, sizeof value);
}

} // namespace

void attachCallRecord(lua_State* L, ScriptCallRecord* record)
{
    setExtraSpace(L, reinterpret_cast<uintptr_t>(record));
}

ScriptCallRecord& callRecord(lua_State* L)
{
    // The mark is masked off first: a stored 0x1001 leads to the record at 0x1000.
    return *reinterpret_cast<ScriptCallRecord*>(extraSpace(L) & ~StoppedMark);
}

void markStoppedByTheLimit(lua_State* co)
{
    setExtraSpace(co, extraSpace(co) | StoppedMark);
}

bool stoppedByTheLimit(lua_State* co)
{
    return (extraSpace(co) & StoppedMark) != 0;
}

} // namespace app
