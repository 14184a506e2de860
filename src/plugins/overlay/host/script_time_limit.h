#pragma once

#include <chrono>

struct lua_State;

// The time limit of overlay scripts. A script runs inside the live view's paint, the writing of
// snapshots and video frames and the folder watcher, so a script that loops must not hold
// them: every entry from the program into a script (its chunk, each callback) may take 33 ms
// of wall time. A count hook compares the clock with the
// entry's start every 100000 instructions and stops the script with "lua script timeout.".
// Instructions say little about time when a loop calls functions that draw, build strings or
// read files, and the hook counts per coroutine, so every script function and every library
// function a script can reach looks at the clock when it is entered (check; ScriptCallLimits).
namespace app::ScriptTimeLimit {

inline constexpr std::chrono::milliseconds Limit{33};
inline constexpr int CheckInterval = 100000;
inline constexpr const char* TimeoutMessage = "lua script timeout.";

// Starts the clock of a new entry and re-arms the check on the interpreter's main thread (L).
// The interpreter must have its call record attached.
void enter(lua_State* L);

// Raises "lua script timeout.", with the position of the script's nearest line on the call
// stack, when the entry's time is up. For functions the script calls (the script functions,
// the library functions, the pattern matcher and the library functions that loop as they
// work): the time spent in them counts, and a loop of them stops at the first call past the
// limit.
void check(lua_State* L);

// Whether the current entry has run longer than the limit, whether or not anything stopped it
// (time spent in one call that does not look at the clock counts too).
bool overran(lua_State* L);

// The clock of the limit: the steady clock, or the tests' own.
std::chrono::steady_clock::time_point now();

// Closes the way around the limit: takes sethook and gethook out of the scripts' debug library.
void restrictLibraries(lua_State* L);

namespace test_seams {
using ClockFunction = std::chrono::steady_clock::time_point (*)();
// Tests stand their own clock in for the steady clock, so a limit test does not depend on how
// busy the machine is; nullptr restores the steady clock. Set it before any script runs.
void set_clock(ClockFunction clock);
} // namespace test_seams

} // namespace app::ScriptTimeLimit
