#pragma once

struct lua_State;

// The time limit over the whole standard library. The count hook sees a script's instructions
// only, and counts them per thread: a loop of library calls that each take long (a read of many
// megabytes, a full collection) does few instructions for the time it spends, and work spread
// over many short coroutines never reaches a count at all. So every C function of the libraries
// that a script can reach (the functions of the library tables and of files, and those that
// coroutine.wrap makes) looks at the clock when it is entered: a call past the limit stops the
// script, and every switch to a coroutine looks too. Each runs in the frame of the script's own
// call, with its own upvalues, so what the script sees of it stays as the library gives it (its
// name in messages and tracebacks, debug.getinfo).
//
// The interpreter also calls xpcall's message handler for the limit's error, and with the hook
// off when the hook raised it: a handler that loops would hold the thread for good. Once the
// entry's time is up, the handler is skipped and the error goes on unchanged.
namespace app::ScriptCallLimits {

// To be installed after every other change to the opened libraries of L, so that it covers
// whatever functions the tables hold then.
void install(lua_State* L);

} // namespace app::ScriptCallLimits
