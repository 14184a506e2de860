// The time limit: every entry from the program into a script stops after 33 ms of wall time,
// however the script loops, and the next entry starts afresh.

#include "overlay_test_support.h"
#include "deadline_signal.h"
#include "script_clock.h"
#include "script_watchdog.h"

#include "plugins/overlay/host/script_deadline.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <utility>

namespace {

using overlaytest::ScriptHost;
using Clock = std::chrono::steady_clock;

constexpr auto Limit = std::chrono::milliseconds(33);
// Only ends a hang: a call that has not returned by then never will.
constexpr auto Hang = std::chrono::seconds(60);

class ScriptTimeLimit : public ScriptHost {
protected:
    // The limit itself is tested here: on the steady clock.
    ScriptTimeLimit() { app::ScriptTimeLimit::test_seams::set_clock(nullptr); }

    // A script whose top level only sets up what the test then runs, loaded with the clock
    // standing still: on a busy machine its 33 ms could be gone before it has defined its
    // callbacks, and a top level stopped by the limit ends the load. The steady clock is back
    // for what follows.
    std::unique_ptr<app::LuaScript> loadStill(const std::string& text)
    {
        const overlaytest::FrozenScriptClock frozen;
        return load(text);
    }

    // What the test reads of the script afterwards, read with the clock standing still: the
    // reading is an entry too, which a busy machine could otherwise stop. The steady clock is
    // back for what follows.
    static std::string eval(app::LuaScript& script, const std::string& expressions)
    {
        const overlaytest::FrozenScriptClock frozen;
        return ScriptHost::eval(script, expressions);
    }

    // How long the call took; it must return (a minute ends a hang).
    template <typename F>
    static Clock::duration timed(const char* what, F&& f)
    {
        const auto start = Clock::now();
        overlaytest::finishesWithin(Hang, what, std::forward<F>(f));
        return Clock::now() - start;
    }

    // A host function that takes 40 ms, more than the limit.
    static int slowHostCall(lua_State*)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        return 0;
    }
};

