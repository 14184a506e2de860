#pragma once

struct lua_State;

// Finalizers of overlay scripts. The interpreter runs a finalizer (__gc) with hooks off, out of
// the time limit's reach, whenever it collects, and all of them when a script is closed (at a
// reload, a switch-off or the closing of the device): a finalizer of script code that loops
// would hold the thread for good. So no script code ever runs as a finalizer:
// - setmetatable and debug.setmetatable refuse a metatable with a __gc field (only a __gc
//   present when the metatable is set makes an object finalized);
// - the finalizing metatables of the libraries (files, the buffers of the auxiliary library,
//   the table of native libraries) are sealed: getmetatable and debug.getmetatable answer
//   ProtectedMetatable for them, neither of the two setmetatable functions changes the
//   metatable of a value that has one, and debug.getregistry() shows the registry through a
//   stand-in that answers ProtectedMetatable for them and refuses to replace them;
// - the upvalues of host and library functions are out of reach of debug.getupvalue and
//   debug.setupvalue (the wrapped library functions keep the library's originals there).
namespace app::ScriptFinalizers {

inline constexpr const char* ProtectedMetatable = "metatable of the program";

// Applies the above to the opened libraries of L; the host's own finalizing metatables are to be
// made before.
void install(lua_State* L);

} // namespace app::ScriptFinalizers
