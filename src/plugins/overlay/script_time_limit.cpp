#include "plugins/overlay/script_time_limit.h"

#include "plugins/overlay/script_call_record.h"

#include <lua.hpp>

#include <atomic>
#include <cstdlib>

namespace app::ScriptTimeLimit {

namespace {

std::atomic<test_seams::ClockFunction> testClock{nullptr};

std::chrono::steady_clock::time_point now()
{
    const auto clock = testClock.load(std::memory_order_relaxed);
    return clock ? clock() : std::chrono::steady_clock::now();
}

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

// The library's setmetatable (upvalue 1), unless the metatable holds a finalizer. Only a __gc
// present when the metatable is set makes the object finalized, so this check suffices.
int setmetatableWithoutFinalizer(lua_State* L)
{
    lua_settop(L, 2);
    if (lua_type(L, 2) == LUA_TTABLE) {
        lua_pushliteral(L, "__gc");
        if (lua_rawget(L, 2) != LUA_TNIL)
            return luaL_argerror(L, 2, "a finalizer (__gc) cannot be given in an overlay script");
        lua_pop(L, 1);
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 2, 1);
    return 1;
}

} // namespace

void enter(lua_State* L)
{
    ScriptCallRecord& record = callRecord(L);
    record.entered = now();
    record.stoppedByBound = false;
    lua_sethook(L, &countHook, LUA_MASKCOUNT, CheckInterval);
}

void check(lua_State* L)
{
    ScriptCallRecord& record = callRecord(L);
    if (expired(record))
        stop(L, record, 1);
}

void restrictLibraries(lua_State* L)
{
    if (lua_getglobal(L, "setmetatable") == LUA_TFUNCTION) {
        lua_pushcclosure(L, &setmetatableWithoutFinalizer, 1);
        lua_setglobal(L, "setmetatable");
    } else {
        lua_pop(L, 1);
    }
    if (lua_getglobal(L, "debug") == LUA_TTABLE) {
        lua_pushnil(L);
        lua_setfield(L, -2, "sethook");
        lua_pushnil(L);
        lua_setfield(L, -2, "gethook");
        if (lua_getfield(L, -1, "setmetatable") == LUA_TFUNCTION) {
            lua_pushcclosure(L, &setmetatableWithoutFinalizer, 1);
            lua_setfield(L, -2, "setmetatable");
        } else {
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

void test_seams::set_clock(ClockFunction clock)
{
    testClock.store(clock, std::memory_order_relaxed);
}

} // namespace app::ScriptTimeLimit