TEST_F(ScriptTimeLimit, LoopsOfEveryKindStop)
{
    struct Case {
        const char* name;
        const char* text;
        int line; // where the loop is
    } cases[] = {
        {"empty loop", "function onRender()\n  while true do end\nend\n", 2},
        {"loop of host calls", "function onRender()\n  for i = 1, 1000000000 do setColor(i % 255, 0, 0) end\nend\n", 2},
        {"loop calling a Lua function",
         "function onRender()\n  local function g() return 1 end while true do g() end\nend\n", 2},
        {"tail recursion", "local function f(n) return f(n + 1) end\nfunction onRender()\n  f(1)\nend\n", 1},
        {"loop in a coroutine",
         "function onRender()\n  local co = coroutine.wrap(function()\n    while true do end\n  end)\n  co()\nend\n", 3},
        {"loop catching the error",
         "local function f() while true do end end\nfunction onRender()\n  while true do pcall(f) end\nend\n", 3},
        {"loop catching errors of coroutines",
         "function onRender()\n  while true do\n    pcall(coroutine.wrap(function() while true do end end))\n  end\nend\n", 3},
        {"sethook taken away",
         "function onRender()\n  pcall(debug.sethook)\n  while true do end\nend\n", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        const auto script = loadStill(c.text);
        // Twice: the script stays usable, and the second render has its own 33 ms. The same
        // line is written once. On the steady clock a busy machine may use up a render's time
        // before the loop is reached (a coroutine resumed once the time is up stops at the call
        // that resumes it): a round may then stop at another line of the script, which is a line
        // of its own, but one of the two rounds stops in the loop.
        const std::string where = "[string \"test.lua\"]:" + std::to_string(c.line) + ": lua script timeout.";
        std::vector<std::string> written;
        for (int round = 0; round < 2; ++round) {
            // Not stopped before its time.
            EXPECT_GE(timed("a render", [&] { script->onRender(state, liveView); }), Limit);
            const auto lines = errors();
            ASSERT_EQ(lines.size(), written.size() + 1 - (round == 1 && lines == written ? 1 : 0))
                << testing::PrintToString(lines);
            if (lines.size() == 2) {
                EXPECT_NE(lines[0], lines[1]) << "written twice";
            }
            written = lines;
            EXPECT_EQ(lines.back().rfind("LUA: error running function onRender: [string \"test.lua\"]:", 0), 0u)
                << lines.back();
            EXPECT_NE(lines.back().find(": lua script timeout."), std::string::npos) << lines.back();
        }
        EXPECT_TRUE(std::any_of(written.begin(), written.end(),
                                [&](const std::string& line) { return line.find(where) != std::string::npos; }))
            << testing::PrintToString(written);
        EXPECT_EQ(lua_gettop(script->interpreter()), 0);
    }
}

TEST_F(ScriptTimeLimit, TheScriptCannotReachTheHook)
{
    // Not a matter of time.
    const overlaytest::FrozenScriptClock frozen;
    const auto script = loadStill("function onLoad() hooks = {debug.sethook, debug.gethook} end\n");
    script->onLoad(state);
    EXPECT_EQ(eval(*script, "#hooks, type(debug.traceback)"), "0 'function'");
}

// A clock of the tests made inside another puts that one back when it goes: the test's frozen
// clock holds for what the test runs after a load or a reading with a clock of their own.
TEST_F(ScriptTimeLimit, AClockMadeInsideAnotherPutsThatOneBack)
{
    {
        const overlaytest::FrozenScriptClock frozen;
        {
            const overlaytest::TickingScriptClock ticking;
            const auto first = app::ScriptTimeLimit::now();
            EXPECT_LT(first, app::ScriptTimeLimit::now());
        }
        EXPECT_EQ(app::ScriptTimeLimit::now(), Clock::time_point()) << "the frozen clock is back";
        const auto script = loadStill("function onLoad() end\n");
        EXPECT_EQ(app::ScriptTimeLimit::now(), Clock::time_point()) << "still, after a load";
    }
    EXPECT_NE(app::ScriptTimeLimit::now(), Clock::time_point()) << "the steady clock is back";
}

// On a ticking clock: on the steady clock a busy machine could use up the top level's time before
// its first line, which is no matter of the loop. The stop is said once, as a callback's is: the
// callbacks the top level did not get to define are missing, and their reports would not say why.
TEST_F(ScriptTimeLimit, AnEndlessTopLevelEndsTheLoadAndSaysSo)
{
    std::unique_ptr<app::LuaScript> script;
    {
        const overlaytest::TickingScriptClock ticking;
        timed("the load",
              [&] { script = load("function onLoad() end\nwhile true do end\nfunction onRender() end\n"); });
    }
    EXPECT_EQ(errors(), std::vector<std::string>{"LUA: error running the top level of script 'test.lua': "
                                                 "[string \"test.lua\"]:2: lua script timeout."});
    EXPECT_EQ(eval(*script, "type(onLoad), type(onRender), type(drawLine)"), "'function' 'nil' 'function'");
}

TEST_F(ScriptTimeLimit, TheRenderAfterATimeoutRunsToItsEnd)
{
    const auto script = loadStill("renders = 0\n"
                                  "function onRender()\n"
                                  "  renders = renders + 1\n"
                                  "  if renders == 1 then while true do end end\n"
                                  "  for i = 1, 200000 do end\n"
                                  "  finished = renders\n"
                                  "end\n");
    script->onRender(state, liveView);
    ASSERT_EQ(errors().size(), 1u);
    log.clear();
    script->onRender(state, liveView);
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(eval(*script, "finished"), "2");
}

// One instruction can take milliseconds: a comparison or a concatenation of long strings, a
// table made of many values, the conversion of a long numeral. The deadline stops the script at
// its next instruction, whatever each costs: a loop of them runs a few dozen rounds in its time,
// where a script stopped only by the count hook (every CheckInterval instructions) would run tens
// of thousands, and hold the thread for minutes.
TEST_F(ScriptTimeLimit, TheDeadlineStopsTheScriptAtItsNextInstructionWhateverItCosts)
{
    struct Case {
        const char* name;
        const char* setup; // onLoad, out of the limit's reach
        const char* loop;  // line 5 (in onRender), counting its rounds
    } cases[] = {
        {"equal long strings compared", "a = ('x'):rep(16 << 20) b = ('x'):rep(16 << 20)",
         "while true do if a == b then end rounds = rounds + 1 end"},
        {"long strings ordered", "a = ('x'):rep(16 << 20) b = ('x'):rep(16 << 20)",
         "while true do if a < b then end rounds = rounds + 1 end"},
        {"long strings concatenated", "s = ('x'):rep(16 << 20)",
         "while true do local c = s .. s rounds = rounds + 1 end"},
        {"a table of 450,000 values", "t = {} for i = 1, 450000 do t[i] = i end",
         "(function(...) while true do local u = {...} rounds = rounds + 1 end end)(table.unpack(t))"},
        {"a long numeral converted", "n = ('1'):rep(60 << 20)",
         "while true do local x = n + 0 rounds = rounds + 1 end"},
    };
    // Far below what the count hook lets such a loop run (each round is a handful of
    // instructions), far above what the limit's time holds on any machine.
    constexpr int MostRounds = app::ScriptTimeLimit::CheckInterval / 100;
    // Each of these instructions calls into the C library (memcmp, memcpy, an allocation), where
    // the signal arrives under ThreadSanitizer too: the signal alone stops them.
    const overlaytest::DeadlineSignalAlone signalAlone;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<app::LuaScript> script;
        {
            // The values are made without the limit; the loops meet it.
            overlaytest::FrozenScriptClock frozen;
            script = load(std::string("function onLoad()\n  ") + c.setup + " rounds = 0\nend\nfunction onRender()\n  " +
                          c.loop + "\nend\n");
            script->onLoad(state);
        }
        log.clear();
        for (int round = 0; round < 2; ++round)
            overlaytest::finishesWithin(Hang, "a render", [&] { script->onRender(state, liveView); });
        const auto lines = errors();
        ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
        EXPECT_NE(lines[0].find("[string \"test.lua\"]:5: lua script timeout."), std::string::npos) << lines[0];
        EXPECT_LT(std::stoi(eval(*script, "rounds")), MostRounds);
    }
}

