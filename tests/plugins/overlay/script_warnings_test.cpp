// A script's warnings (warn) go to its log as every other line it causes: named, cut after
// 1,000 characters and counted while they repeat, never to the program's standard error. The
// control messages mean what they mean in the library: off at first, "@on" and "@off".

#include "overlay_test_support.h"

#include <atomic>
#include <sstream>

namespace {

using Clock = std::chrono::steady_clock;

class ScriptWarnings : public overlaytest::ScriptHost {
protected:
    // A clock that moves only when the test moves it.
    ScriptWarnings() { app::ScriptTimeLimit::test_seams::set_clock(&now); }
    ~ScriptWarnings() override { app::ScriptTimeLimit::test_seams::set_clock(nullptr); }

    static Clock::time_point now() { return Clock::time_point(Clock::duration(ticks.load())); }
    static void advance(std::chrono::seconds by) { ticks += std::chrono::duration_cast<Clock::duration>(by).count(); }
    static inline std::atomic<Clock::rep> ticks{0};

    // Renders the script, and answers what the renders wrote to standard error.
    std::string render(app::LuaScript& script, int times)
    {
        testsupport::CaptureFd standardError(2);
        for (int i = 0; i < times; ++i)
            script.onRender(state, liveView);
        return standardError.finish();
    }

    std::vector<std::string> warnings() const
    {
        std::vector<std::string> out;
        for (const auto& line : log.lines())
            if (line.level == spdlog::level::warn)
                out.push_back(line.text);
        return out;
    }
};

TEST_F(ScriptWarnings, AFloodOfLongWarningsIsOneLineCutNamedAndCounted)
{
    const auto script = load("warn('@on')\nfunction onRender()\n  warn(('x'):rep(1 << 20))\nend\n");
    EXPECT_EQ(render(*script, 40), "");
    advance(std::chrono::seconds(60));
    EXPECT_EQ(render(*script, 1), "");
    const std::string prefix = "LUA: warning: ";
    const std::string line = prefix + std::string(1000 - prefix.size(), 'x') + "... (" +
                             std::to_string(prefix.size() + (1 << 20) - 1000) + " more characters) (script 'test.lua')";
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              line, "LUA: script 'test.lua' reported this error 40 more times in 60 s: " + line}));
    EXPECT_TRUE(errors().empty()) << testing::PrintToString(errors());
}

// A message of many pieces is one line, however large: the pieces beyond the cut are counted,
// not kept (these sixteen would be 32 MiB).
TEST_F(ScriptWarnings, AMessageOfManyLongPiecesIsOneLineCut)
{
    const auto script = load("warn('@on')\n"
                             "function onRender()\n"
                             "  local s = ('\xC3\xA9'):rep(1 << 20)\n"
                             "  local t = {}\n"
                             "  for i = 1, 16 do t[i] = s end\n"
                             "  warn(table.unpack(t))\n"
                             "end\n");
    EXPECT_EQ(render(*script, 1), "");
    const std::string prefix = "LUA: warning: ";
    std::string kept;
    for (size_t i = prefix.size(); i < 1000; ++i)
        kept += "\xC3\xA9";
    EXPECT_EQ(warnings(),
              std::vector<std::string>{prefix + kept + "... (" + std::to_string(prefix.size() + 16 * (1 << 20) - 1000) +
                                       " more characters) (script 'test.lua')"});
}

// The messages the library's own warning function writes ("Lua warning: ..." lines on standard
// error) for the code, run in a plain interpreter.
std::vector<std::string> libraryWarnings(const std::string& code)
{
    std::unique_ptr<lua_State, decltype(&lua_close)> state(luaL_newstate(), &lua_close);
    luaL_openlibs(state.get());
    testsupport::CaptureFd standardError(2);
    if (luaL_dostring(state.get(), code.c_str()) != LUA_OK)
        ADD_FAILURE() << lua_tostring(state.get(), -1);
    std::vector<std::string> out;
    std::istringstream lines(standardError.finish());
    const std::string mark = "Lua warning: ";
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(mark, 0) == 0)
            out.push_back(line.substr(mark.size()));
    return out;
}

struct Warned {
    const char* name;
    const char* code;
    std::vector<std::string> messages;
};

const Warned warned[] = {
    {"OffAtFirst", "warn('not shown')", {}},
    {"PiecesMakeOneMessage", "warn('@on') warn('one', ' piece', ' of three')", {"one piece of three"}},
    {"OnAndOff", "warn('@on') warn('shown') warn('@off') warn('hidden') warn('@on') warn('again')", {"shown", "again"}},
    {"UnknownControlMessagesAreIgnored", "warn('@on') warn('@unknown') warn('@ on') warn('seen')", {"seen"}},
    // A piece of a message of several is no control message while warnings are on...
    {"APieceIsNoControlMessage", "warn('@on') warn('a', '@off') warn('@off', 'b') warn('c')", {"a@off", "@offb", "c"}},
    // ... but while they are off, the last piece of one is, as in the library.
    {"TheLastPieceSwitchesThemOn", "warn('x', '@on') warn('after')", {"after"}},
    {"NumbersAndCoroutines",
     "warn('@on') warn(7, 8.5) coroutine.wrap(function() warn('in a coroutine') end)()",
     {"78.5", "in a coroutine"}},
};

class ScriptWarningControl : public ScriptWarnings, public ::testing::WithParamInterface<Warned> {};

TEST_P(ScriptWarningControl, AsTheLibrarysWarnings)
{
    const Warned& row = GetParam();
    EXPECT_EQ(libraryWarnings(row.code), row.messages) << "the library's own";
    const auto script = load(std::string("function onRender()\n  ") + row.code + "\nend\n");
    EXPECT_EQ(render(*script, 1), "");
    std::vector<std::string> ours;
    for (const std::string& line : warnings()) {
        const std::string prefix = "LUA: warning: ";
        const std::string suffix = " (script 'test.lua')";
        ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
        ASSERT_GE(line.size(), prefix.size() + suffix.size()) << line;
        ASSERT_EQ(line.substr(line.size() - suffix.size()), suffix) << line;
        ours.push_back(line.substr(prefix.size(), line.size() - prefix.size() - suffix.size()));
    }
    EXPECT_EQ(ours, row.messages);
    EXPECT_TRUE(errors().empty()) << testing::PrintToString(errors());
}

INSTANTIATE_TEST_SUITE_P(Table, ScriptWarningControl, ::testing::ValuesIn(warned),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
