// What the scripts' pattern functions cost against the Lua library's own: typical calls of
// per-frame overlay scripts (labels, number formats, lists, templates, a status line of 100
// characters) and calls on a megabyte, alternately in a script's interpreter (our matcher,
// with its looks at the clock) and in one with the library's. Both interpreters keep the time
// limit as a script's does (the count hook, which slows every instruction of the loop that
// makes the calls, and the look at the clock that every library function has when it is
// entered), so that the difference is the pattern functions'. The calls' arguments call no
// other string function: ours differ from the library's in their bounds. Reports the
// nanoseconds of a call in each and vs_library, ours over the library's (goal: at most 1.0).
// Run on one core, the median of ten runs:
//   taskset -c 2 bin/bench_script_patterns --benchmark_repetitions=10 --benchmark_report_aggregates_only=true

#include "memcpy_ratio.h"

#include "plugins/overlay/host/script_call_record.h"
#include "plugins/overlay/host/script_time_limit.h"
#include "plugins/overlay/library/script_call_limits.h"
#include "plugins/overlay/library/script_string_limits.h"

#include <lua.hpp>

#include <chrono>
#include <string>

namespace {

struct TypicalCall {
    const char* name;
    const char* function;
    const char* arguments; // Lua expressions
    // Calls in one round.
    int calls = 256;
    // A megabyte takes either matcher longer than the time limit: the script's clock stands
    // still for the row.
    bool stillClock = false;
};

// Subjects defined alike in both interpreters: a status line of 100 characters, and 1 MB of
// such lines.
constexpr const char* Subjects =
    "line = 'Exposure 12.5 ms, gain 3 dB, frame 1024 of 2048 (SimCam C2592, 1a2b) at 30 fps; sensor temp 41.5 C!!'\n"
    "assert(#line == 100)\n"
    "megabyte = (line .. '\\n'):rep((1 << 20) // 101)\n";

const TypicalCall typicalCalls[] = {
    {"gsub_spaces", "gsub", "'  Exposure   time:  12.5 ms   gain: 3 dB  ', '%s+', ' '"},
    {"gsub_trailing_zeros", "gsub", "'12.5000', '%.?0+$', ''"},
    {"gsub_template", "gsub", "'Size $w x $h px at $fps fps', '%$(%w+)', {w = 640, h = 480, fps = 30}"},
    {"gsub_function", "gsub", "'x=1, y=22, z=333', '(%w+)=(%d+)', function(k, v) return v .. k end"},
    {"find_plain", "find", "'Device: SimCam C2592 (1a2b)', 'C2592', 1, true"},
    {"find_word", "find", "'Device: SimCam C2592 (1a2b)', '%f[%w]%d+'"},
    {"match_size", "match", "'RGB32 (640x480)', '(%d+)x(%d+)'"},
    {"match_trim", "match", "'   centre mark   ', '^%s*(.-)%s*$'"},
    {"match_key_value", "match", "'threshold = 0.75', '^([%a_][%w_]*)%s*=%s*([%d%.]+)$'"},
    {"gmatch_list", "gmatch", "'red,green,blue,alpha,grey', '[^,]+'"},
    // A line of 100 characters.
    {"line_gsub_spaces", "gsub", "line, '%s+', ' '"},
    {"line_gsub_numbers", "gsub", "line, '(%d+)%.(%d+)', '%1,%2'"},
    {"line_gsub_words", "gsub", "line, '%a+', function(word) return word end"},
    {"line_find_value", "find", "line, 'temp (%d+%.%d) C'"},
    {"line_find_word", "find", "line, '%f[%w]fps'"},
    {"line_find_plain", "find", "line, 'temp', 1, true"},
    {"line_match_fields", "match", "line, '^(%a+) ([%d.]+) (%a+), gain (%d+)'"},
    // 1 MB of such lines.
    {"megabyte_gsub_spaces", "gsub", "megabyte, '%s+', ' '", 1, true},
    {"megabyte_gsub_numbers", "gsub", "megabyte, '(%d+)%.(%d+)', '%1,%2'", 1, true},
    {"megabyte_find_last", "find", "megabyte, 'temp (%d+%.%d) C!!\\n$'", 1, true},
    {"megabyte_find_absent", "find", "megabyte, '%d+ of %d+ %(no'", 1, true},
    {"megabyte_find_plain", "find", "megabyte, 'temp 99', 1, true", 1, true},
    {"megabyte_gmatch_words", "gmatch", "megabyte, '%a+'", 1, true},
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
    app::attachCallRecord(L, record);
    luaL_openlibs(L);
    if (ours)
        app::ScriptStringLimits::install(L);
    app::ScriptCallLimits::install(L);
    return L;
}

// Runs the call `count` times in L; returns the seconds it took, or a negative number when the
// call failed (its message in `error`).
double timed(lua_State* L, int function, int count, std::string& error)
{
    using clock = std::chrono::steady_clock;
    lua_pushvalue(L, function);
    lua_pushinteger(L, count);
    const auto start = clock::now();
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
        const char* message = lua_tostring(L, -1);
        error = message ? message : "(no message)";
        lua_pop(L, 1);
        return -1;
    }
    return std::chrono::duration<double>(clock::now() - start).count();
}

std::chrono::steady_clock::time_point stillClock()
{
    return {};
}

void ourAgainstLibrary(benchmark::State& state, const TypicalCall& call)
{
    app::ScriptTimeLimit::test_seams::set_clock(call.stillClock ? &stillClock : nullptr);
    app::ScriptCallRecord ourRecord;
    app::ScriptCallRecord libraryRecord;
    lua_State* ours = interpreter(true, &ourRecord);
    lua_State* library = interpreter(false, &libraryRecord);
    const std::string code = ourAndLibraryCode(call);
    for (lua_State* L : {ours, library}) {
        const app::ScriptTimeLimit::Entry entry(L);
        if (luaL_dostring(L, Subjects) != LUA_OK || luaL_dostring(L, code.c_str()) != LUA_OK) {
            state.SkipWithError(lua_tostring(L, -1));
            return;
        }
    }
    const int CallsPerIteration = call.calls;
    double ourSeconds = 0;
    double librarySeconds = 0;
    for (auto _ : state) {
        // An entry of its own for each round, as each render has.
        const app::ScriptTimeLimit::Entry ourEntry(ours);
        const app::ScriptTimeLimit::Entry libraryEntry(library);
        std::string error;
        const double seconds = timed(ours, 1, CallsPerIteration, error);
        const double theirs = timed(library, 1, CallsPerIteration, error);
        if (seconds < 0 || theirs < 0) {
            state.SkipWithError(error.c_str());
            break;
        }
        librarySeconds += theirs;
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