// Once the time is up, no more code of the script runs in that callback: not the __close
// handlers of a coroutine the limit stopped, which the interpreter would run with its hooks
// off (neither when the coroutine is given up nor when it is closed a render later), not those
// of the script's own thread, not a message handler.
TEST_F(ScriptTimeLimit, NoCodeOfTheScriptRunsOnceTheTimeIsUp)
{
    // Each __close handler marks that it ran, then loops.
    const std::string closing = "local function closing(name)\n"
                                "  return setmetatable({}, {__close = function()\n"
                                "    ran[#ran + 1] = name while true do end\n"
                                "  end})\n"
                                "end\n"
                                "ran = {}\n";
    struct Case {
        const char* name;
        const char* body; // of onRender
        bool closedLater; // the second render closes the coroutine the first left
    } cases[] = {
        {"a coroutine given up by wrap",
         "coroutine.wrap(function() local x <close> = closing('wrap') while true do end end)()", false},
        {"a coroutine closed a render later",
         "if co then coroutine.close(co) return end\n"
         "co = coroutine.create(function() local x <close> = closing('later') while true do end end)\n"
         "coroutine.resume(co)",
         true},
        {"coroutines within coroutines",
         "coroutine.wrap(function() local x <close> = closing('outer')\n"
         "  coroutine.wrap(function() local y <close> = closing('inner') while true do end end)() end)()",
         false},
        {"the thread the program entered", "local x <close> = closing('main') while true do end", false},
        {"a message handler",
         "while true do\n"
         "  xpcall(function() while true do end end, function() ran[#ran + 1] = 'handler' while true do end end)\n"
         "end",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto script = loadStill(closing + "function onRender()\n" + c.body + "\nend\n");
        log.clear();
        for (int round = 0; round < 2; ++round)
            overlaytest::finishesWithin(std::chrono::seconds(30), "a render",
                                        [&] { script->onRender(state, liveView); });
        EXPECT_EQ(eval(*script, "#ran"), "0") << eval(*script, "ran[1]");
        const auto lines = errors();
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines[0].find("lua script timeout."), std::string::npos) << lines[0];
        if (c.closedLater) {
            EXPECT_EQ(eval(*script, "coroutine.close(co)"), "false 'lua script timeout.'");
        }
    }
}

