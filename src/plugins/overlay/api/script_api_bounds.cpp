/*
 * Refuses over-long script arguments before the callers convert them, with an argument error that
 * states the limit.
 */
#include "plugins/overlay/api/script_api_bounds.h"

#include "plugins/overlay/host/script_refusal.h"

#include <lua.hpp>

namespace app::ScriptApiBounds {

void checkTextLength(lua_State* L, int index, size_t length, size_t most)
{
    if (length > most)
        ScriptRefusal::argument(L, index, "text too long (at most " + ScriptRefusal::sizeText(most) + ")");
}

void checkNumeral(lua_State* L, int index)
{
    // Numbers pass unmeasured, and lua_rawlen would also give a size for tables; a string of
    // exactly 200 bytes is accepted.
    if (lua_type(L, index) == LUA_TSTRING && lua_rawlen(L, index) > MaxNumeralBytes)
        ScriptRefusal::argument(L, index, "numeral too long (at most " + ScriptRefusal::sizeText(MaxNumeralBytes) + ")");
}

} // namespace app::ScriptApiBounds
