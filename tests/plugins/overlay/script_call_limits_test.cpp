// The time limit over the whole standard library: every library function a script reaches looks
// at the clock when it is called, but those that cost no more than an instruction of the script,
// which are the library's own and which the deadline stops at the next instruction; work spread
// over coroutines reaches the limit, and xpcall's message handler does not run once the time is
// up. What a script sees of the functions stays as the installed library gives it.
//
// The clock stands still while a script loads. While it renders, every reading of the clock
// moves it on by a millisecond, so a script that looks at it meets the limit after a few dozen
// looks; one that never looks runs for ever, and the watchdog ends the test program. The tests
// of the deadline itself run on the steady clock.

#include "plugins/overlay/host/script_deadline.h"

#include "deadline_signal.h"
#include "overlay_test_support.h"
#include "script_clock.h"
#include "script_watchdog.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using overlaytest::finishesWithin;

// Far above what a render that meets the limit takes here, far below for ever.
constexpr auto CallLimitBound = std::chrono::seconds(20);

// The library functions that cost no more than one instruction of the script, whatever their
// arguments, by the names libraryFunctions gives them: they do not look at the limit.
const std::set<std::string> cheapFunctions = {
    "getmetatable", "ipairs", "pairs", "pcall", "rawequal", "rawget", "rawlen", "rawset", "select",
    "setmetatable", "tonumber", "type", "coroutine.create", "coroutine.isyieldable", "coroutine.running",
    "coroutine.status", "coroutine.yield", "debug.getmetatable", "debug.getregistry", "debug.getupvalue",
    "debug.getuservalue", "debug.setcstacklimit", "debug.setmetatable", "debug.setupvalue",
    "debug.setuservalue", "debug.upvalueid", "debug.upvaluejoin", "io.type", "math.abs", "math.acos", "math.asin",
    "math.atan", "math.ceil", "math.cos", "math.deg", "math.exp", "math.floor", "math.fmod", "math.log",
    "math.modf", "math.rad", "math.random", "math.randomseed", "math.sin", "math.sqrt", "math.tan",
    "math.tointeger", "math.type", "math.ult", "os.clock", "os.difftime", "os.exit", "os.getenv",
    "package.loadlib", "string.len", "utf8.codes"};
// Of those, the ones the program has in place of the library's (a refusal, the protection of
// metatables, upvalues and the registry, the size check of strings); the others are the
// library's own.
const std::set<std::string> cheapReplacements = {"setmetatable", "debug.getmetatable", "debug.getregistry",
    "debug.getupvalue", "debug.setmetatable", "debug.setupvalue", "os.exit", "package.loadlib", "string.len"};

class ScriptCallLimits : public overlaytest::ScriptHost {
protected:
    using Clock = std::chrono::steady_clock;

    ScriptCallLimits() { app::ScriptTimeLimit::test_seams::set_clock(&now); }
    ~ScriptCallLimits() override
    {
        app::ScriptTimeLimit::test_seams::set_clock(nullptr);
        step = 0;
    }

    // Renders on a thread of its own under the watchdog, the clock moving a millisecond at each
    // reading; the error lines it wrote.
    std::vector<std::string> renderOnce(app::LuaScript& script, const std::string& what)
    {
        log.clear();
        step = std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(1)).count();
        finishesWithin(CallLimitBound, what, [&] { script.onRender(state, liveView); });
        step = 0;
        return errors();
    }

    // A script with the function spendTime, which moves the clock on by 40 ms, past the limit.
    std::unique_ptr<app::LuaScript> loadSpending(const std::string& text)
    {
        auto script = load(text);
        lua_register(script->interpreter(), "spendTime", &spendTime);
        return script;
    }

    static Clock::time_point now() { return Clock::time_point(Clock::duration(ticks += step.load())); }
    static int spendTime(lua_State*)
    {
        ticks += std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(40)).count();
        return 0;
    }

    static inline std::atomic<Clock::rep> ticks{0};
    static inline std::atomic<Clock::rep> step{0};
};

