#include "plugins/overlay/host/script_call_record.h"

#include <lua.hpp>

#include <cstring>

namespace app {

static_assert(LUA_EXTRASPACE >= sizeof(ScriptCallRecord*));

void attachCallRecord(lua_State* L, ScriptCallRecord* record)
{
    std::memcpy(lua_getextraspace(L), &record, sizeof record);
}

ScriptCallRecord& callRecord(lua_State* L)
{
    ScriptCallRecord* record = nullptr;
    std::memcpy(&record, lua_getextraspace(L), sizeof record);
    return *record;
}

} // namespace app
