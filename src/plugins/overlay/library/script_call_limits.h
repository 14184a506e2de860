#pragma once

struct lua_State;

// The time limit over the whole standard library. A loop of library calls that each take long (a
// read of many megabytes, a full collection) does few instructions for the time it spends, so
// the C functions of the libraries that a script can reach (the functions of the library tables
// and of files) look at the entry's timeUp when they are entered: a call past the limit stops
// the script (the function coroutine.wrap makes looks too: ScriptCoroutines). Each runs in the
// frame of the script's own call, with its own upvalues, so what the script sees of it stays as
// the library gives it (its name in messages and tracebacks, debug.getinfo, but for one more
// upvalue, the function itself). The look reads a flag, not the clock; even so it costs a cheap
// call twice the library's, and such a call needs none: the functions that cost no more than an
// instruction of the script (math.floor, type, select; the list and the reasons are in the
// source) are left as the library gives them, and the deadline stops a loop of them at its
// next instruction.
//
// The interpreter also calls xpcall's message handler for the limit's error, and with the hook
// off when the hook raised it: a handler that loops would hold the thread for good. Once the
// entry's time is up, the handler is skipped and the error goes on unchanged.
namespace app::ScriptCallLimits {

// To be installed after every other change to the opened libraries of L, so that it covers
// whatever functions the tables hold then.
void install(lua_State* L);

} // namespace app::ScriptCallLimits
