// The library functions of overlay scripts, every one that the host replaces or wraps (and it
// wraps every function of Lua's libraries), against the Lua library's own, run in a plain
// interpreter (luaL_newstate and luaL_openlibs) as the oracle. Each input is a small program of
// calls, made alike in the host's interpreter (an overlay script's, as the program builds it) and
// in the oracle, each in a fresh pair of interpreters; the outcome of every call (its results,
// or its error's message) must be the same in both, except where the help's Limits list a
// departure (`departures`, one entry per departure the help lists): a departure applies to the
// calls it names, and where it applies, ours must answer as it says; ours answering as the
// library does there is a difference too. A crash, a sanitizer report or a write past a block
// of the host's interpreter (`GuardedBlocks`) fails the input as well. A second oracle looks at
// the host alone, whatever the plain interpreter does: after each program the host holds no
// more descriptors than its bound of files allows (`MaxOpenFiles`, each file counted, each
// a regular file and close-on-exec), and it has opened nothing in the program's folder that is
// not a regular file (`WhatIsOpened`).
//
// Input: a byte that gives the number of calls, a byte that gives how many values lie below
// each call on the stack of the function making it (the room left above its arguments differs
// with it), then each call: a byte that chooses the function (`functions`; those that reach
// into frames, call back from a C function of their own or close files by more values of it),
// a byte that gives the number of arguments, and each argument: a byte that chooses its kind
// (`Kind`; file names, repeats, numerals, callbacks, levels and standard input by more values
// of it) and the bytes it reads.
// Among the kinds: integers, floats with integral values and numeral strings of the same values
// (counts at and past the library's limits among them), small levels and indices (0 to 4) in
// each of those forms, other floats, strings, long strings, names of the folder's files, tables
// with and without metatables, userdata with a metatable, files, functions, coroutines, the
// previous argument repeated a number of times (a few, around the room a C function is given,
// at and past the library's limits), and a callback: a function that makes the next call of
// the program, from inside the function given it (a replacement function of gsub, a reader of
// load, a comparison of sort, ...). After each call the collector runs, so that a value a call
// holds without a reference shows as freed memory at once.
//
// The calls run in a folder of their own (the working directory while an input runs: give
// libFuzzer an absolute -artifact_prefix, as scripts/fuzz.sh does), with a few files, among them
// named pipes and a folder, some with names that numbers take (a named pipe would hold the
// plain interpreter's call for ever: the oracle's run stops before such a call); string
// arguments of the functions that open or create files have every '/' turned into '_', so that
// a program writes nothing outside it, and the folder is laid anew before each interpreter runs
// the program. Standard input and output are /dev/null, as an overlay script's standard input
// reads. The script's clock moves on by 10 microseconds at each reading, so every call of ours
// stops after a bounded amount of work; a call stopped there, or refused by a bound of the
// overlay scripts, is not made in the oracle, and the comparison ends there.
//
// Not called: os.execute and io.popen (they run commands), os.exit (the library's ends the
// process), os.tmpname (it leaves a file of a new name each time), os.remove and os.rename (they
// change files by names the program makes, beyond the folder), and debug.sethook and
// debug.gethook, which overlay scripts do not have. The first five are also removed from both
// interpreters, so that code a program writes into a file and loads cannot reach them.

#include "../plugins/overlay/script_pattern_oracle.h"
#include "fuzz_support.h"

#include "plugins/overlay/lua_script.h"
#include "plugins/overlay/host/script_call_record.h"
#include "plugins/overlay/host/script_closing.h"
#include "plugins/overlay/host/script_time_limit.h"
#include "plugins/overlay/library/script_debug_reach.h"
#include "plugins/overlay/library/script_files.h"
#include "plugins/overlay/library/script_finalizers.h"
#include "plugins/overlay/library/script_string_limits.h"

#include <lua.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// The oracle's own allocations may be asked for sizes a call of ours refuses before it
// allocates: they fail as in a process without the sanitizer ("not enough memory").
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace {

// Every function called, by the path the program finds it at: "library.name", a base function's
// name, or "file:name" for a method of files.
const char* const functions[] = {
    "assert", "collectgarbage", "dofile", "error", "getmetatable", "ipairs", "load", "loadfile", "next", "pairs",
    "pcall", "print", "rawequal", "rawget", "rawlen", "rawset", "require", "select", "setmetatable", "tonumber",
    "tostring", "type", "warn", "xpcall",
    "coroutine.close", "coroutine.create", "coroutine.isyieldable", "coroutine.resume", "coroutine.running",
    "coroutine.status", "coroutine.wrap", "coroutine.yield",
    "debug.debug", "debug.getinfo", "debug.getlocal", "debug.getmetatable", "debug.getregistry",
    "debug.getupvalue", "debug.getuservalue", "debug.setcstacklimit", "debug.setlocal", "debug.setmetatable",
    "debug.setupvalue", "debug.setuservalue", "debug.traceback", "debug.upvalueid", "debug.upvaluejoin",
    "io.close", "io.flush", "io.input", "io.lines", "io.open", "io.output", "io.read", "io.tmpfile", "io.type",
    "io.write",
    "file:close", "file:flush", "file:lines", "file:read", "file:seek", "file:setvbuf", "file:write",
    "math.abs", "math.acos", "math.asin", "math.atan", "math.ceil", "math.cos", "math.deg", "math.exp",
    "math.floor", "math.fmod", "math.log", "math.max", "math.min", "math.modf", "math.rad", "math.random",
    "math.randomseed", "math.sin", "math.sqrt", "math.tan", "math.tointeger", "math.type", "math.ult",
    // Those of the older versions that Debian's library keeps.
    "math.atan2", "math.cosh", "math.frexp", "math.ldexp", "math.log10", "math.pow", "math.sinh", "math.tanh",
    "os.clock", "os.date", "os.difftime", "os.getenv", "os.setlocale", "os.time",
    "package.loadlib", "package.searchpath",
    "string.byte", "string.char", "string.dump", "string.find", "string.format", "string.gmatch", "string.gsub",
    "string.len", "string.lower", "string.match", "string.pack", "string.packsize", "string.rep",
    "string.reverse", "string.sub", "string.unpack", "string.upper",
    "table.concat", "table.insert", "table.move", "table.pack", "table.remove", "table.sort", "table.unpack",
    "utf8.char", "utf8.codepoint", "utf8.codes", "utf8.len", "utf8.offset",
};
constexpr size_t FunctionCount = std::size(functions);

// Past the functions' own numbers, more bytes choose the functions that reach into the frames
// of the stack, those that call a function given them from inside a C function of their own
// (a replacement of gsub, a reader of load, a comparison of sort), and those that close files:
// the calls whose frames and files are hardest to get right.
const char* const oftenerFunctions[] = {"debug.getlocal", "debug.setlocal", "debug.getlocal", "debug.setlocal",
                                        "string.gsub",    "load",           "table.sort",     "io.close",
                                        "file:close"};

// The functions of the libraries not called, and why (the header says).
const char* const notCalled[] = {"os.execute", "io.popen",     "os.exit",     "os.tmpname",
                                 "os.remove",  "os.rename",    "debug.sethook", "debug.gethook"};

// Functions whose results depend on the machine, the time or the heap (math.randomseed without
// a seed takes one from the time and an address): only the kinds of their results are compared.
const char* const kindsOnly[] = {"collectgarbage", "os.clock", "os.date",         "os.time",
                                 "io.tmpfile",     "math.random", "math.randomseed"};

// Functions that open or create files by name.
const char* const opening[] = {"io.open", "io.lines", "io.input", "io.output"};

bool among(std::string_view name, const char* const* list, size_t count)
{
    return std::any_of(list, list + count, [&](const char* n) { return name == n; });
}

template <size_t N>
bool among(std::string_view name, const char* const (&list)[N])
{
    return among(name, list, N);
}

// The values every interpreter has before a program runs: tables, userdata events, functions
// and the callbacks, which make the call after theirs (fuzzrun, made by the target).
constexpr const char* Common = R"(
package.path = './?.lua'
package.cpath = './?.so'
os.execute, io.popen, os.exit, os.tmpname, os.remove, os.rename = nil
math.randomseed(7)
local events = {
  __index = function(t, k) return k end,
  __newindex = function(t, k, v) rawset(t, k, v) end,
  __len = function() return 3 end,
  __call = function(self, ...) return select('#', ...) end,
  __tostring = function() return 'shown' end,
  __name = 'Named',
  __eq = function() return true end,
  __lt = function() return true end,
  __le = function() return false end,
  __concat = function() return 'joined' end,
  __close = function() end,
  __unm = function() return 0 end,
}
local raising = {
  __index = function() error('index', 0) end,
  __newindex = function() error('newindex', 0) end,
  __len = function() error('len', 0) end,
  __tostring = function() error('text', 0) end,
  __call = function() error('call', 0) end,
}
fuzzuserdata = events
fuzzvalues = {
  function() return {1, 2, 'three', 4.5} end,
  function() return {'a', 'b', 'c', 'd'} end,
  function() return setmetatable({1, 2}, events) end,
  function() return setmetatable({}, raising) end,
  function() return {} end,
  function() return setmetatable({}, {__index = string}) end,
  function() return function(...) return ... end end,
  function() return function() error('raised', 0) end end,
  function() return function() return table.unpack({}, 1, 300) end end,
  function() return function(a, b) return a ~= b end end,
  function() return tostring end,
  function() return coroutine.create(function(...) return coroutine.yield(...) end) end,
  function() local co = coroutine.create(print) coroutine.resume(co) return co end,
  function() local f = io.open('data.txt') f:close() return f end,
  function() return io.open('data.txt') end,
  function() return string.dump(function(a) return a end) end,
}
function fuzzcallback(k)
  return function(...) return fuzzrun(k) end
end
function fuzzthread(k)
  return coroutine.create(function() return fuzzrun(k) end)
end
)";

