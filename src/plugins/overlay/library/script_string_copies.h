#pragma once

struct lua_State;

// The functions of the string library that copy or build in proportion to their arguments
// (string.rep, string.sub, string.upper, string.lower and string.reverse), as Lua 5.4 defines
// them and with its error messages: they count their work on the script's meter as they go
// (ScriptWorkMeter), so that one call stops with "lua script timeout." once the script's time
// is up instead of taking a tenth of a second for a long string. string.rep keeps its result
// within the size of strings scripts may make and refuses one too long before it starts.
namespace app::ScriptStringCopies {

int rep(lua_State* L);
int sub(lua_State* L);
int upper(lua_State* L);
int lower(lua_State* L);
int reverse(lua_State* L);

} // namespace app::ScriptStringCopies
