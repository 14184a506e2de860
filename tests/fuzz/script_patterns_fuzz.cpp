// The pattern functions of overlay scripts (string.find, string.match, string.gmatch and
// string.gsub, the program's own matcher) against the Lua library's own, run in a plain
// interpreter as the oracle: each input is one call, made alike in both, whose outcome (the
// results, or the error's message; for gmatch each call of the iterator) must be the same,
// except where the library gives up with "pattern too complex" (patterntest::agree).
//
// Input: byte 0 chooses the call: bits 0-1 the function (find, match, gmatch, gsub), bit 2 a
// plain find, bits 3-4 the start (none, byte 1 as a signed start, past the end, a large
// negative one), bits 5-6 gsub's replacement (text, table, function, number), bit 7 gsub's
// limit (byte 1). Then the subject, the pattern and the replacement text, separated by 0xFE;
// each is cut to a length (Longest...) at which the library's matcher, which reads a set anew
// for every character it tests, stays within a second on any input our matcher finishes.
//
// The script's clock moves on by a millisecond at each reading, so the scripts' matcher stops a
// call after a bounded amount of work (a step cap, whatever the machine's speed); such a call is
// not compared, since the library's own matcher, which nothing stops, would take as long or for
// ever. gmatch's iterator is called up to Rounds times.

#include "../plugins/overlay/script_pattern_oracle.h"
#include "fuzz_support.h"

#include "plugins/overlay/host/script_call_record.h"
#include "plugins/overlay/host/script_time_limit.h"
#include "plugins/overlay/library/script_string_limits.h"

#include <lua.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Values that replacements by a table or a function find alike in both interpreters: nil,
// false, numbers, strings and, now and then, a value gsub refuses.
constexpr const char* CommonValues = "lookup = setmetatable({}, {__index = function(t, k)\n"
                                     "  if type(k) == 'number' then return k % 3 == 0 and k * 0.5 or k end\n"
                                     "  local kind = #k % 5\n"
                                     "  if kind == 0 then return nil elseif kind == 1 then return false\n"
                                     "  elseif kind == 2 then return k:upper() elseif kind == 3 then return #k end\n"
                                     "  return k == 'table' and {} or k .. k\n"
                                     "end})\n"
                                     "function replacer(...)\n"
                                     "  local n = select('#', ...)\n"
                                     "  local first = tostring((...))\n"
                                     "  local kind = (n + #first) % 5\n"
                                     "  if kind == 0 then return nil elseif kind == 1 then return false\n"
                                     "  elseif kind == 2 then return #first * 1.5 elseif kind == 3 then return n end\n"
                                     "  local parts = table.pack(...)\n"
                                     "  for i = 1, parts.n do parts[i] = tostring(parts[i]) end\n"
                                     "  return table.concat(parts, '|')\n"
                                     "end\n";

app::ScriptCallRecord record;
lua_State* ours = nullptr;
lua_State* oracle = nullptr;
constexpr size_t LongestSubject = 1024;
constexpr size_t LongestPattern = 256;
constexpr size_t LongestText = 256;
constexpr int Rounds = 16;

std::atomic<int64_t> milliseconds{0};

std::chrono::steady_clock::time_point readClock()
{
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(++milliseconds));
}

lua_State* newInterpreter()
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    return L;
}

void define(lua_State* L)
{
    if (luaL_dostring(L, CommonValues) != LUA_OK)
        fuzzsupport::fail(std::string("the common values: ") + lua_tostring(L, -1));
    lua_settop(L, 0);
}

struct Call {
    const char* function;
    std::string_view subject;
    std::string_view pattern;
    std::string_view text;
    uint8_t choice;
    int8_t value;
};

// Pushes the call's arguments; returns how many.
int pushArguments(lua_State* L, const Call& call)
{
    lua_pushlstring(L, call.subject.data(), call.subject.size());
    lua_pushlstring(L, call.pattern.data(), call.pattern.size());
    const std::string_view function = call.function;
    if (function == "gsub") {
        switch ((call.choice >> 5) & 3) {
        case 0:
            lua_pushlstring(L, call.text.data(), call.text.size());
            break;
        case 1:
            lua_getglobal(L, "lookup");
            break;
        case 2:
            lua_getglobal(L, "replacer");
            break;
        default:
            lua_pushinteger(L, call.value);
            break;
        }
        if (call.choice & 0x80) {
            lua_pushinteger(L, call.value);
            return 4;
        }
        return 3;
    }
    int count = 2;
    switch ((call.choice >> 3) & 3) {
    case 0:
        lua_pushnil(L);
        break;
    case 1:
        lua_pushinteger(L, call.value);
        break;
    case 2:
        lua_pushinteger(L, lua_Integer(call.subject.size()) + 1 + (call.value & 3));
        break;
    default:
        lua_pushinteger(L, -lua_Integer(call.subject.size()) - 1 - (call.value & 3));
        break;
    }
    ++count;
    if (function == "find" && (call.choice & 4)) {
        lua_pushboolean(L, 1);
        ++count;
    }
    return count;
}

std::string run(lua_State* L, const Call& call)
{
    const int arguments = pushArguments(L, call);
    std::string outcome = patterntest::call(L, call.function, arguments, Rounds);
    // What the call made is freed before the input ends: libFuzzer looks for leaks (a slow
    // scan of the whole memory) after every input that freed less than it allocated.
    lua_gc(L, LUA_GCCOLLECT);
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quiet_logging();
    app::ScriptTimeLimit::test_seams::set_clock(&readClock);
    ours = luaL_newstate();
    app::attachCallRecord(ours, &record);
    record.mainThread = ours;
    luaL_openlibs(ours);
    app::ScriptStringLimits::install(ours);
    oracle = newInterpreter();
    define(ours);
    define(oracle);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    static const char* const functions[] = {"find", "match", "gmatch", "gsub"};
    Call call{functions[data[0] & 3], {}, {}, {}, data[0], static_cast<int8_t>(data[1])};
    std::string_view rest = input.substr(2);
    std::string_view* parts[] = {&call.subject, &call.pattern, &call.text};
    const size_t longest[] = {LongestSubject, LongestPattern, LongestText};
    for (size_t i = 0; i < 3; ++i) {
        const size_t separator = rest.find('\xfe');
        *parts[i] = rest.substr(0, std::min(separator, longest[i]));
        rest = separator == std::string_view::npos ? std::string_view() : rest.substr(separator + 1);
    }

    const std::string found = [&] {
        const app::ScriptTimeLimit::Entry entry(ours);
        return run(ours, call);
    }();
    if (lua_gettop(ours) != 0)
        fuzzsupport::fail("the scripts' interpreter kept values on its stack");
    // Stopped by the step cap, or by the size of strings scripts may make: nothing to compare.
    if (found.find(app::ScriptTimeLimit::TimeoutMessage) != std::string::npos ||
        found.find("resulting string too large") != std::string::npos)
        return 0;
    const std::string expected = run(oracle, call);
    if (!patterntest::agree(found, expected))
        fuzzsupport::fail("string." + std::string(call.function) + " differs from the library's:\n  ours:    " + found +
                          "\n  library: " + expected);
    return 0;
}