// Time in a host function counts towards its entry, but the next entry starts its own clock.
// A clock that moves only when a test moves it: the entries below must not depend on how
// busy the machine is.
class ScriptTimeLimitManualClock : public ScriptTimeLimit {
protected:
    // On the test's clock, which reading would replace.
    using ScriptHost::eval;

    ScriptTimeLimitManualClock() { app::ScriptTimeLimit::test_seams::set_clock(&now); }
    ~ScriptTimeLimitManualClock() override
    {
        app::ScriptTimeLimit::test_seams::set_clock(nullptr);
        step = 0;
    }

    // Each reading moves the clock on by `step` first (none unless a test sets it).
    static Clock::time_point now() { return Clock::time_point(Clock::duration(ticks += step.load())); }
    // A host function that takes 40 ms of the manual clock, more than the limit.
    static int slowHostCall(lua_State*)
    {
        ticks += std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(40)).count();
        return 0;
    }

    static inline std::atomic<Clock::rep> ticks{0};
    static inline std::atomic<Clock::rep> step{0};
};

TEST_F(ScriptTimeLimitManualClock, TheClockStartsAtEveryEntry)
{
    const auto script = load("function onRender()\n"
                             "  slowHostCall()\n"
                             "  for i = 1, 10000 do end\n"
                             "end\n"
                             "function onLoad()\n"
                             "  slowHostCall()\n"
                             "  for i = 1, 200000 do end\n"
                             "end\n"
                             "function onInitialize()\n"
                             "  for i = 1, 200000 do end\n"
                             "  done = true\n"
                             "end\n");
    lua_register(script->interpreter(), "slowHostCall", &slowHostCall);

    // Fewer instructions than one check interval: never checked, however long it took.
    script->onRender(state, liveView);
    EXPECT_TRUE(errors().empty());
    // Past the check interval after a slow host call: stopped.
    script->onLoad(state);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find(":7: lua script timeout."), std::string::npos) << errors()[0];
    // A long callback after both, on a clock that has not moved, is not stopped: the limit
    // counts from each entry.
    log.clear();
    script->onInitialize(state);
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(eval(*script, "done"), "true");
}

// A loop of script functions or string functions does few instructions for the time it takes:
// each of them stops the script when it is called past the limit, at the script's line.
TEST_F(ScriptTimeLimitManualClock, FunctionsCalledPastTheLimitStopTheScript)
{
    const char* functions[] = {"setOverlayEnabled", "graphicsWidth", "graphicsHeight", "translate", "scale",
        "rotate", "pushMatrix", "popMatrix", "setAlpha", "setColor", "setFont", "setLineWidth", "lineWidth",
        "getString", "drawString", "drawRect", "drawFilledRect", "drawCircle", "drawLine", "textSize",
        "windowPointFromDataPoint", "dataPointFromWindowPoint", "EnabledRelativeCoordinates",
        "DisableRelativeCoordinates", "mousePosition", "mouseDown", "KeyDown", "deviceName", "deviceSerial",
        "deviceVideoformat", "deviceVideoformatSize", "liveViewZoomFactor", "liveViewAngle", "liveViewVFlip",
        "liveViewHFlip", "addIntParameter", "addColorParameter", "addFloatParameter", "addListParamater",
        "addBoolParameter", "getIntParameter", "getFloatParameter", "getListParameter", "getBoolParameter",
        "getColorParameter", "getHistogramChannelRed", "getHistogramChannelGreen", "getHistogramChannelBlue",
        "getHistogramChannelGray", "string.byte", "string.char", "string.dump", "string.find", "string.format",
        "string.gmatch", "string.gsub", "string.lower", "string.match", "string.pack",
        "string.packsize", "string.rep", "string.reverse", "string.sub", "string.unpack", "string.upper",
        "table.concat", "table.insert", "table.move", "table.pack", "table.remove", "table.sort", "table.unpack",
        "utf8.char", "utf8.codepoint", "utf8.len", "utf8.offset", "load", "loadfile", "dofile",
        "io.open", "io.lines", "io.input", "io.output"};
    for (const char* function : functions) {
        SCOPED_TRACE(function);
        const auto script = load(std::string("function onRender()\n"
                                             "  slowHostCall()\n"
                                             "  ") +
                                 function +
                                 "('x', 'x', 'x')\n"
                                 "  reached = true\n"
                                 "end\n");
        lua_register(script->interpreter(), "slowHostCall", &slowHostCall);
        log.clear();
        script->onRender(state, liveView);
        const auto lines = errors();
        ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
        EXPECT_NE(lines[0].find("[string \"test.lua\"]:3: lua script timeout."), std::string::npos) << lines[0];
        EXPECT_EQ(eval(*script, "reached"), "nil");
    }
}