// The folder's files, laid anew before each run: files, a folder and a named pipe by name, and
// by the names of small numbers (the levels and indices 0 to 4 and small integers take them) a
// file, a named pipe and a folder.
void layFolder(const fs::path& folder)
{
    fuzzsupport::clear_folder_but(folder, "");
    std::ofstream(folder / "data.txt", std::ios::binary) << "1\n2.5\nword\n 0x10 \n\n-7e1\nlast";
    std::ofstream(folder / "empty.txt", std::ios::binary);
    std::ofstream(folder / "script.lua", std::ios::binary) << "local name, path = ...\nreturn name, path, 42\n";
    fs::create_directories(folder / "folder");
    std::ofstream(folder / "folder" / "inside.txt", std::ios::binary) << "inside\n";
    std::ofstream(folder / "1", std::ios::binary) << "return 1\n";
    fs::create_directories(folder / "3");
    for (const char* pipe : {"pipe", "2"})
        if (::mkfifo((folder / pipe).c_str(), 0600) != 0)
            fuzzsupport::fail(std::string("cannot make the named pipe ") + pipe);
}

// The folders of layFolder (the program makes none).
const char* const folders[] = {".", "folder", "3"};

// The input, read a byte at a time; zeros past its end.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data(data), size(size) {}
    uint8_t byte() { return at < size ? data[at++] : 0; }
    std::string bytes(size_t count)
    {
        count = std::min(count, size - at);
        std::string out(reinterpret_cast<const char*>(data + at), count);
        at += count;
        return out;
    }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

enum Kind : uint8_t {
    Nil,
    True,
    False,
    SmallInteger,
    SpecialInteger,
    IntegralFloat,
    OtherFloat,
    Numeral,
    Bytes,
    Word,
    LongText,
    CommonValue,
    UserdataWithMetatable,
    StandardInput,
    Callback,
    Thread,
    Repeat,
    FileName,
    // A small level or index (0 to 4), in one of the forms the library reads as that integer.
    Level,
    KindCount
};

// Counts and positions at and past the library's limits (and the int a level is cut to).
const lua_Integer specialIntegers[] = {0,
                                       1,
                                       2,
                                       3,
                                       4,
                                       5,
                                       -1,
                                       -2,
                                       -3,
                                       7,
                                       8,
                                       16,
                                       17,
                                       20,
                                       31,
                                       32,
                                       33,
                                       100,
                                       249,
                                       250,
                                       251,
                                       252,
                                       255,
                                       256,
                                       1000,
                                       4096,
                                       16384,
                                       65536,
                                       999999,
                                       1000000,
                                       1000001,
                                       INT32_MAX,
                                       lua_Integer(INT32_MAX) + 1,
                                       (lua_Integer(1) << 32) + 3,
                                       lua_Integer(INT32_MIN) - 1,
                                       lua_Integer(1) << 53,
                                       LUA_MAXINTEGER,
                                       LUA_MININTEGER};

const double otherFloats[] = {0.5, -0.5, 1.5, -0.0, 1e308, -1e308, 1e-300, HUGE_VAL, -HUGE_VAL, std::nan(""), 9.3e18, -9.3e18};

// How many times an argument is repeated: a few; around the room every C function is given
// (20); around the sizes the interpreter's stack grows to (40, 80, 160, 320 values); and at and
// past the library's limits (250 formats of lines, 255 registers of a function, 1000000 values).
const int repeats[] = {0,   1,   2,   3,   16,  17,  18,  19,  20,  21,  22,  23,  24,  30,  36,
                       40,  44,  48,  56,  64,  72,  76,  80,  100, 120, 128, 150, 160, 200, 240,
                       247, 248, 249, 250, 251, 252, 253, 254, 255, 256, 300, 320, 1000};

// Names of the files and the folder laid in the program's folder (layFolder), and of files that
// are not there.
const char* const fileNames[] = {"data.txt", "empty.txt",   "script.lua",  "folder/inside.txt",
                                 "folder",   "missing.txt", "written.txt", "pipe"};

const size_t longLengths[] = {250, 251, 4096, 4097, 16384, 16385, 65536, 999990, 1000001};

// Formats, modes, options, patterns and names the library functions read.
const char* const words[] = {
    "l", "L", "n", "a", "*l", "*a", "*n", "r", "w", "a+", "r+", "w+", "rb", "x", "t", "b", "bt", "tb",
    "%d", "%s", "%q", "%5.2f", "%c", "%x", "%a", "%p", "%i", "%-5s", "%99d", "%.99f", "%g", "%10.3s", "%%",
    "i", "i4", "i16", "i17", "<i8", ">I2", "!4", "!", "b", "B", "h", "j", "J", "T", "d", "f", "s", "s1", "z",
    "x", "X", "Xi4", "c3", "c", "=", "(a)", "%a+", "()", "(%d+)", "%b()", "%f[%a]", "^a", "a*", "[^a]", ".-",
    "(()", "%", "[a", "collect", "count", "step", "isrunning", "incremental", "generational", "stop", "restart",
    "set", "cur", "end", "no", "full", "line", "data.txt", "missing.txt", "folder", "script", "script.lua",
    "empty.txt", "written.txt", "%Y-%m-%d", "!%c", "*t", "!*t", "%Ez", "HOME", "nil", "__index", "__gc",
    "__close", "__mode", "__metatable", "k", "v", "?", "?.lua", "./?.lua", ";;", "flnSrtu", ">flnSu", "L",
    "\x1bLua", "return 6 * 7", "error('e', 0)", "a", "abc", "aaaa", "1", " 0x10 ", "1e2", "@on", "@off",
    "C", "", "all", "numeric", "_ENV", "(C temporary)", "(vararg)",
};

struct Value {
    Kind kind = Nil;
    int64_t integer = 0;
    double number = 0;
    std::string text;
    int times = 0;
};

struct Call {
    const char* function = "";
    std::vector<Value> arguments;
};

constexpr int MaxCalls = 6;
constexpr int MaxArguments = 8;
// The most calls (the callbacks' among them) one run makes: callbacks run again for every match
// and every comparison.
constexpr size_t MaxRuns = 64;