TEST_F(ScriptCallLimits, WorkSpreadOverCoroutinesMeetsTheLimit)
{
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {
        // Each coroutine runs fewer instructions than the hook counts before it looks.
        {"nested wrapped coroutines",
         "local function burn(l)\n"
         "  if l == 0 then for i = 1, 30000 do end return end\n"
         "  for i = 1, 5000 do coroutine.wrap(burn)(l - 1) end\n"
         "end\n"
         "function onRender() burn(3) end\n"},
        {"nested resumed coroutines",
         "local function burn(l)\n"
         "  if l == 0 then for i = 1, 30000 do end return end\n"
         "  for i = 1, 5000 do coroutine.resume(coroutine.create(burn), l - 1) end\n"
         "end\n"
         "function onRender() burn(3) end\n"},
        // Made before the render; the render only calls them.
        {"coroutines made beforehand",
         "local made = {}\n"
         "for i = 1, 20000 do made[i] = coroutine.wrap(function() for j = 1, 90000 do end end) end\n"
         "function onRender() for i = 1, #made do made[i]() end end\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto script = load(c.text);
        const auto lines = renderOnce(*script, c.name);
        ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
        EXPECT_NE(lines[0].find("lua script timeout."), std::string::npos) << lines[0];
    }
}

TEST_F(ScriptCallLimits, AMessageHandlerDoesNotRunOnceTheTimeIsUp)
{
    struct Case {
        const char* name;
        const char* render; // the body of onRender
    } cases[] = {
        // The limit's error raised by the hook, whose handler the interpreter runs with the hook
        // off.
        {"a handler that loops for the limit's error",
         "while true do xpcall(function() while true do end end, function(e) while true do end end) end"},
        // The handler itself meets the limit; the interpreter calls it again for that error.
        {"a handler that loops for the script's own error",
         "xpcall(function() error('x') end, function(e) while true do end end)"},
        {"a handler of C", "while true do xpcall(function() while true do end end, debug.traceback) end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto script = load(std::string("function onRender()\n  ") + c.render + "\nend\n");
        const auto lines = renderOnce(*script, c.name);
        ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
        EXPECT_NE(lines[0].find("lua script timeout."), std::string::npos) << lines[0];
    }

    // Past the limit the error goes on as it was, unhandled; within it, handlers work as ever.
    const auto script = load("function onRender()\n"
                             "  handled = select(2, xpcall(error, function(m) return 'handled ' .. m end, 'x', 0))\n"
                             "  traced = select(2, xpcall(error, debug.traceback, 'boom', 0))\n"
                             "  xpcall(function() while true do end end, function(m) called = true return m end)\n"
                             "end\n");
    const auto lines = renderOnce(*script, "handlers within and past the limit");
    ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
    EXPECT_NE(lines[0].find("lua script timeout."), std::string::npos) << lines[0];
    EXPECT_EQ(eval(*script, "handled, called"), "'handled x' nil");
    EXPECT_EQ(eval(*script, "traced:match('^[^\\n]*\\n[^\\n]*\\n[^\\n]*')"),
              "'boom\nstack traceback:\n\t[C]: in function 'error''");
}

// The C functions of the libraries as a script reaches them: the fields of the tables in
// package.loaded, by their names, and the methods of files, as io.stdout's.
std::vector<std::string> libraryFunctions(lua_State* L)
{
    std::set<std::string> names;
    const auto add = [&](const std::string& prefix) {
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            if (lua_type(L, -2) == LUA_TSTRING && lua_tocfunction(L, -1))
                names.insert(prefix + lua_tostring(L, -2));
            lua_pop(L, 1);
        }
    };
    lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        const std::string library = lua_tostring(L, -2);
        if (lua_type(L, -1) == LUA_TTABLE)
            add(library == LUA_GNAME ? "" : library + ".");
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    luaL_getmetatable(L, LUA_FILEHANDLE);
    lua_getfield(L, -1, "__index");
    add("io.stdout.");
    lua_pop(L, 2);
    return {names.begin(), names.end()};
}

TEST_F(ScriptCallLimits, EveryLibraryFunctionButTheCheapOnesStopsTheScriptWhenCalledPastTheLimit)
{
    const auto names = libraryFunctions(load("")->interpreter());
    // The ten libraries and the methods of files.
    ASSERT_GT(names.size(), 150u);
    for (const std::string& cheap : cheapFunctions)
        EXPECT_TRUE(std::binary_search(names.begin(), names.end(), cheap)) << cheap;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // The time is up before the call, and the clock stands still with no deadline to stop
        // the script at its next instruction: a function that looks stops the script, whatever
        // it would do; a cheap one does what it does.
        const auto script = loadSpending("function onRender()\n"
                                         "  spendTime()\n"
                                         "  " +
                                         name +
                                         "({})\n"
                                         "  reached = true\n"
                                         "end\n");
        log.clear();
        finishesWithin(CallLimitBound, name, [&] { script->onRender(state, liveView); });
        const auto lines = errors();
        if (cheapFunctions.count(name)) {
            for (const std::string& line : lines)
                EXPECT_EQ(line.find("lua script timeout."), std::string::npos) << line;
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
        EXPECT_NE(lines[0].find("lua script timeout."), std::string::npos) << lines[0];
        EXPECT_EQ(eval(*script, "reached"), "nil");
    }
}

// The result of the chunk as text, or its error.
std::string run(lua_State* L, const std::string& code)
{
    const int top = lua_gettop(L);
    std::string result;
    if (luaL_loadbufferx(L, code.data(), code.size(), "=probe", "t") == LUA_OK && lua_pcall(L, 0, 1, 0) == LUA_OK)
        result = lua_tostring(L, -1);
    else
        result = std::string("error: ") + lua_tostring(L, -1);
    lua_settop(L, top);
    return result;
}

using Interpreter = std::unique_ptr<lua_State, decltype(&lua_close)>;

// A plain interpreter of the installed library, its libraries opened.
Interpreter stockInterpreter()
{
    Interpreter L(luaL_newstate(), &lua_close);
    luaL_openlibs(L.get());
    return L;
}

// The C function a global expression names, or null.
lua_CFunction cFunctionOf(lua_State* L, const std::string& expression)
{
    const int top = lua_gettop(L);
    lua_CFunction function = nullptr;
    if (luaL_loadstring(L, ("return " + expression).c_str()) == LUA_OK && lua_pcall(L, 0, 1, 0) == LUA_OK)
        function = lua_tocfunction(L, -1);
    lua_settop(L, top);
    return function;
}

TEST_F(ScriptCallLimits, TheCheapFunctionsAreTheLibrarysOwn)
{
    const auto script = load("");
    lua_State* ours = script->interpreter();
    const auto stock = stockInterpreter();
    const app::ScriptTimeLimit::Entry entry(ours);
    for (const std::string& name : cheapFunctions) {
        if (cheapReplacements.count(name))
            continue;
        SCOPED_TRACE(name);
        // The same function of the same library, which a value of another interpreter cannot show.
        const lua_CFunction library = cFunctionOf(stock.get(), name);
        ASSERT_NE(library, nullptr);
        EXPECT_EQ(cFunctionOf(ours, name), library);
        const std::string upvalues = "return debug.getinfo(" + name + ", 'u').nups";
        EXPECT_EQ(run(ours, upvalues), run(stock.get(), upvalues));
    }
    // A function that looks at the limit keeps the library's function as one more upvalue.
    EXPECT_NE(cFunctionOf(ours, "math.max"), cFunctionOf(stock.get(), "math.max"));
    EXPECT_EQ(run(ours, "return debug.getinfo(math.max, 'u').nups"), "1");
}

// As the help says: a function that looks at the limit counts one to three more upvalues than
// the library's (those it keeps, out of the script's reach); a cheap one counts as many, or at
// most one more where the program replaces it.
TEST_F(ScriptCallLimits, DebugGetinfoCountsTheUpvaluesTheHelpSays)
{
    const auto script = load("");
    lua_State* ours = script->interpreter();
    const auto stock = stockInterpreter();
    const app::ScriptTimeLimit::Entry entry(ours);
    for (const std::string& name : libraryFunctions(stock.get())) {
        // The hook's functions are taken away from scripts.
        if (run(ours, "return type(" + name + ")") != "function")
            continue;
        SCOPED_TRACE(name);
        const std::string upvalues = "return debug.getinfo(" + name + ", 'u').nups";
        const int more = std::stoi(run(ours, upvalues)) - std::stoi(run(stock.get(), upvalues));
        if (cheapReplacements.count(name)) {
            EXPECT_GE(more, 0);
            EXPECT_LE(more, 1);
        } else if (cheapFunctions.count(name)) {
            EXPECT_EQ(more, 0);
        } else {
            EXPECT_GE(more, 1);
            EXPECT_LE(more, 3);
        }
    }
}

TEST_F(ScriptCallLimits, WhatAScriptSeesOfTheFunctionsIsAsTheLibraryGivesIt)
{
    const auto script = load("");
    lua_State* ours = script->interpreter();
    const auto stock = stockInterpreter();
    // Refused on purpose, or doing what a test must not (reading the terminal, printing,
    // making files).
    const std::set<std::string> madeOtherwise = {"os.exit", "package.loadlib", "debug.debug", "print", "os.tmpname"};
    const auto names = libraryFunctions(stock.get());
    ASSERT_GT(names.size(), 130u);
    for (const std::string& name : names) {
        // The hook's functions are taken away from scripts.
        if (madeOtherwise.count(name) || run(ours, "return type(" + name + ")") != "function")
            continue;
        SCOPED_TRACE(name);
        // Called with a wrong argument from the library (pcall) and from the script's own code
        // (the name of the call in the message), and how the debug library describes it. The
        // library has math.atan as math.atan2 too: which of the names a message finds depends on
        // the order of the table, which differs from interpreter to interpreter.
        const std::string probe = "local function show(...)\n"
                                  "  local t = table.pack(...)\n"
                                  "  for i = 1, t.n do\n"
                                  "    t[i] = type(t[i]) == 'string' and t[i]:gsub('0x%x+', '0x'):gsub('atan2', 'atan')\n"
                                  "      or type(t[i])\n"
                                  "  end\n"
                                  "  return table.concat(t, ' | ', 1, t.n)\n"
                                  "end\n"
                                  "local info = debug.getinfo(" +
            name +
            ", 'Sn')\n"
            "return show(pcall(" +
            name + ", {})) .. ' / ' .. show(pcall(function() return " + name +
            "({}) end)) .. ' / ' .. info.what .. ' ' .. info.short_src\n";
        const app::ScriptTimeLimit::Entry entry(ours);
        EXPECT_EQ(run(ours, probe), run(stock.get(), probe));
    }
}

// The deadline on the steady clock: until it comes a script runs without a hook, as in the
// library's own interpreter, and it stops a loop of cheap calls at its next instruction.
class ScriptCallLimitsAtTheDeadline : public overlaytest::ScriptHost {
protected:
    ScriptCallLimitsAtTheDeadline() { app::ScriptTimeLimit::test_seams::set_clock(nullptr); }

    // The scripts' top levels only define what the renders run, and what the test reads
    // afterwards is no matter of time: both with the clock standing still, since on a busy
    // machine the limit could stop them first. The steady clock is back for the renders.
    std::unique_ptr<app::LuaScript> load(const std::string& text)
    {
        const overlaytest::FrozenScriptClock frozen;
        return ScriptHost::load(text);
    }
    static std::string eval(app::LuaScript& script, const std::string& expressions)
    {
        const overlaytest::FrozenScriptClock frozen;
        return ScriptHost::eval(script, expressions);
    }

    // The interpreter's hooks where the script calls it.
    static int hookMask(lua_State* L)
    {
        lua_pushinteger(L, lua_gethookmask(L));
        return 1;
    }
};

TEST_F(ScriptCallLimitsAtTheDeadline, AScriptRunsWithoutAHookUntilTheDeadline)
{
    // The hooks of the thread and of a coroutine, at each render; the second render follows one
    // that the deadline stopped.
    // Its loop makes a string at every round, a call into the C library, where the signal
    // arrives under ThreadSanitizer too.
    const overlaytest::DeadlineSignalAlone signalAlone;
    const auto script = load("function onRender()\n"
                             "  masks = (masks or '') .. hookMask()\n"
                             "    .. coroutine.wrap(function() return hookMask() end)() .. ' '\n"
                             "  while true do local s = ('x'):rep(64) end\n"
                             "end\n");
    ASSERT_NE(app::ScriptDeadline::test_seams::signal(), 0) << "no signal was free for the deadline";
    ASSERT_TRUE(app::ScriptDeadline::interrupts());
    lua_register(script->interpreter(), "hookMask", &hookMask);
    // Two renders that reach the loop. On a busy machine (or under a sanitizer) a render's time
    // may run out before, on its first lines; that render records nothing and another is made.
    int renders = 0;
    while (eval(*script, "#(masks or '')") != "6" && renders < 50) {
        finishesWithin(std::chrono::seconds(60), "a render", [&] { script->onRender(state, liveView); });
        ++renders;
    }
    EXPECT_EQ(eval(*script, "masks"), "'00 00 '");
    // Every render was stopped by the time limit; the loop's line is said once.
    const auto lines = errors();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("[string \"test.lua\"]:4: lua script timeout.") != std::string::npos;
                            }),
              1)
        << testing::PrintToString(lines);
    for (const std::string& line : lines)
        EXPECT_NE(line.find("lua script timeout."), std::string::npos) << line;
}

TEST_F(ScriptCallLimitsAtTheDeadline, ALoopOfCheapCallsStopsAtItsNextInstruction)
{
    std::vector<std::string> loops = {"while true do n = n + math.floor(i / 3) end",
                                      "while true do n = select('#', type(n), math.abs(i)) end"};
    // Each of them, called as the library would let it be called or not.
    for (const std::string& name : cheapFunctions)
        loops.push_back("local f = " + name + " while true do pcall(f, i) end");
    for (const std::string& loop : loops) {
        SCOPED_TRACE(loop);
        const auto script = load("function onRender()\n"
                                 "  i, n = 7, 0\n"
                                 "  " +
                                 loop +
                                 "\n"
                                 "end\n");
        log.clear();
        finishesWithin(std::chrono::seconds(60), loop, [&] { script->onRender(state, liveView); });
        const auto lines = errors();
        ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
        EXPECT_NE(lines[0].find("[string \"test.lua\"]:3: lua script timeout."), std::string::npos) << lines[0];
    }
}

} // namespace
