#pragma once

// Clocks that tests stand in for the time limit's steady clock, so that what they check does
// not depend on how busy the machine is. One at a time; each puts the steady clock back when it
// goes.

#include "plugins/overlay/host/script_time_limit.h"

#include <atomic>
#include <chrono>

namespace overlaytest {

template <int64_t MicrosecondsPerReading>
class ScriptClock {
public:
    ScriptClock() { app::ScriptTimeLimit::test_seams::set_clock(&now); }
    ~ScriptClock() { app::ScriptTimeLimit::test_seams::set_clock(nullptr); }
    ScriptClock(const ScriptClock&) = delete;
    ScriptClock& operator=(const ScriptClock&) = delete;

private:
    static std::chrono::steady_clock::time_point now()
    {
        using namespace std::chrono;
        return steady_clock::time_point(duration_cast<steady_clock::duration>(microseconds(ticks += MicrosecondsPerReading)));
    }
    static inline std::atomic<int64_t> ticks{0};
};

// Time stands still: no script is stopped by the time limit, however long it takes.
using FrozenScriptClock = ScriptClock<0>;
// Each reading moves the clock on by a millisecond: a loop meets the limit after a few dozen
// looks at the clock (the count hook's and the script functions'), while a callback that looks
// a few times never does.
using TickingScriptClock = ScriptClock<1000>;

} // namespace overlaytest
