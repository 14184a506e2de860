#pragma once

#include <string_view>

struct lua_State;

// The standard library as overlay scripts have it, less two ways to end the program. The
// interpreter runs precompiled chunks without checking them, so a damaged one crashes the
// process: scripts load text only (load, loadfile, dofile, and require's search of Lua files).
// And os.exit would end the program at once with nothing saved: in a script it raises an error.
namespace app::ScriptLibraryGuards {

// Replaces those functions in the opened libraries of L.
void install(lua_State* L);

// Whether a chunk's text is a precompiled chunk (it begins with the escape character of the
// library's signature).
bool isPrecompiled(std::string_view chunk);

} // namespace app::ScriptLibraryGuards
