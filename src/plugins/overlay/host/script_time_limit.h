#pragma once

#include "plugins/overlay/host/script_call_record.h"

#include <chrono>

struct lua_State;

// The time limit of overlay scripts. A script runs inside the live view's paint, the writing of
// snapshots and video frames and the folder watcher, so a script that loops must not hold
// them: every entry from the program into a script (its chunk, each callback) may take 33 ms
// of wall time. The limit is a deadline (ScriptDeadline): once the entry's time is up, the
// script stops at its next instruction with "lua script timeout.", whatever each instruction
// costs, in whichever of its coroutines runs. The library functions (but those that cost no
// more than an instruction: ScriptCallLimits) and the script functions look at the record's
// timeUp when they are entered, and those that work long in the program's own code (the pattern
// functions, the functions that copy or build in proportion to their arguments) look as they
// work (ScriptWorkMeter): reading a flag costs a cheap call little, reading the clock would
// cost more. Until the deadline the script runs without a hook, as fast as in the library's
// own interpreter (a count hook of any interval slows every instruction by half); the deadline
// switches it on. Where it cannot (no signal was free to interrupt the script's thread, or
// something has since put its own handler on it), a count hook every CheckInterval instructions
// looks instead.
//
// Once the time is up, no code of the script runs any more in that entry: a message handler of
// xpcall is skipped (ScriptCallLimits), a coroutine stopped by the limit is dropped without its
// pending __close handlers (ScriptCoroutines), and every function of the script that the
// interpreter would still call (a __close handler of the thread the program entered) is
// stopped before its first instruction.
namespace app::ScriptTimeLimit {

inline constexpr std::chrono::milliseconds Limit{33};
inline constexpr int CheckInterval = 100000;
inline constexpr const char* TimeoutMessage = "lua script timeout.";

// One entry from the program into the script on the interpreter's main thread (L): its clock
// starts at construction and its deadline ends at destruction, on the same thread. The
// interpreter must have its call record attached, and must not be entered twice at once.
class Entry {
public:
    explicit Entry(lua_State* L);
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

private:
    ScriptCallRecord& record_;
};

// A coroutine (co) that the script resumes or closes from L within the current entry: from
// construction to destruction it is among the threads the deadline stops. Raises "lua script
// timeout." at once when the time is up already.
class Resumed {
public:
    Resumed(lua_State* L, lua_State* co);
    ~Resumed();
    Resumed(const Resumed&) = delete;
    Resumed& operator=(const Resumed&) = delete;

private:
    ScriptCallRecord& record_;
};

// Whether the current entry's time is up, whether or not anything stopped the script (time
// spent in one call counts too). Stays so after the entry, until the next one begins.
bool timeIsUp(lua_State* L);

// Raises "lua script timeout.", with the position of the script's nearest line on the call
// stack, once the entry's time is up. For functions the script calls (the script functions,
// the library functions and those that work long as they work).
void stopWhenUp(lua_State* L);

inline void check(lua_State* L)
{
    const ScriptCallRecord& record = callRecord(L);
    if (record.timeUp.load(std::memory_order_relaxed) || record.testClock) [[unlikely]]
        stopWhenUp(L);
}

// The clock of the limit: the steady clock, or the tests' own.
std::chrono::steady_clock::time_point now();

// Closes the way around the limit: takes sethook and gethook out of the scripts' debug library.
void restrictLibraries(lua_State* L);

namespace test_seams {
using ClockFunction = std::chrono::steady_clock::time_point (*)();
// Tests stand their own clock in for the steady clock, so a limit test does not depend on how
// busy the machine is; nullptr restores the steady clock. Set it before any script runs. Under
// a clock of the tests the deadline timer stays out: the looks at the limit, and the count hook
// every CheckInterval instructions, read that clock instead (each look moves a ticking clock
// on). Answers the clock it replaces, for a clock of a test to put back when it goes.
ClockFunction set_clock(ClockFunction clock);
} // namespace test_seams

} // namespace app::ScriptTimeLimit