Value readValue(Input& in)
{
    Value v;
    // Past the kinds' own numbers, more bytes choose the kinds that make the calls which go
    // wrong most: a name of a file that is there (opened, read, loaded), many arguments, a
    // level or index of the few frames a call from a callback has below it, and standard input.
    static constexpr Kind oftener[] = {FileName, FileName, Repeat, Repeat,       Numeral,
                                       Callback, Level,    Level,  StandardInput};
    const auto chosen = static_cast<size_t>(in.byte() % (KindCount + std::size(oftener)));
    v.kind = chosen < KindCount ? static_cast<Kind>(chosen) : oftener[chosen - KindCount];
    switch (v.kind) {
    case SmallInteger:
        v.integer = static_cast<int8_t>(in.byte());
        break;
    case SpecialInteger:
        v.integer = specialIntegers[in.byte() % std::size(specialIntegers)];
        v.times = in.byte() % 8;
        break;
    case IntegralFloat:
    case Numeral:
        v.integer = specialIntegers[in.byte() % std::size(specialIntegers)];
        v.times = in.byte() % 6;
        break;
    case OtherFloat:
        v.number = otherFloats[in.byte() % std::size(otherFloats)];
        break;
    case Bytes:
        v.text = in.bytes(in.byte() % 40);
        break;
    case Word:
        v.text = words[in.byte() % std::size(words)];
        break;
    case LongText:
        v.integer = lua_Integer(longLengths[in.byte() % std::size(longLengths)]);
        v.text = std::string(1, char(in.byte() | 0x20));
        break;
    case CommonValue:
        v.integer = in.byte();
        break;
    case Repeat:
        v.times = repeats[in.byte() % std::size(repeats)];
        break;
    case FileName:
        v.text = fileNames[in.byte() % std::size(fileNames)];
        break;
    case Level: {
        // One byte: the level, and its form (an integer, a float, or a numeral in one of
        // numeral()'s forms), so that most changes of that byte keep a small level.
        const int chosenLevel = in.byte();
        v.integer = chosenLevel % 5;
        v.times = chosenLevel / 5 % 8;
        break;
    }
    default:
        break;
    }
    return v;
}

// The program's calls, and how many values lie below each call on the stack of the function
// that makes it: the room a C function has left depends on where its arguments begin.
std::vector<Call> readProgram(Input& in, int& below)
{
    std::vector<Call> calls(size_t(1 + in.byte() % MaxCalls));
    below = in.byte();
    for (Call& call : calls) {
        const size_t chosen = in.byte() % (FunctionCount + std::size(oftenerFunctions));
        call.function = chosen < FunctionCount ? functions[chosen] : oftenerFunctions[chosen - FunctionCount];
        call.arguments.resize(size_t(in.byte() % (MaxArguments + 1)));
        for (Value& v : call.arguments)
            v = readValue(in);
    }
    return calls;
}

// The text of a numeral in one of the forms the library reads as a number.
std::string numeral(lua_Integer value, int form)
{
    const bool negative = value < 0;
    const auto magnitude = negative ? lua_Unsigned(0) - lua_Unsigned(value) : lua_Unsigned(value);
    const std::string sign = negative ? "-" : "";
    char hex[32];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(magnitude));
    switch (form) {
    case 0:
        return std::to_string(value);
    case 1:
        return std::to_string(value) + ".0";
    case 2:
        return " " + sign + "0x" + hex + " ";
    case 3:
        return std::to_string(value) + "e0";
    case 4:
        return sign + "0X" + hex;
    default:
        return "\t" + std::to_string(value) + "\n";
    }
}

// The call as the program makes it, for the report of a difference.
std::string describeCall(const Call& call)
{
    static const char* const kindNames[] = {"nil", "true", "false", "integer", "integer", "float", "float", "numeral",
                                            "bytes", "word", "long text", "common value", "userdata", "io.stdin",
                                            "callback", "thread", "repeated", "file name", "level"};
    std::string out = std::string(call.function) + "(";
    for (size_t i = 0; i < call.arguments.size(); ++i) {
        const Value& v = call.arguments[i];
        out += (i ? ", " : "") + std::string(kindNames[v.kind]);
        if (v.kind == SpecialInteger || v.kind == Level)
            out += " " + std::to_string(v.integer) + " in form " + std::to_string(v.times);
        else if (v.kind == SmallInteger || v.kind == IntegralFloat || v.kind == CommonValue)
            out += " " + std::to_string(v.integer);
        else if (v.kind == Numeral)
            out += " '" + numeral(v.integer, v.times) + "'";
        else if (v.kind == OtherFloat)
            out += " " + std::to_string(v.number);
        else if (v.kind == Bytes || v.kind == Word || v.kind == FileName)
            out += " '" + v.text + "'";
        else if (v.kind == LongText)
            out += " " + std::to_string(v.integer) + " x '" + v.text + "'";
        else if (v.kind == Repeat)
            out += " " + std::to_string(v.times) + " times";
    }
    return out + ")";
}

// One interpreter's run of a program: the outcome of each call, in the order the calls began.
struct Run {
    bool oracle = false;
    const std::vector<Call>* calls = nullptr;
    // Ours, for the oracle: what our calls gave, by the same order.
    const std::vector<std::string>* ours = nullptr;
    std::vector<std::string> outcomes;
    std::vector<int> callOf;
    // For each call, the last call (by when it began) made inside it, by a callback.
    std::vector<size_t> lastInside;
    bool stopped = false;
    // The values below each call (readProgram).
    int below = 0;
};

int run(lua_State* L);

// Pushes a global (read raw: the program may give the globals a metatable of its own).
void pushGlobal(lua_State* L, const char* name)
{
    lua_pushglobaltable(L);
    lua_pushstring(L, name);
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

void pushFunction(lua_State* L, std::string_view path)
{
    const size_t colon = path.find(':');
    if (colon != std::string_view::npos) {
        luaL_getmetatable(L, LUA_FILEHANDLE);
        lua_pushliteral(L, "__index");
        lua_rawget(L, -2);
        lua_pushlstring(L, path.data() + colon + 1, path.size() - colon - 1);
        lua_rawget(L, -2);
        lua_replace(L, -3);
        lua_pop(L, 1);
        return;
    }
    const size_t dot = path.find('.');
    if (dot == std::string_view::npos) {
        pushGlobal(L, std::string(path).c_str());
        return;
    }
    pushGlobal(L, std::string(path.substr(0, dot)).c_str());
    if (!lua_istable(L, -1))
        return;
    lua_pushlstring(L, path.data() + dot + 1, path.size() - dot - 1);
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

// Calls the global function (raw) with one integer; its one result stays.
void callCommon(lua_State* L, const char* name, lua_Integer argument)
{
    pushGlobal(L, name);
    lua_pushinteger(L, argument);
    lua_call(L, 1, 1);
}

// The integer in one of the forms the library reads as that integer, chosen by one byte: the
// integer, a float, or a numeral string.
void pushInForm(lua_State* L, lua_Integer value, int form)
{
    if (form == 0) {
        lua_pushinteger(L, value);
    } else if (form == 1) {
        lua_pushnumber(L, lua_Number(value));
    } else {
        const std::string text = numeral(value, form - 2);
        lua_pushlstring(L, text.data(), text.size());
    }
}

void pushValue(lua_State* L, const Value& v, int call, bool opensFiles)
{
    switch (v.kind) {
    case Nil:
        lua_pushnil(L);
        break;
    case True:
    case False:
        lua_pushboolean(L, v.kind == True);
        break;
    case SmallInteger:
        lua_pushinteger(L, v.integer);
        break;
    case SpecialInteger:
    case Level:
        pushInForm(L, v.integer, v.times);
        break;
    case IntegralFloat:
        lua_pushnumber(L, lua_Number(v.integer));
        break;
    case OtherFloat:
        lua_pushnumber(L, v.number);
        break;
    case Numeral: {
        const std::string text = numeral(v.integer, v.times);
        lua_pushlstring(L, text.data(), text.size());
        break;
    }
    case Bytes:
    case Word: {
        std::string text = v.text;
        if (opensFiles)
            std::replace(text.begin(), text.end(), '/', '_');
        lua_pushlstring(L, text.data(), text.size());
        break;
    }
    case FileName:
        lua_pushlstring(L, v.text.data(), v.text.size());
        break;
    case LongText: {
        const std::string text(size_t(v.integer), v.text[0]);
        lua_pushlstring(L, text.data(), text.size());
        break;
    }
    case CommonValue: {
        pushGlobal(L, "fuzzvalues");
        const auto count = lua_Integer(lua_rawlen(L, -1));
        lua_rawgeti(L, -1, 1 + v.integer % count);
        lua_call(L, 0, 1);
        lua_remove(L, -2);
        break;
    }
    case UserdataWithMetatable:
        lua_newuserdatauv(L, 16, 1);
        pushGlobal(L, "fuzzuserdata");
        lua_setmetatable(L, -2);
        break;
    case StandardInput:
        pushFunction(L, "io.stdin");
        break;
    case Callback:
        callCommon(L, "fuzzcallback", call + 1);
        break;
    case Thread:
        callCommon(L, "fuzzthread", call + 1);
        break;
    case Repeat:
        // Pushed by the caller.
    case KindCount:
        break;
    }
}

// One value, as patterntest describes it; a table also with its length (raw) and its first
// elements (raw, a table among them by its kind), a file as a file.
// The long string hashed last, in one description, with every address in it as "0x?".
struct LastHashed {
    const char* bytes = nullptr;
    std::string text;
    uint64_t hash = 0;
};

// The text with every address ("0x" and hex digits, as describe() finds them) as "0x?": a
// long string that shows one (string.format's %p, a function's name by %s) is the same in both
// interpreters but for it, its length among the rest.
std::string withoutAddresses(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == 'x' && i > 0 && text[i - 1] == '0' && i + 1 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1]))) {
            while (i + 1 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])))
                ++i;
            out += '?';
        }
    }
    return out;
}

