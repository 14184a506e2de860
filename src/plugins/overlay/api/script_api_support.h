#pragma once

// What the script functions share: the running callback's state block, the guard that turns a
// host exception into a script error, the conversions of their arguments and the rules of
// drawing (render-only, relative coordinates).

#include "gx/types/vec2.h"
#include "plugins/overlay/api/app_interface.h"
#include "plugins/overlay/api/script_api_bounds.h"
#include "plugins/overlay/host/script_host_error.h"
#include "plugins/overlay/host/script_state.h"
#include "plugins/overlay/host/script_time_limit.h"

#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <exception>
#include <string>

namespace cvngx {
class Graphics;
}
namespace app {
class ScriptErrorLog;
}

namespace app::ScriptApi {

// The state block of the callback that runs, found through the interpreter's call record (the
// global "_ScriptState_" is the script's to overwrite). Throws std::runtime_error when no
// callback runs.
ScriptState& runningState(lua_State* L);
// Where the script's reports go: its error log, which names it and counts repeats.
ScriptErrorLog& scriptLog(lua_State* L);
// The state block's interface, or the neutral answers when it has none.
const LuaContext::IAppInterface& appInterface(const ScriptState& state);

// A script function: it first stops the script when its time is up (a loop of drawing calls
// costs more than its instructions tell the count hook). The body's standard exceptions become
// script errors carrying the host's marker (outside the catch block, so that nothing of the
// exception is alive when the interpreter unwinds). Script errors raised by the body pass as
// they are.
template <int (*Body)(lua_State*)>
int hostFunction(lua_State* L)
{
    ScriptTimeLimit::check(L);
    int results = 0;
    bool failed = false;
    try {
        results = Body(L);
    } catch (const std::exception& e) {
        ScriptHostError::keep(L, e.what());
        failed = true;
    }
    if (failed)
        ScriptHostError::raise(L);
    return results;
}

// Arguments. A number (or a string that reads as one) narrowed to float; anything else 0; a
// value beyond the float range becomes an infinity. A string longer than a numeral may be is
// refused (ScriptApiBounds).
float numberArg(lua_State* L, int index);
// An integer (or a float or string with an exact integer value), saturated to 32 bits;
// anything else (also 2.5) 0.
int32_t integerArg(lua_State* L, int index);
// The same, kept to its low 32 bits (colours written as 0xAARRGGBB).
uint32_t colourArg(lua_State* L, int index);
// A string or a number as text, of at most `most` bytes; anything else raises the library's
// argument error, a longer text the bound's. Throws std::range_error "bad conversion" for text
// that is not UTF-8.
std::wstring textArg(lua_State* L, int index, size_t most = ScriptApiBounds::MaxNameBytes);

template <typename... T>
bool allFinite(T... values)
{
    return (std::isfinite(values) && ...);
}

// Results.
void pushText(lua_State* L, const std::wstring& text);

// The surface of the render in progress; outside onRender throws std::runtime_error
// "Drawing is only available in 'onRender'.".
cvngx::Graphics& renderSurface(const ScriptState& state);
// Whether a render on the live view's driver is in progress.
bool renderingOnLiveView(const ScriptState& state);
// Whether a drawing primitive reaches the render's surface: always on the live view, on
// off-screen surfaces while the state's overlayEnabled is set.
bool drawingAllowed(const ScriptState& state);

// With relative coordinates on the live view, an image point mapped to the view.
cvngx::Vec2f mapPoint(const ScriptState& state, cvngx::Vec2f point);

// The picture's width and height in the axes of relative coordinates: those of the picture as the
// view shows it, which saved images and recorded frames are turned to as well. On a view turned
// by 90 or 270 degrees that is the camera's format with width and height swapped.
cvngx::Vec2i pictureExtent(const ScriptState& state);

// A point with a size, mapped through its far corner when relative coordinates are on: the
// size becomes the distance of the mapped corners, at least 1 in each direction.
struct Box {
    float x = 0, y = 0, w = 0, h = 0;
};
Box mapBox(const ScriptState& state, Box box);

} // namespace app::ScriptApi
