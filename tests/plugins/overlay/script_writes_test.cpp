// The functions of overlay scripts that walk their arguments (print, io.write, file:write, warn)
// answer as the library's, and look at the time limit between the pieces: one call of many long
// pieces (a thousand references to one long string) stops at the limit, as a loop of calls
// would, instead of holding the script's thread for as long as all of it takes.

#include "overlay_test_support.h"
#include "script_pattern_oracle.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// A file of the test's, named in both interpreters: what the writes left there is compared.
constexpr const char* WrittenFileReader = "function written(name)\n"
                               "  local f = io.open(name, 'rb') local text = f:read('a') f:close() return text\n"
                               "end\n";

class ScriptWriting : public overlaytest::BesideTheLibrary {
protected:
    ScriptWriting() : BesideTheLibrary(WrittenFileReader) {}

    std::string file(const std::string& name) const { return (home.path() / name).string(); }

    // The outcome of the chunk in the interpreter, with what it printed.
    static std::string outcome(lua_State* L, const std::string& chunk)
    {
        testsupport::CaptureFd output(1);
        std::string result = patterntest::chunkOutcome(L, chunk);
        return result + " printed [" + output.finish() + "]";
    }

    void compare(const std::string& chunk)
    {
        SCOPED_TRACE(chunk);
        const std::string expected = outcome(library.get(), chunk);
        const app::ScriptTimeLimit::Entry entry(script->interpreter());
        EXPECT_EQ(outcome(script->interpreter(), chunk), expected);
    }
};

TEST_F(ScriptWriting, AnswerAsTheLibrarys)
{
    const std::string out = file("out.txt");
    const std::string readOnly = file("read.txt");
    testsupport::write_file_bytes(readOnly, "r");
    const std::string chunks[] = {
        // Pieces of every kind, numbers as the library writes them.
        "local f = io.open('" + out + "', 'w') local r = f:write('a', 1, 2.5, -0.0, 1e100, 'b', '', 3) "
        "f:close() return r == f, written('" + out + "')",
        "local f = io.output('" + out + "') local r = io.write('x', 7, 'y') io.close() return r == f, written('" + out + "')",
        // A wrong piece: the pieces before it are written, and the error names it.
        "local f = io.open('" + out + "', 'w') local ok, e = pcall(f.write, f, 'a', 'b', {}, 'c') f:close() "
        "return ok, e, written('" + out + "')",
        "local f = io.open('" + out + "', 'w') local ok, e = pcall(function() return f:write('a', nil) end) f:close() "
        "return ok, e, written('" + out + "')",
        "io.output('" + out + "') local ok, e = pcall(io.write, 'a', true) io.close() return ok, e, written('" + out + "')",
        // A closed file: its error comes before the pieces'.
        "local f = io.open('" + out + "', 'w') f:close() return pcall(f.write, f, {}, 'x')",
        "io.output('" + out + "') io.close() return pcall(io.write, {}, 'x')",
        // A write that fails ends the writing; the pieces after it are still checked.
        "local f = io.open('" + readOnly + "') return f:write('a', 'b', 3)",
        "local f = io.open('" + readOnly + "') return pcall(f.write, f, 'a', 'b', {})",
        // One piece or none, as the library.
        "local f = io.open('" + out + "', 'w') local r = f:write() f:close() return r == f, written('" + out + "')",
        "return pcall(io.write)",
        // print: each argument as tostring makes it.
        "print('a', 1, 2.5, nil, true, setmetatable({}, {__tostring = function() return 'T' end}))",
        "print()",
        "return pcall(print, setmetatable({}, {__tostring = function() return {} end}))",
        "return pcall(print, 'before', setmetatable({}, {__tostring = function() error('E', 0) end}))",
        "print('a\\0b', ('x'):rep(300000))",
        // warn: every piece a string or a number, checked before any of it counts.
        "return pcall(warn)",
        "return pcall(warn, 'a', {})",
        "return pcall(warn, 1, 2)",
    };
    for (const std::string& chunk : chunks)
        compare(chunk);
}

// A call of 2,000 pieces of 64 KiB (128 MiB in all) on a clock that moves a millisecond at each
// look: the call stops at the time limit, which the library's call would not look at.
struct Walked {
    const char* name;
    const char* setup; // at the top level, beside the pieces t
    const char* call;  // given the pieces
};

void PrintTo(const Walked& row, std::ostream* out)
{
    *out << row.name;
}

const Walked walked[] = {
    {"Print", "", "print"},
    {"IoWrite", "io.output(io.tmpfile())", "io.write"},
    {"FileWrite", "out = io.tmpfile()", "out:write"},
    {"Warn", "warn('@on')", "warn"},
};

class ScriptWritesAtTheLimit : public overlaytest::ScriptHost, public ::testing::WithParamInterface<Walked> {};

TEST_P(ScriptWritesAtTheLimit, ACallOfManyLongPiecesStopsAtTheLimit)
{
    const Walked& row = GetParam();
    const auto script = load(std::string("s = ('x'):rep(64 << 10)\n"
                                         "t = {}\n"
                                         "for i = 1, 2000 do t[i] = s end\n") +
                             row.setup +
                             "\n"
                             "function onRender()\n"
                             "  if stopped then warn('after') return end\n"
                             "  stopped = true\n"
                             "  " +
                             row.call +
                             "(table.unpack(t))\n"
                             "  reached = true\n"
                             "end\n");
    std::string printed;
    {
        const overlaytest::TickingScriptClock ticking;
        testsupport::CaptureFd output(1);
        script->onRender(state, liveView);
        printed = output.finish();
    }
    EXPECT_EQ(errors(), std::vector<std::string>{"LUA: error running function onRender: [string \"test.lua\"]:8: "
                                                 "lua script timeout."});
    EXPECT_EQ(eval(*script, "reached"), "nil");
    // Some of it, not all of it.
    EXPECT_LT(printed.size(), size_t(2000) << 16);
    if (std::string(row.name) == "Print") {
        EXPECT_GT(printed.size(), 0u);
    }
    if (std::string(row.name) == "FileWrite") {
        EXPECT_EQ(eval(*script, "out:seek('end') < 2000 * (64 << 10)"), "true");
    }

    // A message the limit cut short is dropped: the next warning is one of its own.
    script->onRender(state, liveView);
    std::vector<std::string> warnings;
    for (const auto& line : log.lines())
        if (line.level == spdlog::level::warn)
            warnings.push_back(line.text);
    if (std::string(row.name) == "Warn") {
        EXPECT_EQ(warnings, std::vector<std::string>{"LUA: warning: after (script 'test.lua')"});
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ScriptWritesAtTheLimit, ::testing::ValuesIn(walked),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
