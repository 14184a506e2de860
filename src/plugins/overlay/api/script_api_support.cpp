/*
 * Turns Lua stack values into host values for the script functions and decides whether and where
 * their drawing lands. A drawing function takes the state block from the call record, gets its
 * surface from that block, which throws outside a render, then reads its arguments and maps them
 * to the view. Nothing is kept here between calls.
 */
#include "plugins/overlay/api/script_api_support.h"

#include "gx/graphics.h"
#include "helper/utf8.h"
#include "plugins/overlay/api/live_view_driver.h"
#include "plugins/overlay/host/script_call_record.h"
#include "plugins/overlay/host/script_work_meter.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace app::ScriptApi {

ScriptState& runningState(lua_State* L)
{
    ScriptState* state = callRecord(L).state;
    if (!state)
        throw std::runtime_error("No script callback is running.");
    return *state;
}

ScriptErrorLog& scriptLog(lua_State* L)
{
    ScriptErrorLog* log = callRecord(L).log;
    if (!log)
        throw std::runtime_error("No script callback is running.");
    return *log;
}

const LuaContext::IAppInterface& appInterface(const ScriptState& state)
{
    return state.appInterface ? *state.appInterface : LuaContext::unboundAppInterface();
}

float numberArg(lua_State* L, int index)
{
    // Must come before lua_tonumberx, which reads the whole string.
    ScriptApiBounds::checkNumeral(L, index);
    const lua_Number value = lua_tonumberx(L, index, nullptr);
    // The range is tested before the cast because narrowing an out-of-range double is undefined:
    // 1e39 becomes infinity. NaN fails both tests and stays NaN, so the drawing functions'
    // allFinite rejects either.
    if (value > FLT_MAX)
        return std::numeric_limits<float>::infinity();
    if (value < -FLT_MAX)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

int32_t integerArg(lua_State* L, int index)
{
    ScriptApiBounds::checkNumeral(L, index);
    const lua_Integer value = lua_tointegerx(L, index, nullptr);
    // 3000000000 gives 2147483647, where a bare cast would wrap to a negative number.
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

uint32_t colourArg(lua_State* L, int index)
{
    ScriptApiBounds::checkNumeral(L, index);
    // Goes through unsigned types so that high bits are dropped, not saturated: -1 gives
    // 0xFFFFFFFF.
    return static_cast<uint32_t>(static_cast<uint64_t>(lua_tointegerx(L, index, nullptr)));
}

std::wstring textArg(lua_State* L, int index, size_t most)
{
    size_t length = 0;
    const char* text = luaL_checklstring(L, index, &length);
    ScriptApiBounds::checkTextLength(L, index, length, most);
    ScriptWorkMeter(L).spendBytes(length);
    return helper::utf8_to_wide(std::string_view(text, length));
}

void pushText(lua_State* L, const std::wstring& text)
{
    const std::string utf8 = helper::wide_to_utf8(text);
    // The explicit length keeps zero bytes inside the text.
    lua_pushlstring(L, utf8.data(), utf8.size());
}

cvngx::Graphics& renderSurface(const ScriptState& state)
{
    if (state.mode != ScriptState::ModeRender || !state.graphics)
        throw std::runtime_error("Drawing is only available in 'onRender'.");
    return *state.graphics;
}

bool renderingOnLiveView(const ScriptState& state)
{
    return state.mode == ScriptState::ModeRender && state.graphics && isLiveViewDriver(*state.graphics->driver());
}

bool drawingAllowed(const ScriptState& state)
{
    if (state.graphics && isLiveViewDriver(*state.graphics->driver()))
        return true;
    return state.overlayEnabled;
}

cvngx::Vec2f mapPoint(const ScriptState& state, cvngx::Vec2f point)
{
    if (state.relativeCoordinates && renderingOnLiveView(state))
        return appInterface(state).windowPointFromDataPoint(point);
    return point;
}

cvngx::Vec2i pictureExtent(const ScriptState& state)
{
    const LuaContext::IAppInterface& app = appInterface(state);
    const cvngx::Vec2i size = app.deviceVideoformatSize();
    const int32_t angle = app.liveViewAngle();
    // Any other angle swaps the axes: at 90 a 1920 x 1080 format becomes 1080 x 1920.
    if (angle == 0 || angle == 180)
        return size;
    return {size.y, size.x};
}

Box mapBox(const ScriptState& state, Box box)
{
    if (!state.relativeCoordinates)
        return box;
    // On a view that halves coordinates, the box 10, 20, 100, 50 has corners at 5, 10 and 55, 35,
    // so its size becomes 50 x 25.
    const cvngx::Vec2f near = mapPoint(state, {box.x, box.y});
    const cvngx::Vec2f far = mapPoint(state, {box.x + box.w, box.y + box.h});
    Box mapped{near.x, near.y, far.x - near.x, far.y - near.y};
    // A flipped or turned view puts the far corner left of or above the near one.
    if (!(mapped.w > 1))
        mapped.w = 1;
    // The negated test also turns a NaN size into 1. The minimum holds off the live view too,
    // where mapPoint changes nothing: a height of 0.5 becomes 1.
    if (!(mapped.h > 1))
        mapped.h = 1;
    return mapped;
}

} // namespace app::ScriptApi
