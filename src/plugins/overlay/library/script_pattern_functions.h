#pragma once

struct lua_State;

// The pattern functions of the string library for overlay scripts (string.find, string.match,
// string.gmatch and string.gsub), as Lua 5.4 defines them and with its error messages. They stop
// with "lua script timeout." once the script's time is up, however long the pattern would take,
// and gsub keeps its result within the size of strings scripts may make.
namespace app::ScriptPatterns {

int find(lua_State* L);
int match(lua_State* L);
int gmatch(lua_State* L);
int gsub(lua_State* L);

} // namespace app::ScriptPatterns
