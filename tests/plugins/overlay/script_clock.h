#pragma once

// Clocks that tests stand in for the time limit's steady clock, so that what they check does
// not depend on how busy the machine is. One at a time: each puts back the clock it found (the
// steady clock, or a clock it was made inside of, such as a fixture's) when it goes.

#include "plugins/overlay/host/script_time_limit.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace overlaytest {

template <int64_t MicrosecondsPerReading>
class ScriptClock {
public:
    ScriptClock() : found_(app::ScriptTimeLimit::test_seams::set_clock(&now)) {}
    ~ScriptClock() { app::ScriptTimeLimit::test_seams::set_clock(found_); }
    ScriptClock(const ScriptClock&) = delete;
    ScriptClock& operator=(const ScriptClock&) = delete;

private:
    const app::ScriptTimeLimit::test_seams::ClockFunction found_;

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

// Time stands still for every thread but the one the test holds (holdThisThread): there the
// first reading of the clock waits at a gate until the test opens it, and every reading after
// that moves the clock on by a second. Work that reads the clock as it goes (a script file's
// compile) is held at its start for as long as the test needs, and then runs out of time.
class GatedScriptClock {
public:
    GatedScriptClock()
    {
        {
            std::lock_guard lock(mutex);
            waiting = opened = false;
            secondsPassed = 0;
        }
        found_ = app::ScriptTimeLimit::test_seams::set_clock(&now);
    }
    ~GatedScriptClock()
    {
        open();
        app::ScriptTimeLimit::test_seams::set_clock(found_);
    }
    GatedScriptClock(const GatedScriptClock&) = delete;
    GatedScriptClock& operator=(const GatedScriptClock&) = delete;

    // The calling thread's readings go through the gate.
    static void holdThisThread() { held = true; }

    // Whether the held thread has come to the gate within the time given (which only ends a
    // hang).
    bool waitUntilHeld(std::chrono::seconds deadline)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, deadline, [] { return waiting; });
    }
    // Whether the held thread still waits at the gate.
    bool holding()
    {
        std::lock_guard lock(mutex);
        return waiting && !opened;
    }
    void open()
    {
        std::lock_guard lock(mutex);
        opened = true;
        changed.notify_all();
    }

private:
    static std::chrono::steady_clock::time_point now()
    {
        using namespace std::chrono;
        if (!held)
            return steady_clock::time_point();
        std::unique_lock lock(mutex);
        waiting = true;
        changed.notify_all();
        changed.wait(lock, [] { return opened; });
        return steady_clock::time_point(duration_cast<steady_clock::duration>(seconds(++secondsPassed)));
    }

    app::ScriptTimeLimit::test_seams::ClockFunction found_ = nullptr;
    static inline thread_local bool held = false;
    static inline std::mutex mutex;
    static inline std::condition_variable changed;
    static inline bool waiting = false;
    static inline bool opened = false;
    static inline int64_t secondsPassed = 0;
};

} // namespace overlaytest
