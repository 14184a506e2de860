#pragma once

// The functions of scripts that set the switches and read the view, the device, the mouse, keys,
// texts and the histogram, one per global of the same name; script_api.cpp wraps each in
// hostFunction and registers them. Each reads its arguments from the stack and returns the
// number of results it pushed.

struct lua_State;

namespace app::ScriptApi {

int setOverlayEnabled(lua_State* L);
int getString(lua_State* L);
int windowPointFromDataPoint(lua_State* L);
int dataPointFromWindowPoint(lua_State* L);
int EnabledRelativeCoordinates(lua_State* L);
int DisableRelativeCoordinates(lua_State* L);
int mousePosition(lua_State* L);
int mouseDown(lua_State* L);
int KeyDown(lua_State* L);
int deviceName(lua_State* L);
int deviceSerial(lua_State* L);
int deviceVideoformat(lua_State* L);
int deviceVideoformatSize(lua_State* L);
int liveViewZoomFactor(lua_State* L);
int liveViewAngle(lua_State* L);
int liveViewVFlip(lua_State* L);
int liveViewHFlip(lua_State* L);
int getHistogramChannelRed(lua_State* L);
int getHistogramChannelGreen(lua_State* L);
int getHistogramChannelBlue(lua_State* L);
int getHistogramChannelGray(lua_State* L);

} // namespace app::ScriptApi