// A pattern can take longer than any limit within one call: the matcher looks at the clock as
// it works. Here every reading of the clock moves it on by a millisecond, so the matcher stops
// after a few dozen looks, however long the pattern would take (seconds, or for ever).
TEST_F(ScriptTimeLimitManualClock, ThePatternFunctionsStopWhileTheyWork)
{
    step = std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(1)).count();
    const char* calls[] = {
        "string.find(('a'):rep(22), ('a*'):rep(9) .. 'b')",
        "string.match(('a'):rep(22), ('a*'):rep(9) .. 'b')",
        "for m in string.gmatch(('a'):rep(22), ('a*'):rep(9) .. 'b') do end",
        "string.gsub(('a'):rep(22), ('a*'):rep(9) .. 'b', '')",
        // Balanced pairs from every start: a scan to the end each time.
        "string.find(('('):rep(20000), '%b()')",
        // A plain search through a long subject.
        "string.find(('ab'):rep(1 << 23), 'abc', 1, true)",
    };
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        const auto script = load(std::string("function onRender()\n  ") + call + "\n  reached = true\nend\n");
        log.clear();
        script->onRender(state, liveView);
        const auto lines = errors();
        ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
        EXPECT_NE(lines[0].find("[string \"test.lua\"]:2: lua script timeout."), std::string::npos) << lines[0];
        EXPECT_EQ(eval(*script, "reached"), "nil");
    }
}

// The table, utf8 and string functions and load loop in the library, where the count hook never
// looks, over counts the script chooses: they look at the clock as they work. Every reading of
// the clock moves it on by a millisecond, so each call stops after a few dozen looks, whatever
// it was asked for (seconds of work, or for ever); a chunk over 16 MiB of text is not loaded at
// all.
TEST_F(ScriptTimeLimitManualClock, LibraryFunctionsThatLoopStopWhileTheyWork)
{
    struct Case {
        const char* setup; // top-level code, run before the clock moves
        const char* call;
    } cases[] = {
        {"", "table.move({}, 1, 1e8, 1, {})"},
        {"", "table.move({}, 1, 1e8, 2)"},
        {"t = setmetatable({}, {__len = function() return 1e8 end})", "table.insert(t, 1, 'x')"},
        {"t = setmetatable({}, {__len = function() return 1e8 end})", "table.remove(t, 1)"},
        {"t = {} for i = 1, 1e6 do t[i] = 'x' end", "table.concat(t, ',')"},
        {"t = {} for i = 1, 1e5 do t[i] = -i end", "table.sort(t)"},
        {"t = {} for i = 1, 1e5 do t[i] = -i end", "table.sort(t, math.ult)"},
        {"s = ('x'):rep(40 << 20)", "utf8.len(s)"},
        // The string functions that copy or build in proportion to their arguments.
        {"", "string.rep('x', 40 << 20)"},
        {"", "string.rep('xy', 20 << 20, ',')"},
        {"s = ('x'):rep(40 << 20)", "s:sub(2)"},
        {"s = ('x'):rep(40 << 20)", "s:upper()"},
        {"s = ('x'):rep(40 << 20)", "s:lower()"},
        {"s = ('x'):rep(40 << 20)", "s:reverse()"},
        {"s = ('x'):rep(40 << 20)", "string.format('%s', s)"},
        {"s = ('x'):rep(40 << 20)", "string.format('%s%s', s, s:sub(1, 1 << 20))"},
        {"s = ('\\0'):rep(10 << 20)", "string.format('%q', s)"},
        {"s = ('x'):rep(40 << 20)", "string.format(s)"},
        {"s = ('x = 1 '):rep(1 << 20)", "load(s)"},
        {"piece = ('x = 1 '):rep(1 << 10) n = 0",
         "load(function() n = n + 1 if n < 1000 then return piece end end)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        step = 0;
        const auto script = load(std::string(c.setup) + "\nfunction onRender()\n  " + c.call +
                                 "\n  reached = true\nend\n");
        step = std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(1)).count();
        log.clear();
        script->onRender(state, liveView);
        step = 0;
        const auto lines = errors();
        EXPECT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
        if (lines.size() == 1) {
            EXPECT_NE(lines[0].find("[string \"test.lua\"]:3: lua script timeout."), std::string::npos) << lines[0];
        }
        EXPECT_EQ(eval(*script, "reached"), "nil");
    }
}

