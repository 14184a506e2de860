// The functions of overlay scripts that walk their arguments (print, io.write, file:write, warn)
// answer as the library's, and keep the time limit without cutting what a script writes: a call
// of a few pieces (a record of a log) is written whole or not at all, and one call of many long
// pieces (a thousand references to one long string) stops at the limit, as a loop of calls
// would, instead of holding the script's thread for as long as all of it takes.

#include "overlay_test_support.h"
#include "plugins/overlay/library/script_writes.h"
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

// The same call with as many pieces as stay within the bound, on the same clock: written whole,
// though the limit comes while it writes. (A warning the limit stops is dropped whole instead.)
class ScriptWritesWithinTheBound : public overlaytest::ScriptHost {};

TEST_F(ScriptWritesWithinTheBound, ACallIsWrittenWholeThoughTheLimitComesWhileItWrites)
{
    constexpr size_t PieceSize = 64 << 10;
    constexpr size_t Pieces = app::ScriptWrites::WholeCallBytes / (PieceSize + app::ScriptWrites::BytesCountedPerPiece);
    for (const Walked& row : walked) {
        if (std::string(row.name) == "Warn")
            continue;
        SCOPED_TRACE(row.name);
        log.clear();
        const auto script = load(fmt::format("s = ('x'):rep({})\n"
                                             "t = {{}}\n"
                                             "for i = 1, {} do t[i] = s end\n"
                                             "{}\n"
                                             "function onRender()\n"
                                             "  {}(table.unpack(t))\n"
                                             "  reached = true\n"
                                             "end\n",
                                             PieceSize, Pieces, row.setup, row.call));
        std::string printed;
        {
            const overlaytest::TickingScriptClock ticking;
            testsupport::CaptureFd output(1);
            script->onRender(state, liveView);
            printed = output.finish();
        }
        EXPECT_EQ(errors(), std::vector<std::string>{});
        EXPECT_EQ(eval(*script, "reached"), "true");
        if (std::string(row.name) == "Print") {
            EXPECT_EQ(printed.size(), Pieces * (PieceSize + 1));
        } else {
            const std::string file = std::string(row.name) == "FileWrite" ? "out" : "io.output()";
            EXPECT_EQ(eval(*script, file + ":seek('end')"), std::to_string(Pieces * PieceSize));
        }
    }
}

// A measurement log kept by a script, one record of several pieces per call, written in a loop
// that the limit stops at every render: the record of the call the limit stops is written whole
// or not at all, never cut between its pieces (which would glue the next record to its rest).
struct Logged {
    const char* name;
    const char* setup; // at the top level: where the records go
    const char* call;  // writes the record of render and i: m, render, i, i * 7 (and wide)
    char separator;
    const char* flush; // for records written to a file, answers true
    int renders = 9;   // no fewer than a call's looks at the limit; fewer than switch a script off
    size_t wide = 0;   // the length of a last field of 'w's, a piece of its own
};

void PrintTo(const Logged& row, std::ostream* out)
{
    *out << row.name;
}

const Logged logged[] = {
    {"FileWrite", "out = io.open(logName, 'w')", "out:write('m,', render, ',', i, ',', i * 7, '\\n')", ',',
     "out:flush() ~= nil"},
    {"IoWrite", "io.output(logName)", "io.write('m,', render, ',', i, ',', i * 7, '\\n')", ',',
     "io.output():flush() ~= nil"},
    {"Print", "", "print('m', render, i, i * 7)", '\t', ""},
    // A piece longer than print writes at a time (megabytes at each render: fewer renders).
    {"PrintWide", "", "print('m', render, i, i * 7, wide)", '\t', "", 3, 300 << 10},
};

// Whether the line is a record as the rows write them, whatever its numbers.
bool wellFormed(std::string_view line, const Logged& row)
{
    std::vector<std::string_view> fields;
    for (size_t from = 0, end = 0; end < line.size(); from = end + 1) {
        end = std::min(line.find(row.separator, from), line.size());
        fields.push_back(line.substr(from, end - from));
    }
    const auto number = [](std::string_view field) {
        return !field.empty() && field.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return fields.size() == (row.wide ? 5u : 4u) && fields[0] == "m" && number(fields[1]) && number(fields[2]) &&
           number(fields[3]) &&
           (!row.wide || (fields[4].size() == row.wide && fields[4].find_first_not_of('w') == std::string_view::npos));
}

class ScriptWritesWhole : public overlaytest::ScriptHost, public ::testing::WithParamInterface<Logged> {};

TEST_P(ScriptWritesWhole, ARecordTheLimitStopsIsWrittenWholeOrNotAtAll)
{
    const Logged& row = GetParam();
    const std::string logName = (home.path() / "log.csv").string();
    const auto script = load(fmt::format("logName = '{}'\n"
                                         "wide = ('w'):rep({})\n"
                                         "{}\n"
                                         "render = 0\n"
                                         "returned = {{}}\n"
                                         "function onRender()\n"
                                         "  render = render + 1\n"
                                         "  returned[render] = 0\n"
                                         "  for look = 2, render do tostring(look) end\n"
                                         "  for i = 1, math.maxinteger do\n"
                                         "    {}\n"
                                         "    returned[render] = i\n"
                                         "  end\n"
                                         "end\n",
                                         logName, row.wide, row.setup, row.call));
    // Each render looks at the limit once more before its records (tostring does), so that the
    // limit falls at another place of a call in each.
    const int renders = row.renders;
    std::string printed;
    {
        const overlaytest::TickingScriptClock ticking;
        testsupport::CaptureFd output(1);
        for (int render = 0; render < renders; ++render)
            script->onRender(state, liveView);
        printed = output.finish();
    }
    // Every render stopped by the limit (the log writes a repeated line once).
    ASSERT_EQ(errors(), std::vector<std::string>{"LUA: error running function onRender: [string \"test.lua\"]:11: "
                                                 "lua script timeout."});
    if (*row.flush) {
        EXPECT_EQ(eval(*script, row.flush), "true");
    }
    // What the script wrote, and every line of it. The program's log writes to standard output too,
    // a line at a time: its lines are not the script's.
    const std::string text = *row.flush ? testsupport::read_file_bytes(logName) : printed;
    std::string written;
    size_t lines = 0;
    size_t malformed = 0;
    for (size_t from = 0, end = 0; from < text.size(); from = end + 1) {
        end = std::min(text.find('\n', from), text.size());
        const std::string_view line = std::string_view(text).substr(from, end - from);
        if (!*row.flush && line.starts_with('['))
            continue;
        written.append(text, from, end + 1 - from); // with its line end, if it has one
        ++lines;
        malformed += !wellFormed(line, row);
    }
    EXPECT_EQ(malformed, 0u) << "of " << lines << " lines";
    // The records of the calls that returned, and nothing of those the limit stopped.
    const std::string wide = row.wide ? row.separator + std::string(row.wide, 'w') : "";
    std::string expected;
    for (int render = 1; render <= renders; ++render) {
        const int returned = std::stoi(eval(*script, fmt::format("returned[{}]", render)));
        EXPECT_GT(returned, 0) << "render " << render;
        for (int i = 1; i <= returned; ++i)
            expected += fmt::format("m{0}{1}{0}{2}{0}{3}{4}\n", row.separator, render, i, i * 7, wide);
    }
    EXPECT_TRUE(written == expected) << "written " << written.size() << " bytes, expected " << expected.size();
}

INSTANTIATE_TEST_SUITE_P(Table, ScriptWritesWhole, ::testing::ValuesIn(logged),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
