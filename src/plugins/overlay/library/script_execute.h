#pragma once

struct lua_State;

// os.execute as overlay scripts have it: the library's answers, its command run by
// ScriptCommands::run instead of the C library's system, so that the program keeps hearing the
// user's Ctrl-C while a script waits for a command.
namespace app::ScriptExecute {

// Replaces os.execute in the opened libraries of L.
void install(lua_State* L);

} // namespace app::ScriptExecute
