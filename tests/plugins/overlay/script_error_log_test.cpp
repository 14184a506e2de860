// What a script's failures leave in the log: each distinct line once, and a count naming the
// script about once a minute while it repeats, so that a script failing at every render does not
// push the log's earlier history out. (A bound's message names the script: see the memory
// limit's tests.)

#include "overlay_test_support.h"

#include "plugins/overlay/host/script_error_log.h"

#include <algorithm>
#include <atomic>

namespace {

using Clock = std::chrono::steady_clock;

class ScriptErrorLog : public overlaytest::ScriptHost {
protected:
    // A clock that moves only when the test moves it.
    ScriptErrorLog() { app::ScriptTimeLimit::test_seams::set_clock(&now); }
    ~ScriptErrorLog() override { app::ScriptTimeLimit::test_seams::set_clock(nullptr); }

    static Clock::time_point now() { return Clock::time_point(Clock::duration(ticks.load())); }
    static void advance(std::chrono::seconds by)
    {
        ticks += std::chrono::duration_cast<Clock::duration>(by).count();
    }
    static inline std::atomic<Clock::rep> ticks{0};

    void render(app::LuaScript& script, int times)
    {
        for (int i = 0; i < times; ++i)
            script.onRender(state, liveView);
    }
};

TEST_F(ScriptErrorLog, ASyntaxErrorIsLoggedOnceAtLoadWithTheScriptLineAndMessage)
{
    const auto script = load("function onRender()\n  drawLine(0, 0, 1, 1\nend\n");
    ASSERT_EQ(errors().size(), 1u) << testing::PrintToString(errors());
    EXPECT_EQ(errors()[0], "LUA: script 'test.lua' cannot be loaded: [string \"test.lua\"]:3: ')' expected (to "
                           "close '(' at line 2) near 'end'");
    log.clear();
    render(*script, 40);
    EXPECT_EQ(errors(), std::vector<std::string>{"LUA: function 'onRender' is not implemenetd. (script 'test.lua')"});
}

TEST_F(ScriptErrorLog, ARepeatedErrorIsCountedAboutOnceAMinute)
{
    const auto script = load("function onRender()\n  error('failed', 0)\nend\n");
    const std::string line = "LUA: error running function onRender: failed (script 'test.lua')";
    render(*script, 100);
    EXPECT_EQ(errors(), std::vector<std::string>{line});

    advance(std::chrono::seconds(30));
    render(*script, 100);
    EXPECT_EQ(errors().size(), 1u);
    advance(std::chrono::seconds(31));
    render(*script, 1);
    const auto lines = errors();
    ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[1], "LUA: script 'test.lua' reported this error 200 more times in 61 s: " + line);

    // Other callbacks' lines are distinct lines; the count starts afresh after a report.
    log.clear();
    script->onLoad(state);
    render(*script, 9);
    advance(std::chrono::seconds(60));
    render(*script, 1);
    EXPECT_EQ(errors(), (std::vector<std::string>{"LUA: function 'onLoad' is not implemenetd. (script 'test.lua')",
                                                  "LUA: script 'test.lua' reported this error 10 more times in "
                                                  "60 s: " + line}));
}

TEST_F(ScriptErrorLog, LinesThatAllDifferAreCountedBeyondAFew)
{
    const auto script = load("n = 0\nfunction onRender()\n  n = n + 1\n  error('failure ' .. n, 0)\nend\n");
    render(*script, 50);
    const size_t distinct = app::ScriptErrorLog::MaxDistinctLines;
    const auto lines = errors();
    ASSERT_EQ(lines.size(), distinct) << testing::PrintToString(lines);
    EXPECT_EQ(lines.back(),
              "LUA: error running function onRender: failure " + std::to_string(distinct) + " (script 'test.lua')");
    advance(std::chrono::seconds(60));
    render(*script, 1);
    ASSERT_EQ(errors().size(), distinct + 1);
    EXPECT_EQ(errors().back(), "LUA: script 'test.lua' reported " + std::to_string(50 - distinct + 1) +
                                   " other errors in 60 s.");
}

// Each script has its own log: the same failure of two scripts is logged for each.
TEST_F(ScriptErrorLog, EachScriptHasItsOwn)
{
    const auto first = load("function onRender() error('failed', 0) end\n", "first.lua");
    const auto second = load("function onRender() error('failed', 0) end\n", "second.lua");
    render(*first, 3);
    render(*second, 3);
    EXPECT_EQ(errors().size(), 2u);
}

// What a script's calls of the script functions get wrong is the script's too: reported through
// its log, naming it, and counted while it repeats, however fast the script repeats it.
TEST_F(ScriptErrorLog, TheScriptFunctionsReportThroughTheScriptsLog)
{
    const auto script = load("function onRender()\n"
                             "  for i = 1, 1000 do getIntParameter({}) getColorParameter('none') getString('No/Such') end\n"
                             "end\n");
    render(*script, 3);
    const auto lines = errors();
    ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "LUA: getIntParameter -> parameter name is empty. (script 'test.lua')");
    EXPECT_EQ(lines[1].rfind("Localization::getString failed: ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("(script 'test.lua')"), std::string::npos) << lines[1];
    std::vector<std::string> warnings;
    for (const auto& line : log.lines())
        if (line.level == spdlog::level::warn)
            warnings.push_back(line.text);
    EXPECT_EQ(warnings, std::vector<std::string>{"Unknow COLOR Parameter: none (script 'test.lua')"});
}

// The characters of a UTF-8 text.
size_t characters(const std::string& text)
{
    return size_t(std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A script's message can be as long as its strings: each line is cut after 1,000 characters
// and says how many more there were, so that a script whose every render fails with a new
// message of megabytes leaves a few kilobytes in the log.
TEST_F(ScriptErrorLog, LongLinesAreCutWithTheCountOfWhatWasCut)
{
    const auto script = load("n = 0\n"
                             "function onRender()\n"
                             "  n = n + 1\n"
                             "  error(n .. ('x'):rep(4 << 20), 0)\n"
                             "end\n");
    render(*script, 40);
    const auto lines = errors();
    ASSERT_EQ(lines.size(), app::ScriptErrorLog::MaxDistinctLines);
    size_t written = 0;
    for (const auto& line : lines)
        written += line.size();
    EXPECT_LT(written, app::ScriptErrorLog::MaxDistinctLines * 1100);
    const std::string prefix = "LUA: error running function onRender: 1";
    EXPECT_EQ(lines[0], prefix + std::string(1000 - prefix.size(), 'x') + "... (" +
                            std::to_string(prefix.size() - 1 + (4 << 20) + 1 - 1000) +
                            " more characters) (script 'test.lua')");

    // Characters, not bytes, and never a part of one.
    log.clear();
    const auto accented = load("function onRender() error(('\xC3\xA9'):rep(3000), 0) end\n", "accented.lua");
    render(*accented, 1);
    ASSERT_EQ(errors().size(), 1u);
    const std::string line = errors()[0];
    const std::string cut = line.substr(0, line.find("..."));
    EXPECT_EQ(characters(cut), 1000u);
    EXPECT_NE(line.find("... (2038 more characters)"), std::string::npos) << line;

    // The message of a script that cannot be loaded, too.
    log.clear();
    load("x = '" + std::string(5000, 'a') + "\n", "unfinished.lua");
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(characters(errors()[0].substr(0, errors()[0].find("... ("))), 1000u) << errors()[0];
}

} // namespace
