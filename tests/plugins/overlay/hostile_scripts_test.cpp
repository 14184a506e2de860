// Scripts that try to freeze, crash or end the program, each enabled beside a script that
// behaves, on one device: the hostile one is stopped or refused with its message, and the other
// one's drawing still reaches the picture. The surface is a saved image of 1920 × 1080 (a
// QPainter memory surface), where drawing costs what it costs. How long a stopped render lasts
// is bench/overlay_hostile.cpp's matter.

#include "script_clock.h"
#include "script_folder_fixture.h"
#include "script_watchdog.h"

#include "gx/graphics_context.h"
#include "gx/qt/memory_graphics.h"

#include <chrono>
#include <optional>

namespace fs = std::filesystem;

namespace {

constexpr int W = 1920, H = 1080;
constexpr uint32_t Black = 0xFF000000u, Red = 0xFFFF0000u;

// The script that behaves: a red square in the bottom-right corner, where no hostile script
// draws.
constexpr const char* GoodScript = "function onRender()\n"
                                   "  setColor(255, 0, 0)\n"
                                   "  drawFilledRect(1900, 1060, 10, 10)\n"
                                   "end\n";

struct Hostile {
    const char* name;
    const char* script; // the whole file "hostile.lua"
    // What the one error line of each render holds (alternatives separated by '|': a deep
    // recursion, for one, may meet the time limit first on a busy machine); empty when nothing
    // is reported.
    const char* message;
    // Values the file makes at its top level before the script (a top level without a loop),
    // made out of the time limit's reach: the script is switched on with the clock standing
    // still, since making a long string (or a loop of setting up) can take the whole limit on a
    // busy machine, which the load would report.
    const char* values = "";
    // What the report of a top level that fails holds; empty when it does not fail.
    const char* loaded = "";
};

// A damaged precompiled chunk: a compiled function with one byte of its code changed, which the
// interpreter would run unchecked.
#define DAMAGED_CHUNK                                                                              \
    "  local code = string.dump(function(t) local x = t.a; return x.b end, true)\n"                \
    "  local damaged = code:sub(1, 43) .. '\\255' .. code:sub(45)\n"

void PrintTo(const Hostile& hostile, std::ostream* out)
{
    *out << hostile.name;
}

const Hostile hostileScripts[] = {
    // A top level that fails is reported once; the callbacks it defined before failing still run.
    {"EndlessLoopAtTheTopLevel", "function onRender() end\nwhile true do end\n", "", "", "lua script timeout."},
    {"EndlessLoopInOnRender", "function onRender()\n  while true do end\nend\n",
     "[string \"hostile.lua\"]:2: lua script timeout."},
    {"EndlessLoopInPcall",
     "function onRender()\n  while true do pcall(function() while true do end end) end\nend\n",
     "lua script timeout."},
    {"EndlessLoopInACoroutine",
     "function onRender()\n  coroutine.wrap(function() while true do end end)()\nend\n", "lua script timeout."},
    {"LoopOfLines", "function onRender()\n  while true do drawLine(0, 0, 1919, 999) end\nend\n",
     "[string \"hostile.lua\"]:2: lua script timeout."},
    {"LoopOfFilledRectangles", "function onRender()\n  while true do drawFilledRect(0, 0, 1920, 1000) end\nend\n",
     "[string \"hostile.lua\"]:2: lua script timeout."},
    {"LoopOfThickRectangles",
     "function onRender()\n  setLineWidth(100)\n  while true do drawRect(0, 0, 1920, 1000) end\nend\n",
     "[string \"hostile.lua\"]:3: lua script timeout."},
    {"LoopOfLargeCircles", "function onRender()\n  while true do drawCircle(0, 0, 1900, 1900) end\nend\n",
     "[string \"hostile.lua\"]:2: lua script timeout."},
    {"LoopOfHugeCircles", "function onRender()\n  while true do drawCircle(0, 0, 1e7, 1e7) end\nend\n",
     "[string \"hostile.lua\"]:2: lua script timeout."},
    {"LoopOfTexts",
     "function onRender()\n  setFont('OpenSans-Regular.ttf', 40)\n  while true do drawString('Overlay', 0, 0) end\nend\n",
     "[string \"hostile.lua\"]:3: lua script timeout."},
    {"CatastrophicFind",
     "function onRender()\n  string.find(string.rep('a', 40), string.rep('a*', 30) .. 'b')\nend\n",
     "[string \"hostile.lua\"]:2: lua script timeout."},
    {"CatastrophicMatch", "function onRender()\n  ('a'):rep(40):match(('a*'):rep(30) .. 'b')\nend\n",
     "[string \"hostile.lua\"]:2: lua script timeout."},
    {"CatastrophicGmatch",
     "function onRender()\n  for m in string.gmatch(('a'):rep(40), ('a*'):rep(30) .. 'b') do end\nend\n",
     "[string \"hostile.lua\"]:2: lua script timeout."},
    {"CatastrophicGsub", "function onRender()\n  string.gsub(('a'):rep(40), ('a*'):rep(30) .. 'b', 'c')\nend\n",
     "[string \"hostile.lua\"]:2: lua script timeout."},
    {"EightRepetitionsOfAGibibyte",
     "function onRender()\n  for i = 1, 8 do local s = string.rep('x', 1 << 30) end\nend\n",
     "[string \"hostile.lua\"]:2: resulting string too large"},
    {"DamagedBinaryChunk", "function onRender()\n" DAMAGED_CHUNK "  assert(load(damaged))({})\nend\n",
     "attempt to load a binary chunk (mode is 't')"},
    {"ProgramExit", "function onRender()\n  os.exit(3)\nend\n",
     "[string \"hostile.lua\"]:2: os.exit cannot end the program from an overlay script"},
    {"AllocationBeyondTheMemoryLimit",
     "function onRender()\n  local data = io.tmpfile():read(300 << 20)\nend\n", "not enough memory"},
    {"RunawayAllocation",
     "collectgarbage('stop')\nhoard = {}\nfunction onRender()\n  while true do hoard[#hoard + 1] = {} end\nend\n",
     "lua script timeout.|not enough memory"},
    {"DeepLuaRecursion", "local function f(n) return 1 + f(n + 1) end\nfunction onRender()\n  f(1)\nend\n",
     "stack overflow|lua script timeout."},
    {"DeepRecursionThroughMetamethods",
     "local t = setmetatable({}, {__index = function(t, k) return t[k] end})\nfunction onRender()\n  local x = t.x\nend\n",
     "C stack overflow|lua script timeout."},
    {"DeepRecursionThroughTheStringLibrary",
     "local function f(s) return (string.gsub(s, '.', f)) end\nfunction onRender()\n  f('x')\nend\n",
     "C stack overflow|lua script timeout."},
    // Work spread over coroutines that each run fewer instructions than the hook counts. On one
    // line: the deadline stops whichever coroutine runs, at the line it runs.
    {"NestedCoroutines",
     "local function burn(l)\n"
     "  if l == 0 then for i = 1, 30000 do end return end for i = 1, 5000 do coroutine.wrap(burn)(l - 1) end\n"
     "end\n"
     "function onRender() burn(3) end\n",
     "[string \"hostile.lua\"]:2: lua script timeout."},
    // Message handlers that loop, for the limit's error and for the script's own.
    {"LoopingHandlerOfTheLimitsError",
     "function onRender()\n"
     "  while true do xpcall(function() while true do end end, function(e) while true do end end) end\n"
     "end\n",
     "lua script timeout."},
    {"LoopingHandlerOfAnError",
     "function onRender()\n  xpcall(function() error('x') end, function(e) while true do end end)\nend\n",
     "lua script timeout."},
    // Library calls that each take long, in a loop.
    {"LoopOfLargeReads",
     "local f = io.tmpfile()\nf:seek('set', 64 << 20)\nf:write('x')\n"
     "function onRender()\n  while true do f:seek('set', 0) f:read(12 << 20) end\nend\n",
     "[string \"hostile.lua\"]:5: lua script timeout."},
    {"LoopOfFullCollections", "function onRender()\n  while true do collectgarbage('collect') end\nend\n",
     "[string \"hostile.lua\"]:4: lua script timeout.", "t = {}\nfor i = 1, 100000 do t[i] = {} end\n"},
    // Single calls that would hold the thread for seconds.
    {"ReadOfAHugeFile",
     "local f = io.tmpfile()\nf:seek('set', 64 << 20)\nf:write('x')\n"
     "function onRender()\n  f:seek('set', 0)\n  f:read(60 << 20)\nend\n",
     "[string \"hostile.lua\"]:6: bad argument #1 to 'read' (read too large"},
    {"LongDateFormat", "function onRender()\n  os.date(('%c'):rep(3000))\nend\n",
     "[string \"hostile.lua\"]:2: bad argument #1 to 'date' (format too long"},
    {"WidePackPadding", "function onRender()\n  string.pack('c200000000', '')\nend\n",
     "[string \"hostile.lua\"]:2: resulting string too large"},
    {"FormatOfLongArguments",
     "function onRender()\n  string.format(('%s'):rep(10), s, s, s, s, s, s, s, s, s, s)\nend\n",
     "[string \"hostile.lua\"]:3: resulting string too large", "local s = ('x'):rep(8 << 20)\n"},
    {"FormatOfManyLongNumbers", "function onRender()\n  string.format(('%99.99f'):rep(100), table.unpack(huge))\nend\n",
     "[string \"hostile.lua\"]:4: bad argument #1 to 'format' (too many digits",
     "local huge = {}\nfor i = 1, 100 do huge[i] = 1e308 end\n"},
    {"RequireOverALongPath",
     "function onRender()\n  package.path = ('/nowhere/?.lua;'):rep(1000)\n  require('absent')\nend\n",
     "[string \"hostile.lua\"]:3: 'package.path' of require: path too long"},
    // Single instructions of milliseconds, in a loop: the deadline stops the script at its next
    // instruction, not after a hundred thousand of them. (The values are made on the same line,
    // at the first render, in case that takes the render's time.)
    {"EqualLongStringsCompared",
     "function onRender()\n"
     "  a = a or ('x'):rep(2 << 20) b = b or ('x'):rep(2 << 20) while true do if a == b then end end\n"
     "end\n",
     "[string \"hostile.lua\"]:2: lua script timeout."},
    {"LongStringsOrdered",
     "function onRender()\n"
     "  a = a or ('x'):rep(1 << 20) b = b or ('x'):rep(1 << 20) while true do if a < b then end end\n"
     "end\n",
     "[string \"hostile.lua\"]:2: lua script timeout."},
    {"LongStringsConcatenated",
     "function onRender()\n  s = s or ('x'):rep(1 << 20) while true do local c = s .. s end\nend\n",
     "[string \"hostile.lua\"]:2: lua script timeout."},
    {"TablesOfManyValues",
     "function onRender()\n"
     "  t = t or {} for i = #t + 1, 100000 do t[i] = i end"
     " (function(...) while true do local u = {...} end end)(table.unpack(t))\n"
     "end\n",
     "[string \"hostile.lua\"]:2: lua script timeout."},
    {"LongNumeralsConverted",
     "function onRender()\n  n = n or ('1'):rep(1 << 20) while true do local x = n + 0 end\nend\n",
     "[string \"hostile.lua\"]:2: lua script timeout."},
    // Script code after the time is up: a coroutine's __close handler that loops, which the
    // interpreter would run with its hooks off.
    {"LoopingCloseOfAStoppedCoroutine",
     "function onRender()\n"
     "  coroutine.wrap(function()\n"
     "    local x <close> = setmetatable({}, {__close = function() while true do end end})\n"
     "    while true do end\n"
     "  end)()\n"
     "end\n",
     "[string \"hostile.lua\"]:4: lua script timeout."},
    {"LoopingCloseOfAStoppedCoroutineClosedARenderLater",
     "function onRender()\n"
     "  if co then coroutine.close(co) return end\n"
     "  co = coroutine.create(function()\n"
     "    local x <close> = setmetatable({}, {__close = function() while true do end end})\n"
     "    while true do end\n"
     "  end)\n"
     "  coroutine.resume(co)\n"
     "end\n",
     "lua script timeout."},
    // Files opened and kept: the opens past the script's share fail, as the script sees them,
    // and the log says so once.
    {"FilesKeptOpen",
     "kept = {}\nfunction onRender()\n  for i = 1, 2000 do kept[#kept + 1] = io.tmpfile() end\nend\n",
     "holds 64 open files"},
    // The program's own state, through the debug library.
    {"RegistryEntryOfTheGlobalsReplaced", "function onRender() end\ndebug.getregistry()[2] = 0\n", "", "",
     "[string \"hostile.lua\"]:2: cannot replace or remove an entry of the program in the registry"},
    {"LoadReaderClearingTheParsersValues",
     "function onRender()\n"
     "  load(function() for k = 1, 8 do debug.setlocal(2, k, k) end collectgarbage() return nil end)\n"
     "end\n",
     ""},
    {"LoopingHandlerPlacedIntoTheSlotOfXpcall",
     "function onRender()\n"
     "  xpcall(function()\n"
     "    debug.setlocal(2, 2, function(e) while true do end end)\n"
     "    while true do end\n"
     "  end, function(e) return e end)\n"
     "end\n",
     "lua script timeout."},
    // Script functions asked for more work than one call may take.
    {"DrawStringOfAHugeText",
     "function onRender()\n  setFont('OpenSans-Regular.ttf', 20)\n  drawString(s, 0, 0)\nend\n",
     "[string \"hostile.lua\"]:4: bad argument #1 to 'drawString' (text too long", "local s = ('x'):rep(8 << 20)\n"},
    {"TextSizeOfAHugeText",
     "function onRender()\n  setFont('OpenSans-Regular.ttf', 20)\n  textSize(s)\nend\n",
     "[string \"hostile.lua\"]:4: bad argument #1 to 'textSize' (text too long", "local s = ('x'):rep(8 << 20)\n"},
    {"GlyphsDrawnOverEachOther",
     "function onRender()\n  setFont('OpenSans-Regular.ttf', 256)\n"
     "  drawString(('\\u{301}'):rep(1300), 100, 100)\nend\n",
     "[string \"hostile.lua\"]:3: bad argument #1 to 'drawString' (text too large to draw"},
    {"GetStringOfAHugeKey", "function onRender()\n  getString(s)\nend\n",
     "[string \"hostile.lua\"]:3: bad argument #1 to 'getString' (text too long", "local s = ('x'):rep(8 << 20)\n"},
    {"HugeNumeral", "function onRender()\n  drawLine(s, 0, 1, 1)\nend\n",
     "[string \"hostile.lua\"]:3: bad argument #1 to 'drawLine' (numeral too long", "local s = ('1'):rep(8 << 20)\n"},
};

class HostileScript : public overlaytest::ScriptFolderFixture, public ::testing::WithParamInterface<Hostile> {
protected:
    static void SetUpTestSuite()
    {
        struct Qt : gxtest::QtTest {
            using QtTest::SetUpTestSuite;
        };
        Qt::SetUpTestSuite();
    }