// Time stands still here: the size alone refuses the chunk.
class ScriptChunkSize : public ScriptHost {};

TEST_F(ScriptChunkSize, AChunkOver16MiBOfTextIsNotLoaded)
{
    const std::string big = (scriptFolder() / "big.lua").string();
    testsupport::write_file_bytes(scriptFolder() / "big.lua", std::string(17 << 20, ' '));
    const auto script = load("function onRender()\n"
                             "  fromText = {load(('x = 1 '):rep(3 << 20))}\n"
                             "  local n = 0\n"
                             "  fromPieces = {load(function() n = n + 1 if n <= 17 then return (' '):rep(1 << 20) end end)}\n"
                             "  fromFile = {loadfile('" + big + "')}\n"
                             "  justSmaller = load((' '):rep(16 << 20)) ~= nil\n"
                             "end\n");
    script->onRender(state, liveView);
    EXPECT_TRUE(errors().empty()) << testing::PrintToString(errors());
    const std::string refused = "'chunk too large (overlay scripts load at most 16 MiB of text)'";
    EXPECT_EQ(eval(*script, "fromText[1], fromText[2]"), "nil " + refused);
    EXPECT_EQ(eval(*script, "fromPieces[1], fromPieces[2]"), "nil " + refused);
    EXPECT_EQ(eval(*script, "fromFile[1], fromFile[2]"), "nil 'cannot open " + big + ": it is larger than 16 MiB'");
    EXPECT_EQ(eval(*script, "justSmaller"), "true");
}

// A render that ran past the limit costs the window as much whether or not anything stopped it:
// ten in a row switch the script off.
TEST_F(ScriptTimeLimitManualClock, RendersPastTheLimitWithoutAnErrorSwitchTheScriptOff)
{
    const auto script = load("function onRender()\n"
                             "  slowHostCall()\n"
                             "end\n");
    lua_register(script->interpreter(), "slowHostCall", &slowHostCall);
    const auto before = ticks.load();
    for (int i = 0; i < app::LuaScript::StoppedRendersToSwitchOff + 2; ++i)
        script->onRender(state, liveView);
    // Each render that ran took the slow call's 40 ms.
    EXPECT_EQ(ticks.load() - before, app::LuaScript::StoppedRendersToSwitchOff *
                  std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(40)).count());
    const auto lines = errors();
    ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
    EXPECT_NE(lines[0].find("LUA: script 'test.lua' was stopped in 10 of its last 10 renders"), std::string::npos)
        << lines[0];
}

