#pragma once

// The drawing functions of scripts, one per global of the same name; script_api.cpp wraps each
// in hostFunction and registers them. Each reads its arguments from the stack and returns the
// number of results it pushed.

struct lua_State;

namespace app::ScriptApi {

int graphicsWidth(lua_State* L);
int graphicsHeight(lua_State* L);
int translate(lua_State* L);
int scale(lua_State* L);
int rotate(lua_State* L);
int pushMatrix(lua_State* L);
int popMatrix(lua_State* L);
int setAlpha(lua_State* L);
int setColor(lua_State* L);
int setFont(lua_State* L);
int setLineWidth(lua_State* L);
int lineWidth(lua_State* L);
int drawString(lua_State* L);
int drawRect(lua_State* L);
int drawFilledRect(lua_State* L);
int drawCircle(lua_State* L);
int drawLine(lua_State* L);
int textSize(lua_State* L);

} // namespace app::ScriptApi
