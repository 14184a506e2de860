#include "plugins/overlay/host/script_time_limit.h"

#include "plugins/overlay/host/script_call_record.h"

#include <lua.hpp>

#include <atomic>
#include <cstdlib>

namespace app::ScriptTimeLimit {

namespace {

std::atomic<test_seams::ClockFunction> testClock{nullptr};

bool expired(const ScriptCallRecord& record)
{
    return now() - record.entered > Limit;
}

void countHook(lua_State* L, lua_Debug*);

// Level: where the script's line is on the call stack, 0 for the running Lua function (from the
// hook, which has no frame of its own), 1 for the caller of the running host function.
[[noreturn]] void stop(lua_State* L, ScriptCallRecord& record, int level)
{
    record.stoppedByBound = true;
    // From now on every instruction of this thread, and of the thread the program entered on,
    // fails again, so a loop that catches the error (while true do pcall(f) end), or a
    // coroutine's caller that goes on, stops at its next instruction.
    lua_sethook(L, &countHook, LUA_MASKCOUNT, 1);
    if (record.mainThread && record.mainThread != L)
        lua_sethook(record.mainThread, &countHook, LUA_MASKCOUNT, 1);
    luaL_where(L, level);
    lua_pushstring(L, TimeoutMessage);
    lua_concat(L, 2);
    lua_error(L);
    // Not reached: lua_error unwinds (the C++ build throws).
    std::abort();
}

void countHook(lua_State* L, lua_Debug*)
{
    ScriptCallRecord& record = callRecord(L);
    if (!expired(record)) {
        // A thread left checking every instruction by an earlier timeout goes back to the
        // normal interval once a new entry has begun.
        if (lua_gethookcount(L) != CheckInterval)
            lua_sethook(L, &countHook, LUA_MASKCOUNT, CheckInterval);
        return;
    }
    stop(L, record, 0);
}

} // namespace

void enter(lua_State* L)
{
    ScriptCallRecord& record = callRecord(L);
    record.entered = now();
    record.stoppedByBound = false;
    lua_sethook(L, &countHook, LUA_MASKCOUNT, CheckInterval);
}

std::chrono::steady_clock::time_point now()
{
    const auto clock = testClock.load(std::memory_order_relaxed);
    return clock ? clock() : std::chrono::steady_clock::now();
}

void check(lua_State* L)
{
    ScriptCallRecord& record = callRecord(L);
    if (!expired(record))
        return;
    // The caller's line, or, for a function a library function calls (a comparison of
    // table.sort), the line of the script further up that called the library.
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

bool overran(lua_State* L)
{
    return expired(callRecord(L));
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

void test_seams::set_clock(ClockFunction clock)
{
    testClock.store(clock, std::memory_order_relaxed);
}

} // namespace app::ScriptTimeLimit
