#include "plugins/overlay/library/script_string_limits.h"

#include "plugins/overlay/host/script_call_record.h"
#include "plugins/overlay/library/script_format.h"
#include "plugins/overlay/library/script_pack_bounds.h"
#include "plugins/overlay/library/script_pattern_functions.h"
#include "plugins/overlay/library/script_string_copies.h"

#include <lua.hpp>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace app::ScriptStringLimits {

namespace {

std::atomic<size_t> testMaxSize{0};

[[noreturn]] void refuseSize(lua_State* L)
{
    callRecord(L).stoppedByBound = true;
    const size_t limit = maxStringSize();
    if (limit % (size_t(1) << 20) == 0)
        luaL_error(L, "resulting string too large (strings of overlay scripts are limited to %d MiB)", int(limit >> 20));
    luaL_error(L, "resulting string too large (strings of overlay scripts are limited to %d KiB)", int(limit >> 10));
    // Not reached: luaL_error unwinds (the C++ build throws).
    std::abort();
}

// A function of the library (upvalue 1) run in this call's frame, so that its errors name the
// function the script called; a string result over the size is refused.
int guarded(lua_State* L)
{
    const int results = lua_tocfunction(L, lua_upvalueindex(1))(L);
    const int top = lua_gettop(L);
    for (int i = top - results + 1; i <= top; ++i)
        if (lua_type(L, i) == LUA_TSTRING)
            checkSize(L, lua_rawlen(L, i));
    return results;
}

// The library's function, after what it would cost is known to be within bounds.
template <void (*Bound)(lua_State*)>
int bounded(lua_State* L)
{
    Bound(L);
    return guarded(L);
}

bool hasUpvalue(lua_State* L, int index)
{
    if (!lua_getupvalue(L, index, 1))
        return false;
    lua_pop(L, 1);
    return true;
}

struct Replacement {
    const char* name;
    lua_CFunction function;
};

// The functions whose cost is bounded before they run (format also as it runs).
constexpr Replacement boundedFunctions[] = {
    {"format", &ScriptFormat::format},
    {"pack", &bounded<&ScriptPackBounds::checkPack>},
    {"unpack", &bounded<&ScriptPackBounds::checkFormat>},
    {"packsize", &bounded<&ScriptPackBounds::checkFormat>},
};

lua_CFunction guardOf(const char* name)
{
    for (const Replacement& r : boundedFunctions)
        if (std::strcmp(name, r.name) == 0)
            return r.function;
    return &guarded;
}

} // namespace

size_t maxStringSize()
{
    const size_t size = testMaxSize.load(std::memory_order_relaxed);
    return size ? size : MaxStringSize;
}

void checkSize(lua_State* L, size_t size)
{
    if (size > maxStringSize())
        refuseSize(L);
}

void install(lua_State* L)
{
    if (lua_getglobal(L, "string") != LUA_TTABLE) {
        lua_pop(L, 1);
        return;
    }
    const int library = lua_gettop(L);
    // The library's own functions get the guard; those that work long in proportion to their
    // arguments are replaced outright by ours, which count their work.
    lua_pushnil(L);
    while (lua_next(L, library) != 0) {
        // Key at -2, function at -1. The library's functions have no upvalues of their own,
        // which running one in another frame would lose.
        if (lua_type(L, -2) == LUA_TSTRING && lua_tocfunction(L, -1) && !hasUpvalue(L, -1)) {
            const lua_CFunction guard = guardOf(lua_tostring(L, -2));
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_pushcclosure(L, guard, 1);
            // Changing the value of an existing field keeps the traversal valid.
            lua_rawset(L, library);
        } else {
            lua_pop(L, 1);
        }
    }
    const Replacement ours[] = {
        {"find", &ScriptPatterns::find},        {"match", &ScriptPatterns::match},
        {"gmatch", &ScriptPatterns::gmatch},    {"gsub", &ScriptPatterns::gsub},
        {"rep", &ScriptStringCopies::rep},      {"sub", &ScriptStringCopies::sub},
        {"upper", &ScriptStringCopies::upper},  {"lower", &ScriptStringCopies::lower},
        {"reverse", &ScriptStringCopies::reverse},
    };
    for (const Replacement& r : ours) {
        lua_pushcfunction(L, r.function);
        lua_setfield(L, library, r.name);
    }
    lua_pop(L, 1);
}

void test_seams::set_max_string_size(size_t bytes)
{
    testMaxSize.store(bytes, std::memory_order_relaxed);
}

} // namespace app::ScriptStringLimits
