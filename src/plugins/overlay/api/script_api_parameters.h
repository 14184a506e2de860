#pragma once

// The parameter functions of scripts, one per global of the same name; script_api.cpp wraps
// each in hostFunction and registers them. Each reads its arguments from the stack and returns
// the number of results it pushed.

struct lua_State;

namespace app::ScriptApi {

int addIntParameter(lua_State* L);
int addColorParameter(lua_State* L);
int addFloatParameter(lua_State* L);
int addListParamater(lua_State* L);
int addBoolParameter(lua_State* L);
int getIntParameter(lua_State* L);
int getFloatParameter(lua_State* L);
int getListParameter(lua_State* L);
int getBoolParameter(lua_State* L);
int getColorParameter(lua_State* L);

} // namespace app::ScriptApi