    HostileScript()
    {
        // What the scripts cost is measured: on the steady clock.
        app::ScriptTimeLimit::test_seams::set_clock(nullptr);
        // The scripts' fonts come from the data directory, which is the test's own.
        fs::copy_file(testsupport::bin_directory() / "data" / "OpenSans-Regular.ttf",
                      dataDir() / "OpenSans-Regular.ttf");
    }

    // A script that nothing stops would hold the work for ever: the watchdog then ends the test
    // program. Only a hang misses its deadline.
    template <typename F>
    static void bounded(F&& f)
    {
        overlaytest::finishesWithin(std::chrono::seconds(30), "a script's callback", std::forward<F>(f));
    }

    // One render of the device's scripts into a black saved image.
    void render(ScriptManager& manager)
    {
        std::fill(pixels.begin(), pixels.end(), Black);
        const auto g = app::QtView::createMemoryGraphics(pixels.data(), W, H, W * 4, cvngx::PixelFormat_RGB32, true);
        bounded([&] { manager.onRender(g.get()); });
        g->context()->end();
    }

    int goodSquare() const
    {
        int n = 0;
        for (int y = 1060; y < 1070; ++y)
            for (int x = 1900; x < 1910; ++x)
                n += pixels[size_t(y) * W + size_t(x)] == Red;
        return n;
    }

