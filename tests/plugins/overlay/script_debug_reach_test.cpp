// The debug library does not reach the program's own state: the registry a script sees keeps the
// entries the program and the libraries made, and the frames of C functions (the library
// functions a script's code is called back from, the parser of load) show no locals to read or
// change. A script that tries, at its top level or in a callback, leaves the program as it was,
// and the library functions it called back from finish with their own values.

#include "overlay_test_support.h"

namespace {

struct Route {
    const char* name;
    // The body of a function run in pcall at the top level and again in onRender; it sets the
    // global `result`.
    const char* code;
    // What `result` is afterwards.
    const char* result;
};

// Sets every value that the debug library shows of the function that called the caller (a
// library function), to a value of another kind, and collects: a freed string or buffer would be
// read or written next. The number of values it was shown. The level, the global LEVEL, is 3 in
// one of the forms the library reads as 3.
#define CHANGE_THE_CALLER                                                                          \
    "  local function change()\n"                                                                  \
    "    local n = 0\n"                                                                            \
    "    while debug.getlocal(LEVEL, n + 1) do n = n + 1 end\n"                                    \
    "    for k = 1, 8 do debug.setlocal(LEVEL, k, k) end\n"                                        \
    "    collectgarbage()\n"                                                                       \
    "    return n\n"                                                                               \
    "  end\n"

// The same, with the running thread named, as a coroutine's caller would be.
#define CHANGE_THE_CALLER_OF_THE_THREAD                                                            \
    "  local function change()\n"                                                                  \
    "    local n, co = 0, coroutine.running()\n"                                                   \
    "    while debug.getlocal(co, LEVEL, n + 1) do n = n + 1 end\n"                            \
    "    for k = 1, 8 do debug.setlocal(co, LEVEL, k, k) end\n"                                \
    "    collectgarbage()\n"                                                                       \
    "    return n\n"                                                                               \
    "  end\n"

const Route routes[] = {
    {"the globals", "result = pcall(function() debug.getregistry()[2] = 0 end)", "false"},
    {"the main thread", "result = pcall(function() debug.getregistry()[1] = 0 end)", "false"},
    {"the loaded modules", "result = pcall(function() debug.getregistry()._LOADED = nil end)", "false"},
    {"the default output", "result = pcall(function() debug.getregistry()._IO_output = 0 end)", "false"},
    {"every entry", "result = 0\n"
                    "  for k in pairs(debug.getregistry()) do\n"
                    "    if pcall(function() debug.getregistry()[k] = nil end) then result = result + 1 end\n"
                    "  end",
     "0"},
    {"the parser's values from a load reader",
     CHANGE_THE_CALLER "  local parts = {'return 6 * ', '7'}\n"
                       "  local i, seen = 0, 0\n"
                       "  local chunk = load(function()\n"
                       "    seen = seen + change()\n"
                       "    i = i + 1\n"
                       "    return parts[i]\n"
                       "  end)\n"
                       "  result = seen .. ' ' .. chunk()",
     "0 42"},
    {"gsub's subject, pattern and buffer",
     CHANGE_THE_CALLER "  local seen = 0\n"
                       "  local s, n = string.gsub(('a'):rep(10), 'a', function()\n"
                       "    seen = seen + change()\n"
                       "    return ('y'):rep(5000)\n"
                       "  end)\n"
                       "  result = seen .. ' ' .. #s .. ' ' .. n",
     "0 50000 10"},
    {"gsub's subject through the running thread",
     CHANGE_THE_CALLER_OF_THE_THREAD "  local seen = 0\n"
                                     "  local s, n = string.gsub(('a'):rep(5000), 'a', function()\n"
                                     "    seen = seen + change()\n"
                                     "    return 'y'\n"
                                     "  end)\n"
                                     "  result = seen .. ' ' .. #s .. ' ' .. n .. ' ' .. #s:gsub('y', '')",
     "0 5000 5000 0"},
    {"concat's separator and buffer",
     CHANGE_THE_CALLER "  local seen = 0\n"
                       "  local list = setmetatable({}, {__len = function() return 10 end, __index = function()\n"
                       "    seen = seen + change()\n"
                       "    return ('z'):rep(5000)\n"
                       "  end})\n"
                       "  result = seen .. ' ' .. #table.concat(list, ('-'):rep(50))",
     "0 50450"},
};

void PrintTo(const Route& route, std::ostream* out)
{
    *out << route.name;
}

// A level as the script writes it; the library reads each of these as 3.
struct Level {
    const char* name;
    const char* code;
};

const Level levels[] = {
    {"integer", "3"},
    {"text", "'3'"},
    {"float", "3.0"},
    {"float text", "'3.0'"},
    {"hexadecimal text with blanks", "' 0x3 '"},
    {"exponent text", "'0.3e1'"},
};

void PrintTo(const Level& level, std::ostream* out)
{
    *out << level.name;
}

class ScriptDebugReach : public overlaytest::ScriptHost {};

class ScriptDebugReachRoute : public ScriptDebugReach, public ::testing::WithParamInterface<std::tuple<Route, Level>> {};

TEST_P(ScriptDebugReachRoute, LeavesTheProgramAsItWas)
{
    const auto& [route, level] = GetParam();
    const auto script = load(std::string("LEVEL = ") + level.code + "\nlocal function attempt()\n" + route.code +
                             "\nend\n"
                             "pcall(attempt)\n"
                             "atTheTop = result\n"
                             "function onRender()\n"
                             "  result = nil\n"
                             "  pcall(attempt)\n"
                             "  drawLine(0, 0, KEY_ESC, 0)\n"
                             "  io.write('')\n"
                             "end\n");
    script->onRender(state, liveView);
    EXPECT_TRUE(errors().empty()) << testing::PrintToString(errors());
    EXPECT_EQ(drawn(*liveDriver), std::vector<std::string>{"drawLine 0 0 1 0"});
    EXPECT_EQ(eval(*script, "tostring(atTheTop), tostring(result)"),
              std::string("'") + route.result + "' '" + route.result + "'");
    EXPECT_EQ(eval(*script, "type(_G), type(package.loaded.string), io.type(io.output()), "
                            "coroutine.isyieldable(), select(2, coroutine.running())"),
              "'table' 'table' 'file' false true");
}

INSTANTIATE_TEST_SUITE_P(Routes, ScriptDebugReachRoute, ::testing::Combine(::testing::ValuesIn(routes), ::testing::ValuesIn(levels)),
                         [](const auto& info) {
                             return overlaytest::caseName(std::get<0>(info.param).name) + "_" +
                                 overlaytest::caseName(std::get<1>(info.param).name);
                         });

// The script's own frames, registry entries and errors stay as the library has them.
TEST_F(ScriptDebugReach, ScriptsKeepTheirOwnFramesAndEntries)
{
    const auto script = load("function locals()\n"
                             "  local a, b = 1, 2\n"
                             "  debug.setlocal(1, 2, 5)\n"
                             "  return debug.getlocal(1, 1), a, b\n"
                             "end\n"
                             "function caller(x)\n"
                             "  local name, value = (function()\n"
                             "    local name, value = debug.getlocal(2, 1)\n"
                             "    return name, value\n"
                             "  end)()\n"
                             "  return name, value\n"
                             "end\n"
                             "function ofACoroutine()\n"
                             "  local co = coroutine.create(function(x) local y = x * 2 coroutine.yield() end)\n"
                             "  coroutine.resume(co, 21)\n"
                             "  return debug.getlocal(co, 0, 1), debug.getlocal(co, 1, 2)\n"
                             "end\n");
    EXPECT_EQ(eval(*script, "locals()"), "'a' 1 5");
    EXPECT_EQ(eval(*script, "caller(7)"), "'x' 7");
    // Level 0 of the suspended coroutine is yield, a C function; level 1 the script's function.
    EXPECT_EQ(eval(*script, "ofACoroutine()"), "nil 'y' 42");
    EXPECT_EQ(eval(*script, "debug.getlocal(0, 1), debug.setlocal(0, 1, 5), debug.getlocal(print, 1), "
                            "debug.getlocal(caller, 1)"),
              "nil nil nil 'x'");
    EXPECT_EQ(eval(*script, "select(2, pcall(debug.getlocal, 100, 1)), select(2, pcall(debug.getlocal, 0))"),
              "'bad argument #1 to 'debug.getlocal' (level out of range)' "
              "'bad argument #2 to 'debug.getlocal' (number expected, got no value)'");
    EXPECT_EQ(eval(*script, "select(2, pcall(debug.setlocal, 0, 1))"),
              "'bad argument #3 to 'debug.setlocal' (value expected)'");
    EXPECT_EQ(eval(*script, "(function() local r = debug.getregistry(); r.mine = 7; local kept = r.mine; "
                            "r.mine = nil; return kept, r.mine end)()"),
              "7 nil");
    EXPECT_EQ(eval(*script, "select(2, pcall(function() debug.getregistry()._LOADED = {} end)):find("
                            "'cannot replace or remove an entry of the program in the registry', 1, true) ~= nil"),
              "true");
    EXPECT_EQ(eval(*script, "debug.getregistry()._LOADED == package.loaded, debug.getregistry()[2] == _G"),
              "true true");
}

} // namespace
