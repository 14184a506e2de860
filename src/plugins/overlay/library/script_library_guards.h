#pragma once

#include <string_view>

struct lua_State;

// The standard library as overlay scripts have it, less the ways to crash or end the program
// with one call. Native code runs unchecked, and a library function called through
// package.loadlib can end the process at once: scripts load no native library (package.loadlib
// raises an error, and require has no searchers of native libraries). And os.exit would end the
// program at once with nothing saved: in a script it raises an error. (Chunks: ScriptChunks.)
namespace app::ScriptLibraryGuards {

// Replaces those functions in the opened libraries of L.
void install(lua_State* L);

// Whether a chunk's text is a precompiled chunk (it begins with the escape character of the
// library's signature).
bool isPrecompiled(std::string_view chunk);

} // namespace app::ScriptLibraryGuards