std::string describeOne(lua_State* L, int index, bool inTable, LastHashed& last)
{
    index = lua_absindex(L, index);
    if (const auto* file = static_cast<luaL_Stream*>(luaL_testudata(L, index, LUA_FILEHANDLE)))
        return file->closef ? "file" : "closed file";
    if (lua_type(L, index) == LUA_TTABLE && !inTable) {
        const auto length = lua_Integer(lua_rawlen(L, index));
        std::string out = "table#" + std::to_string(length) + "(";
        for (lua_Integer k = 1; k <= std::min<lua_Integer>(length, 8); ++k) {
            lua_rawgeti(L, index, k);
            out += (k > 1 ? ", " : "") + describeOne(L, -1, true, last);
            lua_pop(L, 1);
        }
        return out + ")";
    }
    // A long string by its size, a hash of its bytes, its start and its end (its addresses as
    // "0x?", as describe() shows them): a description of megabytes would take the comparison
    // longer than the calls.
    constexpr size_t Shown = 200;
    size_t length = 0;
    const char* bytes = lua_type(L, index) == LUA_TSTRING ? lua_tolstring(L, index, &length) : nullptr;
    if (bytes && length > Shown) {
        // The same string given back many times (repeated arguments) is hashed once; the values
        // described stay on the stack meanwhile.
        if (bytes != last.bytes) {
            last.text = withoutAddresses(std::string_view(bytes, length));
            last.hash = 1469598103934665603ull;
            for (const char c : last.text)
                last.hash = (last.hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
            last.bytes = bytes;
        }
        const std::string& text = last.text;
        const size_t shown = std::min(Shown, text.size());
        // Its start and its end, where a message says why.
        lua_pushlstring(L, text.data(), shown);
        lua_pushlstring(L, text.data() + text.size() - shown, shown);
        std::string out = "string of " + std::to_string(text.size()) + " bytes, hash " + std::to_string(last.hash) +
            ", " + patterntest::describeValues(L, lua_gettop(L) - 1);
        lua_pop(L, 2);
        return out;
    }
    lua_pushvalue(L, index);
    std::string out = patterntest::describeValues(L, lua_gettop(L));
    lua_pop(L, 1);
    return out;
}

// The values from `from` to the top; only their kinds for a function whose results depend on
// the machine.
std::string describe(lua_State* L, int from, bool kindsOnly)
{
    // Of many values (a million bytes of string.byte), their count and the first and last 32.
    constexpr int Ends = 32;
    const int count = lua_gettop(L) - from + 1;
    std::string out = count > 2 * Ends ? std::to_string(count) + " values: " : "";
    LastHashed last;
    for (int i = from; i <= lua_gettop(L); ++i) {
        if (count > 2 * Ends && i == from + Ends) {
            out += ", ...";
            i = lua_gettop(L) - Ends;
            continue;
        }
        out += (i > from ? ", " : "") + (kindsOnly ? std::string(luaL_typename(L, i)) : describeOne(L, i, false, last));
    }
    // Addresses differ from one interpreter to the other; so does the name an error gives a
    // function the library has under two names (the first one found in its table, whose order
    // differs with each interpreter's seed of hashes).
    static const std::regex address("0x[0-9a-fA-F]+");
    static const std::regex alias("'math\\.atan2'");
    return std::regex_replace(std::regex_replace(out, address, "0x?"), alias, "'math.atan'");
}

// What the oracle does in place of the library's call, for a departure the help lists.
enum class Instead { Run, Answered, Stop };

struct Departure {
    // The help's words.
    const char* help;
    // In the oracle, before the library's function runs (the arguments from `first` on the
    // stack): may change the arguments as the help says ours reads them, answer for the library
    // (the outcome in `answer`, the results on the stack), or stop the run (the library's
    // function would harm the process or change what follows beyond comparing).
    Instead (*before)(lua_State* L, std::string_view function, int first, std::string& answer);
    // Whether our outcome is that departure where the library's differs (the library's empty:
    // the oracle did not run the call). The comparison ends at such a call.
    bool (*accepts)(std::string_view function, const std::string& ours, const std::string& library);
    // Whether our outcome alone is the departure: then the library's function is not run.
    bool oursOnly;
    // Code run in the oracle before the program, which makes the library depart so.
    const char* oracleCode = nullptr;
};

bool contains(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

bool isError(const std::string& outcome)
{
    return outcome.rfind("error: ", 0) == 0;
}

// Whether the value at the index is a function of C (of the program's or of the libraries').
bool isCFunction(lua_State* L, int index)
{
    return lua_iscfunction(L, index);
}

// Whether the level argument of debug.getlocal or debug.setlocal (after the thread, when one is
// given) names a frame of a C function, the level read as the library reads it; and whether the
// library's function will get past its checks of the other arguments to that frame.
bool localsOfACFrame(lua_State* L, int first, bool sets)
{
    lua_State* thread = L;
    int arg = first;
    if (lua_type(L, first) == LUA_TTHREAD) {
        thread = lua_tothread(L, first);
        ++arg;
    }
    // The level and the index as the library reads them: numeral strings and floats with an
    // integral value are levels too, cut to an int as the library cuts them.
    int isLevel = 0;
    const lua_Integer level = static_cast<int>(lua_tointegerx(L, arg, &isLevel));
    int isIndex = 0;
    lua_tointegerx(L, arg + 1, &isIndex);
    const bool valueGiven = !sets || lua_gettop(L) >= arg + 2;
    if (!isLevel || !isIndex || !valueGiven || level < 0)
        return false;
    // In this thread the library's level 0 is its own function, which is not called yet: its
    // level n is our level n - 1.
    const lua_Integer here = thread == L ? level - 1 : level;
    if (here < 0)
        return true;
    lua_Debug frame;
    return lua_getstack(thread, static_cast<int>(here), &frame) && lua_getinfo(thread, "S", &frame) &&
        std::strcmp(frame.what, "C") == 0;
}

bool startsWithSignature(const fs::path& file)
{
    // A regular file only: reading the folder's named pipe would wait for a writer that never
    // comes (and no other file there holds a chunk).
    std::error_code error;
    if (!fs::is_regular_file(file, error))
        return false;
    std::ifstream in(file, std::ios::binary);
    return in.get() == LUA_SIGNATURE[0];
}

// The mode argument at `arg` less the binary chunks, as ours reads it ("bt" when none); the
// arguments begin at `first`.
void textMode(lua_State* L, int first, int arg)
{
    // Without arguments the library refuses the call (or reads standard input, which is empty).
    if (lua_gettop(L) < first || (lua_gettop(L) >= arg && !lua_isnil(L, arg) && !lua_isstring(L, arg)))
        return;
    std::string mode = lua_isstring(L, arg) ? lua_tostring(L, arg) : "bt";
    mode.erase(std::remove(mode.begin(), mode.end(), 'b'), mode.end());
    if (lua_gettop(L) < arg)
        lua_settop(L, arg);
    lua_pushstring(L, mode.c_str());
    lua_replace(L, arg);
}

// Functions that a departure is about: it applies to their calls only.
bool oneOf(std::string_view function, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), function) != names.end();
}

// The file a call of dofile or require loads, as the oracle's package.path finds it ('./?.lua').
std::optional<fs::path> fileLoaded(lua_State* L, std::string_view function, int first)
{
    if (lua_type(L, first) != LUA_TSTRING)
        return std::nullopt;
    std::string name = lua_tostring(L, first);
    if (function == "dofile")
        return fs::path(name);
    std::replace(name.begin(), name.end(), '.', '/');
    return fs::path("./" + name + ".lua");
}

