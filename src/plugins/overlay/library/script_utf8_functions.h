#pragma once

struct lua_State;

// The utf8 functions that overlay scripts have in the program's own form (the table functions
// install them with theirs): utf8.len, which walks a string as long as the script likes, looks
// at the limit as it goes.
namespace app::ScriptUtf8 {

int length(lua_State* L);

} // namespace app::ScriptUtf8
