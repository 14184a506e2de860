// What the scripts' pattern functions cost against the Lua library's own: typical calls of
// per-frame overlay scripts (labels, number formats, lists, templates), alternately in a
// script's interpreter (our matcher, with its looks at the clock) and in a plain one (the
// library's). Reports the nanoseconds of a call in each and vs_library, ours over the
// library's (goal: at most 1.0). Run on one core:
//   taskset -c 2 bin/bench_script_patterns

#include "memcpy_ratio.h"

#include "plugins/overlay/script_call_record.h"
#include "plugins/overlay/script_string_limits.h"
#include "plugins/overlay/script_time_limit.h"

#include <lua.hpp>

#include <chrono>
#include <string>

namespace {

struct TypicalCall {
    const char* name;
    const char* function;
    const char* arguments; // Lua expressions
};

const TypicalCall typicalCalls[] = {
    {"gsub_spaces", "gsub", "'  Exposure   time:  12.5 ms   gain: 3 dB  ', '%s+', ' '"},
    {"gsub_trailing_zeros", "gsub", "string.format('%.4f', 12.5), '%.?0+$', ''"},
    {"gsub_template", "gsub", "'Size $w x $h px at $fps fps', '%$(%w+)', {w = 640, h = 480, fps = 30}"},
    {"gsub_function", "gsub", "'x=1, y=22, z=333', '(%w+)=(%d+)', function(k, v) return v .. k end"},
    {"find_plain", "find", "'Device: SimCam C2592 (1a2b)', 'C2592', 1, true"},
    {"find_word", "find", "'Device: SimCam C2592 (1a2b)', '%f[%w]%d+'"},
    {"match_size", "match", "'RGB32 (640x480)', '(%d+)x(%d+)'"},
    {"match_trim", "match", "'   centre mark   ', '^%s*(.-)%s*$'"},
    {"match_key_value", "match", "'threshold = 0.75', '^([%a_][%w_]*)%s*=%s*([%d%.]+)$'"},
    {"gmatch_list", "gmatch", "'red,green,blue,alpha,grey', '[^,]+'"},
};

std::string ourAndLibraryCode(const TypicalCall& call)
{
    // A function that makes the call a number of times, so that the benchmark measures the
    // pattern function rather than the way into the interpreter.
    const std::string body = std::string(call.function) == "gmatch"
                                 ? std::string("for _ in string.gmatch(") + call.arguments + ") do end"
                                 : std::string("string.") + call.function + "(" + call.arguments + ")";
    return "return function(n) for i = 1, n do " + body + " end end";
}

lua_State* interpreter(bool ours, app::ScriptCallRecord* record)
{
    lua_State* L = luaL_newstate();
    if (ours)
        app::attachCallRecord(L, record);
    luaL_openlibs(L);
    if (ours)
        app::ScriptStringLimits::install(L);
    return L;
}

// Runs the call `count` times in L; returns the seconds it took.
double timed(lua_State* L, int function, int count)
{
    using clock = std::chrono::steady_clock;
    lua_pushvalue(L, function);
    lua_pushinteger(L, count);
    const auto start = clock::now();
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
        lua_pop(L, 1);
        return 0;
    }
    return std::chrono::duration<double>(clock::now() - start).count();
}

void ourAgainstLibrary(benchmark::State& state, const TypicalCall& call)
{
    app::ScriptCallRecord record;
    lua_State* ours = interpreter(true, &record);
    lua_State* library = interpreter(false, nullptr);
    const std::string code = ourAndLibraryCode(call);
    for (lua_State* L : {ours, library})
        if (luaL_dostring(L, code.c_str()) != LUA_OK) {
            state.SkipWithError(lua_tostring(L, -1));
            return;
        }
    constexpr int CallsPerIteration = 256;
    double ourSeconds = 0;
    double librarySeconds = 0;
    for (auto _ : state) {
        // An entry of its own for each round, as each render has.
        app::ScriptTimeLimit::enter(ours);
        const double seconds = timed(ours, 1, CallsPerIteration);
        librarySeconds += timed(library, 1, CallsPerIteration);
        ourSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    const double calls = double(state.iterations()) * CallsPerIteration;
    state.counters["ours_ns"] = benchmark::Counter(ourSeconds / calls * 1e9);
    state.counters["library_ns"] = benchmark::Counter(librarySeconds / calls * 1e9);
    state.counters["vs_library"] = benchmark::Counter(ourSeconds / librarySeconds);
    lua_close(ours);
    lua_close(library);
}

} // namespace

int main(int argc, char** argv)
{
    for (const TypicalCall& call : typicalCalls)
        bench::add(
            std::string("script_patterns/") + call.name,
            [&call](benchmark::State& state) { ourAgainstLibrary(state, call); }, benchmark::kMicrosecond);
    return bench::run(argc, argv);
}
