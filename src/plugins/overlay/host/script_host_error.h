#pragma once

struct lua_State;

// A standard exception thrown by the host inside a script function (a drawing function outside
// onRender, a missing font, a parameter of another kind, text that is not UTF-8) must not cross
// the interpreter, whose protected calls would lose their bookkeeping. The script function
// keeps the exception's text in the call record and raises a script error whose value is a
// marker only the host can make; the callback reports it as the host's exception.
namespace app::ScriptHostError {

// Keeps the text for the callback's report; never throws.
void keep(lua_State* L, const char* text) noexcept;
// Raises the marker as a script error.
[[noreturn]] void raise(lua_State* L);
// Whether the value at the index is the marker.
bool isMarker(lua_State* L, int index);

} // namespace app::ScriptHostError
