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
//   ProtectedMetatable for them, and neither of the two setmetatable functions changes the
//   metatable of a value that has one (nor does the registry a script sees: ScriptDebugReach);
// - the upvalues of host and library functions are out of reach of debug.getupvalue and
//   debug.setupvalue (the wrapped library functions keep the library's originals there).
namespace app::ScriptFinalizers {

inline constexpr const char* ProtectedMetatable = "metatable of the program";
inline constexpr const char* RefusedChange = "cannot change a protected metatable";

// Whether the value at the index is a sealed metatable.
bool isSealed(lua_State* L, int index);
// Seals the table at the index.
void seal(lua_State* L, int index);
// Puts ProtectedMetatable in place of the value at the top when that is a sealed metatable.
void showSealedAsText(lua_State* L);

// Applies the above to the opened libraries of L; the host's own finalizing metatables are to be
// made before.
void install(lua_State* L);

} // namespace app::ScriptFinalizers