// The value's text as the library reads a file name (a string, or a number's text), the value
// left as it is; nothing for another value.
std::optional<std::string> nameOf(lua_State* L, int index)
{
    if (!lua_isstring(L, index))
        return std::nullopt;
    lua_pushvalue(L, index);
    std::string name = lua_tostring(L, -1);
    lua_pop(L, 1);
    return name;
}

enum class AtName { Nothing, RegularFile, NamedPipe, Other };

AtName atName(const std::string& name)
{
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0)
        return AtName::Nothing;
    return S_ISREG(st.st_mode) ? AtName::RegularFile : S_ISFIFO(st.st_mode) ? AtName::NamedPipe : AtName::Other;
}

std::string replacedAll(std::string text, const std::string& what, const std::string& with)
{
    for (size_t at = 0; !what.empty() && (at = text.find(what, at)) != std::string::npos; at += with.size())
        text.replace(at, what.size(), with);
    return text;
}

// Whether the library's search (package.searchpath, require) would open what is not a regular
// file, as the manual tells the search: each template of the path (separated by ';') with every
// '?' replaced by the name, every sep in it replaced by rep, tried in order until one opens.
bool searchOpensOther(std::string name, const std::string& path, const std::string& sep, const std::string& rep)
{
    name = replacedAll(name, sep, rep);
    for (size_t from = 0;;) {
        const size_t end = std::min(path.find(';', from), path.size());
        const AtName at = atName(replacedAll(path.substr(from, end - from), "?", name));
        if (at != AtName::Nothing)
            return at != AtName::RegularFile;
        if (end == path.size())
            return false;
        from = end + 1;
    }
}

// In the oracle: whether the library's call (arguments from `first`) would open what is not a
// regular file where ours does not: a named pipe by name (the library's would wait for a writer
// for ever), or a search's file that is not a regular one (the library's stops there: at a
// named pipe for ever, at a folder as if it were the file).
bool opensWhatOursRefuses(lua_State* L, std::string_view function, int first)
{
    if (oneOf(function, {"io.open", "io.lines", "io.input", "io.output", "loadfile", "dofile"})) {
        const auto name = nameOf(L, first);
        if (!name || atName(*name) != AtName::NamedPipe)
            return false;
        // loadfile reads its mode before it opens the file; io.open also refuses a mode it does
        // not know then: r, w or a, then an optional + and any number of b.
        if (function == "loadfile")
            return lua_isnoneornil(L, first + 1) || lua_isstring(L, first + 1);
        if (function != "io.open" || lua_isnoneornil(L, first + 1))
            return true;
        const auto mode = nameOf(L, first + 1);
        if (!mode || mode->empty() || !std::strchr("rwa", mode->front()))
            return false;
        const size_t rest = mode->size() > 1 && (*mode)[1] == '+' ? 2 : 1;
        return mode->find_first_not_of('b', rest) == std::string::npos;
    }
    std::optional<std::string> name = nameOf(L, first);
    std::optional<std::string> path;
    std::string sep = ".";
    std::string rep = "/";
    if (function == "package.searchpath") {
        path = nameOf(L, first + 1);
        for (const auto& [arg, text] : {std::pair{first + 2, &sep}, std::pair{first + 3, &rep}}) {
            if (lua_isnoneornil(L, arg))
                continue;
            const auto given = nameOf(L, arg);
            if (!given)
                return false;
            *text = *given;
        }
    } else if (function == "require") {
        const int top = lua_gettop(L);
        pushGlobal(L, "package");
        if (lua_istable(L, top + 1)) {
            lua_pushliteral(L, "path");
            lua_rawget(L, top + 1);
            path = nameOf(L, -1);
            // A module loaded before is not searched for.
            lua_pushliteral(L, "loaded");
            if (name && lua_rawget(L, top + 1) == LUA_TTABLE) {
                lua_pushstring(L, name->c_str());
                if (lua_rawget(L, -2) != LUA_TNIL)
                    path.reset();
            }
        }
        lua_settop(L, top);
    }
    return name && path && searchOpensOther(*name, *path, sep, rep);
}

// string.format as ours reads its arguments: each argument of %s turned into text first, in
// order, where the library would run code of the program to do so (its __tostring) or refuse
// the value; so are the nil and boolean arguments of %q that have a __tostring. Up to the
// first conversion the library refuses, or the first missing argument.
void textsFirst(lua_State* L, int first)
{
    if (lua_type(L, first) != LUA_TSTRING && lua_type(L, first) != LUA_TNUMBER)
        return;
    const std::string format = lua_tostring(L, first);
    const auto hasToString = [L](int arg) {
        if (luaL_getmetafield(L, arg, "__tostring") == LUA_TNIL)
            return false;
        lua_pop(L, 1);
        return true;
    };
    int arg = first;
    for (size_t at = 0; at < format.size(); ++at) {
        if (format[at] != '%')
            continue;
        if (++at < format.size() && format[at] == '%')
            continue;
        while (at < format.size() && std::strchr("-+ #0123456789.", format[at]))
            ++at;
        if (at == format.size() || !std::strchr("aAcdiouxXeEfFgGqsp", format[at]) || ++arg > lua_gettop(L))
            return;
        const int type = lua_type(L, arg);
        const bool text = type == LUA_TSTRING || type == LUA_TNUMBER;
        if ((format[at] == 's' && (!text || hasToString(arg))) ||
            (format[at] == 'q' && (type == LUA_TNIL || type == LUA_TBOOLEAN) && hasToString(arg))) {
            // Turned in a protected call: what a __tostring raises is what the call raises, as
            // ours raises it, so the function at first - 1 becomes one that raises that value.
            lua_pushcfunction(L, [](lua_State* T) {
                luaL_tolstring(T, 1, nullptr);
                return 1;
            });
            lua_pushvalue(L, arg);
            if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
                lua_replace(L, first);
                lua_settop(L, first);
                lua_pushcfunction(L, [](lua_State* T) { return lua_error(T); });
                lua_replace(L, first - 1);
                return;
            }
            lua_replace(L, arg);
        }
    }
}

// Calls the function (upvalue 1) with the values given, as our table.sort calls a comparison
// (two values, one result; '<' without a function) and our xpcall its message handler
// (one value, one result): one more level, of C, between the library's function and the
// program's.
template <int Values>
int callThrough(lua_State* L)
{
    lua_settop(L, Values);
    if (Values == 2 && lua_isnil(L, lua_upvalueindex(1))) {
        lua_pushboolean(L, lua_compare(L, 1, 2, LUA_OPLT));
        return 1;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, Values, 1);
    return 1;
}

Instead runsAsEver(lua_State*, std::string_view, int, std::string&)
{
    return Instead::Run;
}

bool acceptsNone(std::string_view, const std::string&, const std::string&)
{
    return false;
}

