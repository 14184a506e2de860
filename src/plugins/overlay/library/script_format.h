#pragma once

struct lua_State;

// string.format as overlay scripts have it: the library's results and errors, made within the
// bounds of ScriptFormatBounds and within the script's time.
// - First every argument of %s that takes the script's code to turn into text (its
//   __tostring) is turned into text, once, as the library would turn it (and an argument of %q
//   that is nil or a boolean with a __tostring); only then is the call measured, so nothing of
//   the script runs between the measure and the making, and what is made is what was measured.
// - A short result is made by the library. A long one, or one whose texts the library would
//   turn again with the script's code, is made here a piece at a time, counted on the script's
//   meter (ScriptWorkMeter), so that it stops with "lua script timeout." once the time is up:
//   the texts of %s and %q are copied here, each other conversion is the library's.
namespace app::ScriptFormat {

// The function; upvalue 1 is the library's string.format.
int format(lua_State* L);

} // namespace app::ScriptFormat
