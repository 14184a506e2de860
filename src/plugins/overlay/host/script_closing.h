#pragma once

struct lua_State;

// The closing of a switched-off script's interpreter, away from the thread that switched it off
// (the live view's paint). Closing frees everything the script made (up to its memory limit in
// small objects, a million tables and more) and closes the files it held, and closing a pipe of
// io.popen waits for its command: the view would stand still for as long.
namespace app::ScriptClosing {

// Takes the interpreter over and closes it on the closing thread, in the order handed over. It
// keeps counting its memory and files in a record of its own, so the script object that had it
// may go at once.
void closeAway(lua_State* L);

// Returns once every interpreter handed over before is closed, with the files it held. The end
// of the program waits for this too.
void waitUntilClosed();

} // namespace app::ScriptClosing