// Each departure applies to calls of the functions it names, and accepts the answer it
// describes only: where ours answers as the library would have, the oracle sees the
// difference. Where the departure's answer can be made from the call (the level of a C
// function, a format's texts, one more level), the oracle makes it and the outcomes are
// compared as any others.
const Departure departures[] = {
    {"Time: a call stops with 'lua script timeout.' once the time is up", &runsAsEver,
     [](std::string_view, const std::string& ours, const std::string&) {
         return isError(ours) && contains(ours, app::ScriptTimeLimit::TimeoutMessage);
     },
     true},
    {"Single calls: a call whose work its arguments decide is refused before it starts (os.date, "
     "string.format, string.pack, string.unpack, string.packsize, package.searchpath, require, reads)",
     &runsAsEver,
     [](std::string_view function, const std::string& ours, const std::string&) {
         return isError(ours) &&
             ((oneOf(function, {"os.date", "string.format", "string.pack", "string.unpack", "string.packsize",
                                "package.searchpath", "io.read", "file:read"}) &&
               contains(ours, " in overlay scripts)")) ||
              (function == "require" && contains(ours, "'package.path' of require: path too long")));
     },
     true},
    {"Memory: past 256 MiB allocation fails with 'not enough memory'", &runsAsEver,
     [](std::string_view, const std::string& ours, const std::string&) {
         return isError(ours) && contains(ours, "not enough memory");
     },
     true},
    {"Strings: no string longer than the limit, refused with 'resulting string too large'", &runsAsEver,
     [](std::string_view function, const std::string& ours, const std::string&) {
         return isError(ours) && (function.substr(0, 7) == "string." || function == "table.concat") &&
             contains(ours, "resulting string too large");
     },
     true},
    {"Strings: string.format turns each argument of %s into text first (calling its __tostring once)",
     [](lua_State* L, std::string_view function, int first, std::string&) {
         if (function == "string.format")
             textsFirst(L, first);
         return Instead::Run;
     },
     &acceptsNone, false},
    {"Script text only: load, loadfile, dofile and require accept source text only",
     [](lua_State* L, std::string_view function, int first, std::string&) {
         if (function == "load")
             textMode(L, first, first + 2);
         else if (function == "loadfile")
             textMode(L, first, first + 1);
         else if (function == "dofile" || function == "require") {
             // The library would run the precompiled chunk.
             const auto file = fileLoaded(L, function, first);
             if (file && startsWithSignature(*file))
                 return Instead::Stop;
         }
         return Instead::Run;
     },
     [](std::string_view function, const std::string& ours, const std::string&) {
         return isError(ours) && oneOf(function, {"load", "loadfile", "dofile", "require"}) &&
             (contains(ours, "binary chunk") || contains(ours, "chunk too large"));
     },
     false},
    {"No native code: package.loadlib raises an error, and require finds Lua modules only",
     [](lua_State*, std::string_view function, int, std::string&) {
         return function == "package.loadlib" ? Instead::Stop : Instead::Run;
     },
     [](std::string_view function, const std::string& ours, const std::string&) {
         return function == "package.loadlib" && isError(ours) && contains(ours, "cannot load native code");
     },
     false,
     // require's searchers of native libraries.
     "package.searchers[4] = nil package.searchers[3] = nil"},
    {"Files: regular files only; at most 64 open files",
     [](lua_State* L, std::string_view function, int first, std::string&) {
         return opensWhatOursRefuses(L, function, first) ? Instead::Stop : Instead::Run;
     },
     [](std::string_view function, const std::string& ours, const std::string& library) {
         const bool ok = ours.rfind("ok: ", 0) == 0;
         return (oneOf(function, {"io.open", "io.lines", "io.input", "io.output", "loadfile", "dofile", "require",
                                  "io.tmpfile"}) &&
                 (contains(ours, "not a regular file") || contains(ours, "it is a folder, not a file") ||
                  contains(ours, "Too many open files"))) ||
                // A search that went on past what is not a regular file, where the library's stopped.
                (library.empty() && ((function == "package.searchpath" && ok) ||
                                     (function == "require" && (ok || contains(ours, "not found")))));
     },
     false},
    {"Finalizers: no __gc; the metatables of files and finalized objects answer a text and cannot be changed",
     [](lua_State* L, std::string_view function, int first, std::string&) {
         if (function != "setmetatable" && function != "debug.setmetatable")
             return Instead::Run;
         // Read raw, as ours reads them: a metamethod of the program's values may raise.
         const auto finalizing = [L](int table) {
             lua_pushliteral(L, "__gc");
             const bool found = lua_rawget(L, table) != LUA_TNIL;
             lua_pop(L, 1);
             return found;
         };
         bool finalized = false;
         if (lua_getmetatable(L, first)) {
             finalized = finalizing(lua_gettop(L));
             lua_pop(L, 1);
         }
         if (lua_type(L, first + 1) == LUA_TTABLE)
             finalized = finalized || finalizing(first + 1);
         return finalized ? Instead::Stop : Instead::Run;
     },
     [](std::string_view function, const std::string& ours, const std::string&) {
         return oneOf(function, {"setmetatable", "debug.setmetatable", "getmetatable", "debug.getmetatable"}) &&
             (contains(ours, "finalizer (__gc)") || contains(ours, app::ScriptFinalizers::RefusedChange) ||
              contains(ours, app::ScriptFinalizers::ProtectedMetatable));
     },
     false},
    {"The program's own state: debug.getregistry shows the registry, whose entries of the program cannot be "
     "replaced or removed",
     &runsAsEver,
     [](std::string_view function, const std::string& ours, const std::string&) {
         // A stand-in that shows the registry through its metatable: nothing in it.
         return function == "debug.getregistry" && ours == "ok: table#0()";
     },
     false},
    {"The program's own state: at a level of a function of the program or the libraries, debug.getlocal and "
     "debug.setlocal see no locals (they return nil)",
     [](lua_State* L, std::string_view function, int first, std::string& answer) {
         if ((function != "debug.getlocal" && function != "debug.setlocal") ||
             !localsOfACFrame(L, first, function == "debug.setlocal"))
             return Instead::Run;
         lua_settop(L, first - 1);
         lua_pushnil(L);
         answer = "ok: nil";
         return Instead::Answered;
     },
     &acceptsNone, false},
    {"The program's own state: the upvalues of the program's and the libraries' functions are out of reach of "
     "debug.getupvalue and debug.setupvalue (and debug.upvalueid and debug.upvaluejoin count one more for them)",
     [](lua_State* L, std::string_view function, int first, std::string&) {
         return (function == "debug.getupvalue" || function == "debug.setupvalue") && isCFunction(L, first)
             ? Instead::Stop
             : Instead::Run;
     },
     [](std::string_view function, const std::string& ours, const std::string&) {
         return (function == "debug.getupvalue" || function == "debug.setupvalue" || function == "debug.upvalueid" ||
                 function == "debug.upvaluejoin") &&
             (ours == "ok: " || ours.rfind("error: string \"bad argument", 0) == 0 || contains(ours, "userdata"));
     },
     false},
    {"Library functions: a comparison of table.sort and the message handler of xpcall are called through a "
     "function of the program, one more level for debug.traceback, debug.getinfo and debug.getlocal",
     [](lua_State* L, std::string_view function, int first, std::string&) {
         // As ours calls them: a comparison (or '<') of a list given, and a handler written in Lua.
         const int given = lua_type(L, first + 1);
         if (function == "table.sort" && lua_gettop(L) >= first &&
             (given == LUA_TNONE || given == LUA_TNIL || given == LUA_TFUNCTION)) {
             lua_settop(L, first + 1);
             lua_pushvalue(L, first + 1);
             lua_pushcclosure(L, &callThrough<2>, 1);
             lua_replace(L, first + 1);
         } else if (function == "xpcall" && given == LUA_TFUNCTION && !lua_iscfunction(L, first + 1)) {
             lua_pushvalue(L, first + 1);
             lua_pushcclosure(L, &callThrough<1>, 1);
             lua_replace(L, first + 1);
         }
         return Instead::Run;
     },
     &acceptsNone, false},
    // That level counts towards the end of the C stack as well: callbacks nested through xpcall
    // as deep as it goes meet its end a level sooner in ours than in the library (the oracle
    // adds the level only where the program itself calls xpcall). Only a difference where ours
    // met that end is accepted.
    {"Library functions: the message handler of xpcall is called through a function of the program, one more "
     "level: calls nested through it meet the end of the C stack one level sooner",
     &runsAsEver,
     [](std::string_view, const std::string& ours, const std::string& library) {
         const auto atTheEnd = [](const std::string& outcome) {
             return contains(outcome, "C stack overflow") || contains(outcome, "error in error handling");
         };
         return atTheEnd(ours) && ours != library;
     },
     false},
    {"Patterns: the pattern functions go on where Lua's own matcher gives up with 'pattern too complex'",
     &runsAsEver,
     [](std::string_view function, const std::string& ours, const std::string& library) {
         return oneOf(function, {"string.find", "string.match", "string.gmatch", "string.gsub"}) &&
             contains(library, "pattern too complex") && !contains(ours, "pattern too complex");
     },
     false},
};

// The error that ends the oracle's run where a departure leaves nothing to compare: the calls it
// passes through end with it, and are not compared (the one where it began is).
constexpr const char* StopMark = "the oracle's run stops here";

// Results that differ from run to run (a clock, a date, the memory in use) handed on as one
// value of their kind: from a callback they become part of another call's results.
void sameOfEachKind(lua_State* L, int from)
{
    for (int i = from; i <= lua_gettop(L); ++i) {
        if (lua_isinteger(L, i))
            lua_pushinteger(L, 0);
        else if (lua_type(L, i) == LUA_TNUMBER)
            lua_pushnumber(L, 0.0);
        else if (lua_type(L, i) == LUA_TSTRING)
            lua_pushliteral(L, "");
        else
            continue;
        lua_replace(L, i);
    }
}

