#pragma once

struct lua_State;

namespace app::ScriptApi {

inline constexpr int FunctionCount = 49;

// Sets the script functions as globals (raw sets, without metamethods), in the order scripts
// have always seen them: setOverlayEnabled ... getHistogramChannelGray.
void registerFunctions(lua_State* L);

} // namespace app::ScriptApi
