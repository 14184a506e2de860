#pragma once

struct lua_State;

// The coroutine library as overlay scripts have it. A coroutine the script resumes (with
// coroutine.resume or the function coroutine.wrap makes) or closes runs within the entry's
// deadline: the time limit stops it at its next instruction like the thread the program entered
// (ScriptTimeLimit::Resumed). And a coroutine that ended while the entry's time was up is
// dropped: its pending to-be-closed variables are never closed, since it may have stopped
// inside the count hook, where the interpreter leaves its hooks off for good, and their __close
// handlers would run out of the limit's reach. coroutine.close answers false and "lua script
// timeout." for it, at once or renders later; the function of coroutine.wrap passes the limit's
// error on as it is, naming the line where the script was stopped.
namespace app::ScriptCoroutines {

// Replaces coroutine.resume, coroutine.wrap and coroutine.close in the opened libraries of L.
void install(lua_State* L);

} // namespace app::ScriptCoroutines
