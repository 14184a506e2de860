/*
 * Publishes the host functions to Lua as globals. A constant table pairs each script-visible name
 * with a C entry point, and registration walks it once for the given state, writing straight into
 * that state's global table.
 */
#include "plugins/overlay/api/script_api.h"

#include "plugins/overlay/api/script_api_drawing.h"
#include "plugins/overlay/api/script_api_parameters.h"
#include "plugins/overlay/api/script_api_support.h"
#include "plugins/overlay/api/script_api_view.h"

#include <array>

namespace app::ScriptApi {

namespace {

struct Function {
    const char* name;
    lua_CFunction function;
};

// The identifier serves twice: its spelling becomes the Lua name and its address selects the
// hostFunction instance. Renaming a C++ function therefore renames the global that scripts call,
// odd spellings included. FunctionCount must match the number of entries: more fail to compile,
// while fewer leave null names, which Lua would push as nil and reject as a table key.
#define DODADAR_SCRIPT_FUNCTION(name) Function{#name, &hostFunction<&name>}

// The order in which scripts have always seen the functions appear.
constexpr std::array<Function, FunctionCount> functions = {
    DODADAR_SCRIPT_FUNCTION(setOverlayEnabled),
    DODADAR_SCRIPT_FUNCTION(graphicsWidth),
    DODADAR_SCRIPT_FUNCTION(graphicsHeight),
    DODADAR_SCRIPT_FUNCTION(translate),
    DODADAR_SCRIPT_FUNCTION(scale),
    DODADAR_SCRIPT_FUNCTION(rotate),
    DODADAR_SCRIPT_FUNCTION(pushMatrix),
    DODADAR_SCRIPT_FUNCTION(popMatrix),
    DODADAR_SCRIPT_FUNCTION(setAlpha),
    DODADAR_SCRIPT_FUNCTION(setColor),
    DODADAR_SCRIPT_FUNCTION(setFont),
    DODADAR_SCRIPT_FUNCTION(setLineWidth),
    DODADAR_SCRIPT_FUNCTION(lineWidth),
    DODADAR_SCRIPT_FUNCTION(getString),
    DODADAR_SCRIPT_FUNCTION(drawString),
    DODADAR_SCRIPT_FUNCTION(drawRect),
    DODADAR_SCRIPT_FUNCTION(drawFilledRect),
    DODADAR_SCRIPT_FUNCTION(drawCircle),
    DODADAR_SCRIPT_FUNCTION(drawLine),
    DODADAR_SCRIPT_FUNCTION(textSize),
    DODADAR_SCRIPT_FUNCTION(windowPointFromDataPoint),
    DODADAR_SCRIPT_FUNCTION(dataPointFromWindowPoint),
    DODADAR_SCRIPT_FUNCTION(EnabledRelativeCoordinates),
    DODADAR_SCRIPT_FUNCTION(DisableRelativeCoordinates),
    DODADAR_SCRIPT_FUNCTION(mousePosition),
    DODADAR_SCRIPT_FUNCTION(mouseDown),
    DODADAR_SCRIPT_FUNCTION(KeyDown),
    DODADAR_SCRIPT_FUNCTION(deviceName),
    DODADAR_SCRIPT_FUNCTION(deviceSerial),
    DODADAR_SCRIPT_FUNCTION(deviceVideoformat),
    DODADAR_SCRIPT_FUNCTION(deviceVideoformatSize),
    DODADAR_SCRIPT_FUNCTION(liveViewZoomFactor),
    DODADAR_SCRIPT_FUNCTION(liveViewAngle),
    DODADAR_SCRIPT_FUNCTION(liveViewVFlip),
    DODADAR_SCRIPT_FUNCTION(liveViewHFlip),
    DODADAR_SCRIPT_FUNCTION(addIntParameter),
    DODADAR_SCRIPT_FUNCTION(addColorParameter),
    DODADAR_SCRIPT_FUNCTION(addFloatParameter),
    DODADAR_SCRIPT_FUNCTION(addListParamater),
    DODADAR_SCRIPT_FUNCTION(addBoolParameter),
    DODADAR_SCRIPT_FUNCTION(getIntParameter),
    DODADAR_SCRIPT_FUNCTION(getFloatParameter),
    DODADAR_SCRIPT_FUNCTION(getListParameter),
    DODADAR_SCRIPT_FUNCTION(getBoolParameter),
    DODADAR_SCRIPT_FUNCTION(getColorParameter),
    DODADAR_SCRIPT_FUNCTION(getHistogramChannelRed),
    DODADAR_SCRIPT_FUNCTION(getHistogramChannelGreen),
    DODADAR_SCRIPT_FUNCTION(getHistogramChannelBlue),
    DODADAR_SCRIPT_FUNCTION(getHistogramChannelGray),
};

#undef DODADAR_SCRIPT_FUNCTION

} // namespace

// Leaves the Lua stack as it found it, and needs room for three values at its deepest point: the
// table, a name and a function. An existing global of the same name is replaced.
void registerFunctions(lua_State* L)
{
    lua_pushglobaltable(L);
    for (const Function& f : functions) {
        lua_pushstring(L, f.name);
        lua_pushcfunction(L, f.function);
        // With the name and function pushed, the global table sits at -3. The raw store pops both
        // and bypasses any metatable on the globals, so the table is on top again for the next
        // round.
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

} // namespace app::ScriptApi