// Makes the program's call k: its outcome is noted; its results, or its error, go to the caller.
int run(lua_State* L)
{
    auto& self = *static_cast<Run*>(lua_touserdata(L, lua_upvalueindex(1)));
    const lua_Integer k = lua_tointeger(L, 1);
    if (self.stopped || self.outcomes.size() >= MaxRuns || k < 0 || k >= lua_Integer(self.calls->size()))
        return 0;
    const Call& call = (*self.calls)[size_t(k)];
    const size_t index = self.outcomes.size();
    self.outcomes.emplace_back();
    self.callOf.push_back(int(k));
    self.lastInside.push_back(index);
    // Ours stopped here, or refused by a bound: the library's function is not run.
    if (self.oracle && index < self.ours->size())
        for (const Departure& d : departures)
            if (d.oursOnly && d.accepts(call.function, (*self.ours)[index], "")) {
                self.stopped = true;
                self.outcomes[index] = "not run";
                return luaL_error(L, "%s", StopMark);
            }
    lua_settop(L, 0);
    luaL_checkstack(L, self.below + 3, "too many values below the call");
    lua_settop(L, self.below);
    const int function = self.below + 1;
    const bool opensFiles = among(call.function, opening);
    pushFunction(L, call.function);
    for (const Value& v : call.arguments) {
        if (v.kind == Repeat) {
            luaL_checkstack(L, v.times, "too many repeated arguments");
            for (int i = 0; i < v.times; ++i)
                lua_pushvalue(L, -1);
        } else {
            luaL_checkstack(L, 2, "too many arguments");
            pushValue(L, v, int(k), opensFiles);
        }
    }
    if (self.oracle) {
        for (const Departure& d : departures) {
            std::string answer;
            const Instead instead = d.before(L, call.function, function + 1, answer);
            if (instead == Instead::Answered) {
                self.outcomes[index] = answer;
                lua_remove(L, function);
                return lua_gettop(L) - self.below;
            }
            if (instead == Instead::Stop) {
                self.stopped = true;
                self.outcomes[index] = "not run";
                return luaL_error(L, "%s", StopMark);
            }
        }
    }
    const int status = lua_pcall(L, lua_gettop(L) - function, LUA_MULTRET, 0);
    // An error's message is the same whatever the machine.
    const bool onlyKinds = status == LUA_OK && among(call.function, kindsOnly);
    std::string outcome = (status == LUA_OK ? "ok: " : "error: ") + describe(L, function, onlyKinds);
    if (onlyKinds)
        sameOfEachKind(L, function);
    lua_gc(L, LUA_GCCOLLECT);
    self.outcomes[index] = std::move(outcome);
    self.lastInside[index] = self.outcomes.size() - 1;
    if (status != LUA_OK)
        return lua_error(L);
    return lua_gettop(L) - self.below;
}

std::atomic<int64_t> microseconds{0};

std::chrono::steady_clock::time_point readClock()
{
    return std::chrono::steady_clock::time_point(std::chrono::microseconds(microseconds += 10));
}

fs::path folder;

void prepare(lua_State* L, Run& self)
{
    if (luaL_dostring(L, Common) != LUA_OK)
        fuzzsupport::fail(std::string("the common values: ") + lua_tostring(L, -1));
    if (self.oracle)
        for (const Departure& d : departures)
            if (d.oracleCode && luaL_dostring(L, d.oracleCode) != LUA_OK)
                fuzzsupport::fail(std::string("a departure of the oracle: ") + lua_tostring(L, -1));
    lua_settop(L, 0);
    lua_pushlightuserdata(L, &self);
    lua_pushcclosure(L, &run, 1);
    lua_setglobal(L, "fuzzrun");
}

// Runs every call of the program at the top level, in order (the callbacks make the later ones
// from inside their calls as well).
void runProgram(lua_State* L, Run& self)
{
    std::setlocale(LC_ALL, "C");
    for (size_t k = 0; k < self.calls->size() && !self.stopped; ++k) {
        pushGlobal(L, "fuzzrun");
        lua_pushinteger(L, lua_Integer(k));
        lua_pcall(L, 1, 0, 0);
        lua_settop(L, 0);
    }
}

// The interpreter is the installed library, built without the sanitizer: a write past the end
// of one of its blocks (a function of ours that pushes more values than the stack has room for)
// lands unseen in whatever lies beyond, and may do harm much later or never. So every block of
// the host's interpreter from a size on (its stacks among them) is made longer by a guard of
// known bytes, checked whenever the block is resized or freed: at the latest when the
// interpreter closes, after each input. The allocator behind it (the host's, with its limit)
// makes and counts every block, the guard with it.
class GuardedBlocks {
public:
    GuardedBlocks() = default;
    GuardedBlocks(const GuardedBlocks&) = delete;
    GuardedBlocks& operator=(const GuardedBlocks&) = delete;

    // From now on, the interpreter's blocks are made here. Its main thread's stack, made before,
    // is guarded too once it has grown and shrunk again. The allocator's own state is passed on
    // untouched: the host gives it another when it lets the script go (to count what the closing
    // frees), so the guard finds itself here, not there.
    void attach(lua_State* L)
    {
        void* hostState = nullptr;
        next = lua_getallocf(L, &hostState);
        attached = this;
        lua_setallocf(L, &allocate, hostState);
        lua_checkstack(L, 4 * LUA_MINSTACK + 1000);
        lua_gc(L, LUA_GCCOLLECT);
    }

private:
    static constexpr size_t From = 512;
    static constexpr size_t Guard = 4096;
    static constexpr unsigned char Pattern = 0xC5;

    static void* allocate(void* ud, void* block, size_t oldSize, size_t newSize)
    {
        GuardedBlocks& self = *attached;
        const auto found = block ? self.sizes.find(block) : self.sizes.end();
        const bool guarded = found != self.sizes.end();
        if (guarded) {
            self.check(block, found->second);
            self.sizes.erase(found);
        }
        // Without a block the old size is the kind of object to make: handed on as it is.
        const size_t heldSize = guarded ? oldSize + Guard : oldSize;
        if (newSize == 0)
            return self.next(ud, block, heldSize, 0);
        // A size no guard fits after (a count read as a huge size) is refused as the host's
        // limit refuses it; the block stays as it was, guard and all.
        if (newSize > std::numeric_limits<size_t>::max() - Guard) {
            if (guarded)
                self.sizes.emplace(block, oldSize);
            return nullptr;
        }
        // A block made before stays as it is until it grows (a shrink must not fail); small ones
        // are left alone.
        if (!guarded && (newSize < From || (block && newSize <= oldSize)))
            return self.next(ud, block, oldSize, newSize);
        auto* made = static_cast<unsigned char*>(self.next(ud, block, heldSize, newSize + Guard));
        if (!made) {
            // The block stays as it was, guard and all.
            if (guarded)
                self.sizes.emplace(block, oldSize);
            return nullptr;
        }
        std::memset(made + newSize, Pattern, Guard);
        self.sizes.emplace(made, newSize);
        return made;
    }

    void check(const void* block, size_t size) const
    {
        const auto* guard = static_cast<const unsigned char*>(block) + size;
        const auto* end = guard + Guard;
        const auto* written = std::find_if(guard, end, [](unsigned char b) { return b != Pattern; });
        if (written == end)
            return;
        const auto* last = end;
        while (last[-1] == Pattern)
            --last;
        fuzzsupport::fail("the host's interpreter wrote past the end of a block of " + std::to_string(size) +
                          " bytes: bytes " + std::to_string(written - guard) + " to " + std::to_string(last - guard) +
                          " after it (of " + std::to_string(Guard) + " watched) changed");
    }

    // The one interpreter of an input, whose script the runner waits to be closed before it goes.
    static inline GuardedBlocks* attached = nullptr;
    lua_Alloc next = nullptr;
    std::unordered_map<const void*, size_t> sizes;
};

// The calls of the program, one a line, for a report.
std::string describeProgram(const std::vector<Call>& calls)
{
    std::string program;
    for (const Call& call : calls)
        program += "\n  " + describeCall(call);
    return program;
}