    // Whether the line holds one of the alternatives (separated by '|'). With anyLine, an
    // alternative's place in the script ("[string \"hostile.lua\"]:4: ") may be any line of it.
    static bool holdsOneOf(const std::string& line, const std::string& alternatives, bool anyLine = false)
    {
        static const std::string place = "[string \"hostile.lua\"]:";
        size_t from = 0;
        while (true) {
            const size_t bar = alternatives.find('|', from);
            std::string alternative = alternatives.substr(from, bar - from);
            bool placed = true;
            if (anyLine && alternative.rfind(place, 0) == 0) {
                const size_t text = alternative.find(": ", place.size());
                placed = line.find(place) != std::string::npos;
                alternative = text == std::string::npos ? alternative : alternative.substr(text + 2);
            }
            if (placed && line.find(alternative) != std::string::npos)
                return true;
            if (bar == std::string::npos)
                return false;
            from = bar + 1;
        }
    }

    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(W) * H, Black);
};

TEST_P(HostileScript, IsStoppedWhileTheOtherScriptKeepsDrawing)
{
    const Hostile& hostile = GetParam();
    writeScript("good.lua", GoodScript);
    writeScript("hostile.lua", std::string(hostile.values) + hostile.script);
    ScriptManager manager;
    // The top levels run with the clock standing still, unless the row's own top level loops
    // (a loop at the start of a line): what is asserted is what the callbacks do, and a busy
    // machine could otherwise stop a top level that only defines them.
    bool enabled = false;
    bounded([&] {
        const std::string script = std::string("\n") + hostile.script;
        const bool loopsAtTopLevel = script.find("\nwhile ") != std::string::npos ||
                                     script.find("\nfor ") != std::string::npos ||
                                     script.find("\nrepeat") != std::string::npos;
        std::optional<overlaytest::FrozenScriptClock> frozen{std::in_place};
        ASSERT_TRUE(manager.setScriptEnabled("good", true));
        if (loopsAtTopLevel && *hostile.values == '\0')
            frozen.reset();
        enabled = manager.setScriptEnabled("hostile", true);
    });
    ASSERT_TRUE(enabled);
    // Neither script has an onLoad; nothing else is reported but a top level that fails.
    auto loadLines = errors();
    if (*hostile.loaded != '\0') {
        ASSERT_GE(loadLines.size(), 2u) << testing::PrintToString(loadLines);
        const std::string failed = loadLines[1];
        EXPECT_EQ(failed.rfind("LUA: error running the top level of script 'hostile.lua': ", 0), 0u) << failed;
        EXPECT_NE(failed.find(hostile.loaded), std::string::npos) << failed;
        loadLines.erase(loadLines.begin() + 1);
    }
    EXPECT_EQ(loadLines, (std::vector<std::string>{"LUA: function 'onLoad' is not implemenetd. (script 'good.lua')",
                                                   "LUA: function 'onLoad' is not implemenetd. (script 'hostile.lua')"}));

    // Twice: the script is stopped again at the next render, and the program goes on. The same
    // line is not written again; where either of two outcomes may come first (a deep recursion
    // meets the stack's end or the time limit, as fast as the machine is), the second round may
    // meet the other one and write its line.
    const bool eitherOutcome = std::string(hostile.message).find('|') != std::string::npos;
    // A row that expects a refusal, or no line at all, runs its renders with the clock standing
    // still: what is asserted is the refusal or the silence, and on a busy machine the limit
    // could otherwise come first.
    const bool timeLimit = std::string(hostile.message).find("timeout") != std::string::npos;
    const bool still = !timeLimit;
    // Where a row's time runs out is the machine's: on a busy one the 33 ms may be gone before
    // the script reaches the loop the row names (a coroutine resumed once the time is up stops
    // at the call that resumes it), in either round. Such a row is judged by its message, at any
    // line of the script, and the second round may write its own line.
    //
    // Under the steady clock the good script's own 33 ms may run out too, when its thread waits
    // that long for a processor on a busy machine: such a round says nothing of what the hostile
    // script did to it. The good script must draw undisturbed in at least one of the two rounds,
    // and wherever it was not stopped.
    std::string first;
    int undisturbed = 0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        log.clear();
        {
            std::optional<overlaytest::FrozenScriptClock> frozen;
            if (still)
                frozen.emplace();
            render(manager);
        }
        auto lines = errors();
        const bool goodStopped = std::erase_if(lines, [](const std::string& line) {
                                     return line.find("[string \"good.lua\"]") != std::string::npos &&
                                            line.find(app::ScriptTimeLimit::TimeoutMessage) != std::string::npos;
                                 }) > 0;
        if (*hostile.message == '\0' || (round == 1 && (lines.empty() || !(eitherOutcome || timeLimit)))) {
            EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
        } else {
            ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
            if (round == 0)
                first = lines[0];
            else
                EXPECT_NE(lines[0], first) << "written twice";
            // A failed render, or what the script was refused, naming it.
            EXPECT_TRUE(lines[0].rfind("LUA: error running function onRender: ", 0) == 0 ||
                        lines[0].rfind("LUA: script 'hostile.lua' ", 0) == 0)
                << lines[0];
            EXPECT_TRUE(holdsOneOf(lines[0], hostile.message, timeLimit)) << lines[0];
        }
        if (!goodStopped) {
            EXPECT_EQ(goodSquare(), 100);
            ++undisturbed;
        }
    }
    EXPECT_GE(undisturbed, 1) << "the good script was stopped by the time limit in both rounds";
    EXPECT_TRUE(manager.isScriptEnabled("hostile"));
    EXPECT_EQ(lua_gettop(scriptOf(manager, "hostile")->interpreter()), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileScript, ::testing::ValuesIn(hostileScripts),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
