#include "plugins/overlay/host/script_time_limit.h"

#include "plugins/overlay/host/script_deadline.h"

#include <lua.hpp>

#include <atomic>
#include <cstdlib>

namespace app::ScriptTimeLimit {

namespace {

std::atomic<test_seams::ClockFunction> testClock{nullptr};

// Whether the entry's time is up. Under a clock of the tests, which no timer watches, this is
// where the clock is read.
bool upNow(ScriptCallRecord& record)
{
    if (record.timeUp.load(std::memory_order_relaxed))
        return true;
    if (!record.testClock || now() - record.entered <= Limit)
        return false;
    record.timeUp.store(true, std::memory_order_relaxed);
    return true;
}

void countHook(lua_State* L, lua_Debug*);

// The hook a thread of the entry runs with until the deadline: none where the deadline can
// interrupt the thread and switch the hook on then; where it cannot, and under a clock of the
// tests, which no timer watches, the count hook every CheckInterval instructions.
void hookUntilTheDeadline(lua_State* L, const ScriptCallRecord& record)
{
    if (!record.interrupted)
        lua_sethook(L, &countHook, LUA_MASKCOUNT, CheckInterval);
    else
        lua_sethook(L, nullptr, 0, 0);
}

// Level: where the script's line is on the call stack, 0 for the running Lua function (from the
// hook, which has no frame of its own), 1 for the caller of the running host function.
[[noreturn]] void stop(lua_State* L, ScriptCallRecord& record, int level)
{
    record.stoppedByBound = true;
    // From now on every instruction of the threads the entry runs fails again, so a loop that
    // catches the error (while true do pcall(f) end), or a coroutine's caller that goes on,
    // stops at its next instruction, and a function the interpreter calls on its way out (a
    // __close handler) before its first.
    ScriptDeadline::everyInstruction(record);
    luaL_where(L, level);
    lua_pushstring(L, TimeoutMessage);
    lua_concat(L, 2);
    lua_error(L);
    // Not reached: lua_error unwinds (the C++ build throws).
    std::abort();
}

// Stops the script at the caller's line, or, for a function a library function calls (a
// comparison of table.sort), at the line of the script further up that called the library.
[[noreturn]] void stopAtTheScriptsLine(lua_State* L, ScriptCallRecord& record)
{
    int level = 1;
    lua_Debug frame;
    for (int up = 1; lua_getstack(L, up, &frame); ++up) {
        if (lua_getinfo(L, "l", &frame) && frame.currentline > 0) {
            level = up;
            break;
        }
    }
    stop(L, record, level);
}

void countHook(lua_State* L, lua_Debug*)
{
    ScriptCallRecord& record = callRecord(L);
    if (upNow(record))
        stop(L, record, 0);
    if (lua_gethookcount(L) != CheckInterval) {
        // A thread left checking every instruction by an earlier deadline goes back to the hook
        // it runs with until the deadline; the deadline may come while it does, and then it
        // stays at every instruction.
        hookUntilTheDeadline(L, record);
        if (upNow(record))
            stop(L, record, 0);
    }
}

void push(ScriptCallRecord& record, lua_State* thread)
{
    const int count = record.runningCount.load(std::memory_order_relaxed);
    record.running[size_t(count)] = thread;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    record.runningCount.store(count + 1, std::memory_order_relaxed);
}

void pop(ScriptCallRecord& record)
{
    record.runningCount.store(record.runningCount.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

} // namespace

Entry::Entry(lua_State* L) : record_(callRecord(L))
{
    record_.entered = now();
    record_.stoppedByBound = false;
    record_.timeUp.store(false, std::memory_order_relaxed);
    record_.testClock = testClock.load(std::memory_order_relaxed) != nullptr;
    // Asked anew at every entry: something may have taken the deadline's signal meanwhile.
    record_.interrupted = !record_.testClock && ScriptDeadline::interrupts();
    record_.hook = &countHook;
    record_.runningCount.store(0, std::memory_order_relaxed);
    // Back from every instruction before the deadline can switch it.
    hookUntilTheDeadline(L, record_);
    push(record_, L);
    if (!record_.testClock)
        ScriptDeadline::arm(record_, record_.entered + Limit);
}

Entry::~Entry()
{
    if (!record_.testClock)
        ScriptDeadline::disarm(record_);
    record_.runningCount.store(0, std::memory_order_relaxed);
}

Resumed::Resumed(lua_State* L, lua_State* co) : record_(callRecord(L))
{
    // The interpreter refuses to nest coroutines long before (a C stack overflow).
    if (record_.runningCount.load(std::memory_order_relaxed) >= ScriptCallRecord::MostRunning)
        luaL_error(L, "C stack overflow");
    // A coroutine left checking every instruction by an earlier deadline goes back before the
    // deadline can switch it.
    hookUntilTheDeadline(co, record_);
    push(record_, co);
    // The deadline may have come before the coroutine was among the running threads.
    if (upNow(record_)) {
        pop(record_);
        stopAtTheScriptsLine(L, record_);
    }
}

Resumed::~Resumed()
{
    pop(record_);
}

bool timeIsUp(lua_State* L)
{
    return upNow(callRecord(L));
}

void stopWhenUp(lua_State* L)
{
    ScriptCallRecord& record = callRecord(L);
    if (upNow(record))
        stopAtTheScriptsLine(L, record);
}

std::chrono::steady_clock::time_point now()
{
    const auto clock = testClock.load(std::memory_order_relaxed);
    return clock ? clock() : std::chrono::steady_clock::now();
}

void restrictLibraries(lua_State* L)
{
    if (lua_getglobal(L, "debug") == LUA_TTABLE) {
        lua_pushnil(L);
        lua_setfield(L, -2, "sethook");
        lua_pushnil(L);
        lua_setfield(L, -2, "gethook");
    }
    lua_pop(L, 1);
}

test_seams::ClockFunction test_seams::set_clock(ClockFunction clock)
{
    return testClock.exchange(clock, std::memory_order_relaxed);
}

} // namespace app::ScriptTimeLimit
