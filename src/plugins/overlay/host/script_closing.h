#pragma once

struct lua_State;

// The closing of a script's interpreter, away from the thread that let it go (the live view's
// paint, the window's thread, the folder's watcher): closing frees everything the script made (up
// to its memory limit in small objects, a million tables and more) and closes the files it held.
//
// Nothing there waits for anything outside the program, so no closing waits behind another
// script's commands: the pipes of io.popen are closed without waiting for their data to be read
// or for their commands to end, which the commands' reaper ends away (ScriptCommands).
namespace app::ScriptClosing {

// Takes the interpreter over and closes it on the closing thread, in the order handed over. It
// keeps counting its memory and files in a record of its own, so the script object that had it
// may go at once.
void closeAway(lua_State* L);

// Returns once every interpreter handed over before is closed, with the files it held. The end
// of the program waits for this too.
void waitUntilClosed();

} // namespace app::ScriptClosing
