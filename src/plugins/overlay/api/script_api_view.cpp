// Coordinates, switches, mouse and keys, the device and the live view, texts and the histogram:
// any callback may call these. What depends on the render's surface (KeyDown, the mapping of
// windowPointFromDataPoint, the relative mouse position) answers as off the live view outside
// onRender, so that a surface of an earlier render is never touched.

#include "plugins/overlay/api/script_api_view.h"
#include "plugins/overlay/api/script_api_support.h"

#include "gx/graphics.h"
#include "gx/graphics_context.h"
#include "helper/localization.h"
#include "plugins/overlay/host/script_error_log.h"

#include <algorithm>

namespace app::ScriptApi {

namespace {

void pushPoint(lua_State* L, cvngx::Vec2f point)
{
    lua_pushnumber(L, point.x);
    lua_pushnumber(L, point.y);
}

int pushHistogramChannel(lua_State* L, int channel)
{
    const auto histogram = appInterface(runningState(L)).histogram();
    if (!histogram)
        return 0;
    LuaContext::IHistogramAccess::Channel values{};
    if (!histogram->readChannel(channel, values))
        values.fill(0.0f);
    lua_createtable(L, LuaContext::IHistogramAccess::BinCount, 0);
    for (int i = 0; i < LuaContext::IHistogramAccess::BinCount; ++i) {
        lua_pushnumber(L, values[size_t(i)]);
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

} // namespace

int windowPointFromDataPoint(lua_State* L)
{
    const ScriptState& state = runningState(L);
    cvngx::Vec2f point{numberArg(L, 1), numberArg(L, 2)};
    if (renderingOnLiveView(state))
        point = appInterface(state).windowPointFromDataPoint(point);
    pushPoint(L, point);
    return 2;
}

int dataPointFromWindowPoint(lua_State* L)
{
    const ScriptState& state = runningState(L);
    pushPoint(L, appInterface(state).dataPointFromWindowPoint({numberArg(L, 1), numberArg(L, 2)}));
    return 2;
}

int EnabledRelativeCoordinates(lua_State* L)
{
    runningState(L).relativeCoordinates = true;
    return 0;
}

int DisableRelativeCoordinates(lua_State* L)
{
    runningState(L).relativeCoordinates = false;
    return 0;
}

int setOverlayEnabled(lua_State* L)
{
    runningState(L).overlayEnabled = lua_toboolean(L, 1) != 0;
    return 0;
}

// View pixels; with relative coordinates on the live view, the picture's pixel under the mouse
// (in the picture's axes as the view shows it), kept inside the picture.
int mousePosition(lua_State* L)
{
    const ScriptState& state = runningState(L);
    const LuaContext::IAppInterface& app = appInterface(state);
    const cvngx::Vec2i position = app.mousePosition();
    cvngx::Vec2f point{static_cast<float>(position.x), static_cast<float>(position.y)};
    if (state.relativeCoordinates && renderingOnLiveView(state)) {
        point = app.dataPointFromWindowPoint(point);
        const cvngx::Vec2i size = pictureExtent(state);
        point.x = std::clamp(point.x, 0.0f, static_cast<float>(std::max(size.x - 1, 0)));
        point.y = std::clamp(point.y, 0.0f, static_cast<float>(std::max(size.y - 1, 0)));
    }
    pushPoint(L, point);
    return 2;
}

// 1 while the button is held, else 0 (a number: scripts compare it with 1). 0 asks for the left
// button, anything else for the right one.
int mouseDown(lua_State* L)
{
    const cvngx::MouseState mouse = appInterface(runningState(L)).mouseState();
    const int32_t state = integerArg(L, 1) == 0 ? mouse.left : mouse.right;
    lua_pushinteger(L, state == cvngx::ButtonPressed ? 1 : 0);
    return 1;
}

int KeyDown(lua_State* L)
{
    const ScriptState& state = runningState(L);
    const auto key = static_cast<cvngx::Keys>(integerArg(L, 1));
    const bool down = state.mode == ScriptState::ModeRender && state.graphics &&
        state.graphics->context()->isKeyDown(key);
    lua_pushboolean(L, down);
    return 1;
}

int deviceName(lua_State* L)
{
    pushText(L, appInterface(runningState(L)).deviceName());
    return 1;
}

int deviceSerial(lua_State* L)
{
    pushText(L, appInterface(runningState(L)).deviceSerial());
    return 1;
}

int deviceVideoformat(lua_State* L)
{
    pushText(L, appInterface(runningState(L)).deviceVideoformat());
    return 1;
}

int deviceVideoformatSize(lua_State* L)
{
    const cvngx::Vec2i size = appInterface(runningState(L)).deviceVideoformatSize();
    pushPoint(L, {static_cast<float>(size.x), static_cast<float>(size.y)});
    return 2;
}

int liveViewZoomFactor(lua_State* L)
{
    lua_pushnumber(L, appInterface(runningState(L)).liveViewZoomFactor());
    return 1;
}

int liveViewAngle(lua_State* L)
{
    lua_pushnumber(L, appInterface(runningState(L)).liveViewAngle());
    return 1;
}

int liveViewVFlip(lua_State* L)
{
    lua_pushboolean(L, appInterface(runningState(L)).liveViewVFlip());
    return 1;
}

int liveViewHFlip(lua_State* L)
{
    lua_pushboolean(L, appInterface(runningState(L)).liveViewHFlip());
    return 1;
}

int getString(lua_State* L)
{
    size_t length = 0;
    const char* key = luaL_checklstring(L, 1, &length);
    ScriptApiBounds::checkTextLength(L, 1, length, ScriptApiBounds::MaxNameBytes);
    ScriptErrorLog& log = scriptLog(L);
    pushText(L, Localization::getString(std::string(key, length), [&log](const std::string& line) { log.report(line); }));
    return 1;
}

int getHistogramChannelRed(lua_State* L)
{
    return pushHistogramChannel(L, 0);
}

int getHistogramChannelGreen(lua_State* L)
{
    return pushHistogramChannel(L, 1);
}

int getHistogramChannelBlue(lua_State* L)
{
    return pushHistogramChannel(L, 2);
}

int getHistogramChannelGray(lua_State* L)
{
    return pushHistogramChannel(L, 3);
}

} // namespace app::ScriptApi