// Renders that run past the limit on every other render cost the window half as much as on
// every render: they switch the script off too, at the tenth.
TEST_F(ScriptTimeLimitManualClock, RendersPastTheLimitOnEveryOtherRenderSwitchTheScriptOff)
{
    const auto script = load("renders = 0\n"
                             "function onRender()\n"
                             "  renders = renders + 1\n"
                             "  if renders % 2 == 1 then slowHostCall() end\n"
                             "end\n");
    lua_register(script->interpreter(), "slowHostCall", &slowHostCall);
    for (int i = 0; i < 100; ++i) {
        if (!script->interpreter())
            break;
        ASSERT_EQ(eval(*script, "renders"), std::to_string(i));
        script->onRender(state, liveView);
    }
    EXPECT_EQ(script->interpreter(), nullptr);
    const auto lines = errors();
    ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
    EXPECT_NE(lines[0].find("LUA: script 'test.lua' was stopped in 10 of its last 19 renders"), std::string::npos)
        << lines[0];
}

// The interpreter runs finalizers with hooks off, out of the limit's reach: scripts cannot
// give one, so neither a collection nor the closing of a script can hang.
TEST_F(ScriptTimeLimit, AScriptCannotGiveAFinalizer)
{
    auto script = loadStill("ok1, e1 = pcall(setmetatable, {}, {__gc = function() while true do end end})\n"
                            "ok2, e2 = pcall(debug.setmetatable, {}, {__gc = print})\n"
                            "local mt = {}\n"
                            "keep = setmetatable({}, mt)\n"
                            "mt.__gc = function() while true do end end\n"
                            "inherited = setmetatable({}, {__index = {x = 3}}).x\n"
                            "protected = pcall(setmetatable, setmetatable({}, {__metatable = 1}), {})\n");
    EXPECT_EQ(eval(*script, "ok1, e1"), "false 'bad argument #2 to 'setmetatable' (a finalizer "
                                        "(__gc) cannot be given in an overlay script)'");
    EXPECT_EQ(eval(*script, "ok2, inherited, protected, getmetatable(keep) ~= nil"), "false 3 false true");
    // Closed: no finalizer of the script holds it.
    overlaytest::finishesWithin(Hang, "closing the script", [&] { script.reset(); });
}

// Scripts run without a hook until the deadline's signal comes. Something loaded later may put
// a handler of its own on that signal (a crash reporter, a library): the next entries then keep
// the count hook, which stops them, the log says so once, and the deadline sends nothing to the
// other handler. Once the handler is ours again, the signal alone stops the scripts.
TEST_F(ScriptTimeLimit, AnotherHandlerOnTheDeadlinesSignalLeavesTheCountHookToStopTheScript)
{
    const auto script = loadStill("function onRender()\n  while true do end\nend\n");
    // The first entry made the deadline's timer, which took its signal.
    const int signal = app::ScriptDeadline::test_seams::signal();
    if (signal == 0)
        GTEST_SKIP() << "no signal was free for the deadline";
    static std::atomic<int> othersCalled{0};
    struct sigaction other {}, ours {};
    other.sa_handler = [](int) { othersCalled.fetch_add(1); };
    sigemptyset(&other.sa_mask);
    ASSERT_EQ(::sigaction(signal, &other, &ours), 0);
    testsupport::LogCapture logged;
    for (int render = 0; render < 2; ++render)
        overlaytest::finishesWithin(Hang, "a render under another handler",
                                    [&] { script->onRender(state, liveView); });
    EXPECT_FALSE(app::ScriptDeadline::interrupts());
    ASSERT_EQ(::sigaction(signal, &ours, nullptr), 0);

    const auto lines = errors();
    ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
    EXPECT_NE(lines[0].find("[string \"test.lua\"]:2: lua script timeout."), std::string::npos) << lines[0];
    const auto texts = logged.texts();
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& text) {
                                return text.find("another handler has taken the signal that stops a script") !=
                                       std::string::npos;
                            }),
              1)
        << testing::PrintToString(texts);
    EXPECT_EQ(othersCalled.load(), 0);
#if !defined(__SANITIZE_THREAD__)
    // Ours again: no hook until the deadline.
    EXPECT_TRUE(app::ScriptDeadline::interrupts());
#endif
}

} // namespace