// The descriptors the process holds.
std::set<int> descriptors()
{
    std::set<int> out;
    DIR* listing = ::opendir("/proc/self/fd");
    if (!listing)
        fuzzsupport::fail("cannot list the descriptors in /proc/self/fd");
    while (const dirent* entry = ::readdir(listing))
        if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != ::dirfd(listing))
            out.insert(std::atoi(entry->d_name));
    ::closedir(listing);
    return out;
}

// The second oracle, of the host's interpreter alone: made once the folder is laid and before
// the program's first call, looked at after its last (the interpreter still open).
class HostFiles {
public:
    explicit HostFiles(lua_State* L)
        : L(L), counted(app::callRecord(L).openFiles), watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (watch < 0)
            fuzzsupport::fail("cannot watch what is opened");
        for (const char* name : folders)
            watched.emplace(::inotify_add_watch(watch, (::folder / name).c_str(), IN_OPEN), ::folder / name);
        before = descriptors();
    }
    ~HostFiles() { ::close(watch); }
    HostFiles(const HostFiles&) = delete;
    HostFiles& operator=(const HostFiles&) = delete;

    // Fails where the host opened in the folder anything but a regular file, or holds more
    // descriptors than the files it counts (each a regular file, close-on-exec), or more files
    // than its bound.
    void check(const std::vector<Call>& calls) const
    {
        alignas(inotify_event) char buffer[8192];
        for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (const char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                at += sizeof(inotify_event) + event->len;
                const auto folder = watched.find(event->wd);
                if (!(event->mask & IN_OPEN) || folder == watched.end())
                    continue;
                const fs::path opened = event->len ? folder->second / event->name : folder->second;
                if ((event->mask & IN_ISDIR) || atName(opened.string()) != AtName::RegularFile)
                    fail("opened " + opened.lexically_relative(::folder).string() + ", which is not a regular file",
                         calls);
            }
        }
        const int held = app::callRecord(L).openFiles;
        if (held > app::ScriptFiles::MaxOpenFiles)
            fail("holds " + std::to_string(held) + " files", calls);
        int added = 0;
        for (const int fd : descriptors()) {
            if (before.count(fd))
                continue;
            ++added;
            struct stat st {};
            if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
                fail("holds descriptor " + std::to_string(fd) + ", which is not a regular file", calls);
            if (!(::fcntl(fd, F_GETFD) & FD_CLOEXEC))
                fail("holds descriptor " + std::to_string(fd) + " without close-on-exec", calls);
        }
        if (added > held - counted)
            fail("holds " + std::to_string(added) + " descriptors more than before the program, and counts " +
                     std::to_string(held - counted) + " more files",
                 calls);
    }

private:
    [[noreturn]] static void fail(const std::string& what, const std::vector<Call>& calls)
    {
        fuzzsupport::fail("the host's interpreter " + what + " after the program:" + describeProgram(calls));
    }

    lua_State* L;
    const int counted;
    const int watch;
    std::unordered_map<int, fs::path> watched;
    std::set<int> before;
};

// The outcomes of the program's calls in the host's interpreter, and which call each was.
Run runOurs(const std::vector<Call>& calls, int below)
{
    Run self;
    self.calls = &calls;
    self.below = below;
    // Made first, so that it outlives the interpreter.
    GuardedBlocks guarded;
    {
        app::LuaScript script("fuzz.lua");
        lua_State* L = script.interpreter();
        if (!L)
            fuzzsupport::fail("the script's interpreter is missing");
        guarded.attach(L);
        const app::ScriptTimeLimit::Entry entry(L);
        prepare(L, self);
        layFolder(folder);
        const HostFiles files(L);
        runProgram(L, self);
        files.check(calls);
    }
    // A script let go is closed on the closing thread, which frees its blocks through the guard:
    // the guard stays until that is done.
    app::ScriptClosing::waitUntilClosed();
    return self;
}

std::vector<std::string> runOracle(const std::vector<Call>& calls, int below, const std::vector<std::string>& ours)
{
    Run self;
    self.oracle = true;
    self.below = below;
    self.calls = &calls;
    self.ours = &ours;
    // The oracle's standard files are the process's: a program that wrote to standard input (an
    // error), read it or moved its position left that on it for the next, where ours starts
    // afresh with a standard input just opened. So they are opened afresh too.
    if (!std::freopen("/dev/null", "r", stdin) || !std::freopen("/dev/null", "w", stdout))
        fuzzsupport::fail("cannot put standard input and output on /dev/null");
    std::unique_ptr<lua_State, decltype(&lua_close)> state(luaL_newstate(), &lua_close);
    lua_State* L = state.get();
    luaL_openlibs(L);
    prepare(L, self);
    layFolder(folder);
    runProgram(L, self);
    return self.outcomes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quiet_logging();
    const fs::path settings = fuzzsupport::use_scratch_home();
    fs::create_directories(settings / "scripts");
    std::ofstream(settings / "scripts" / "fuzz.lua", std::ios::binary) << "";
    folder = fuzzsupport::scratch() / "work";
    fs::create_directories(folder);
    // Standard input reads as end of file in both interpreters; what the calls write goes nowhere.
    if (!std::freopen("/dev/null", "r", stdin) || !std::freopen("/dev/null", "w", stdout))
        fuzzsupport::fail("cannot put standard input and output on /dev/null");
    app::ScriptTimeLimit::test_seams::set_clock(&readClock);
    // Small enough that the oracle, which makes every string ours makes, stays quick.
    app::ScriptStringLimits::test_seams::set_max_string_size(size_t(4) << 20);

    // Every function of the libraries is called or named as not called.
    std::unique_ptr<lua_State, decltype(&lua_close)> state(luaL_newstate(), &lua_close);
    lua_State* L = state.get();
    luaL_openlibs(L);
    const char* libraries[] = {"_G", "coroutine", "debug", "io", "math", "os", "package", "string", "table", "utf8"};
    for (const char* library : libraries) {
        pushGlobal(L, library);
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            if (lua_type(L, -1) == LUA_TFUNCTION) {
                const std::string key = lua_tostring(L, -2);
                const std::string name = std::string(library) == "_G" ? key : std::string(library) + "." + key;
                if (!among(name, functions) && !among(name, notCalled))
                    fuzzsupport::fail("the library function " + name + " is neither called nor named as not called");
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    return 0;
}

// The calls run in the folder; libFuzzer, between inputs, in the folder it was started in.
class InTheFolder {
public:
    InTheFolder() : started(fs::current_path())
    {
        if (::chdir(folder.c_str()) != 0)
            fuzzsupport::fail("cannot work in " + folder.string());
    }
    ~InTheFolder()
    {
        if (::chdir(started.c_str()) != 0)
            std::abort();
    }
    InTheFolder(const InTheFolder&) = delete;
    InTheFolder& operator=(const InTheFolder&) = delete;

private:
    const fs::path started;
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const InTheFolder here;
    Input in(data, size);
    int below = 0;
    const std::vector<Call> calls = readProgram(in, below);
    const Run ours = runOurs(calls, below);
    const std::vector<std::string> library = runOracle(calls, below, ours.outcomes);
    // The calls began in the same order in both, up to the first whose outcome differs: there
    // the difference is one the help lists, and what follows may differ with it, or it fails.
    for (size_t i = 0; i < ours.outcomes.size(); ++i) {
        const std::string& found = ours.outcomes[i];
        const std::string expected = i < library.size() ? library[i] : "not run";
        if (found == expected || contains(expected, StopMark))
            continue;
        // A call differs where it departs, or where a call made inside it departed (what that
        // answered became part of its results).
        for (size_t j = i; j <= ours.lastInside[i] && j < ours.outcomes.size(); ++j) {
            const std::string inner = j < library.size() ? library[j] : "not run";
            if (j > i && ours.outcomes[j] == inner)
                continue;
            const char* function = calls[size_t(ours.callOf[j])].function;
            for (const Departure& d : departures)
                if (d.accepts(function, ours.outcomes[j], inner == "not run" ? "" : inner))
                    return 0;
        }
        const char* function = calls[size_t(ours.callOf[i])].function;
        fuzzsupport::fail("call " + std::to_string(i) + " (" + function + ") differs from the library's:\n  ours:    " +
                          found + "\n  library: " + expected + "\nin the program:" + describeProgram(calls));
    }
    if (library.size() > ours.outcomes.size())
        fuzzsupport::fail("the library made more calls than ours: " + library[ours.outcomes.size()]);
    return 0;
}
