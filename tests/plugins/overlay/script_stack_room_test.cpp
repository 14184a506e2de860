// The library functions of overlay scripts that give or pass on as many values as the script
// asks for (the formats of the lines iterators, unpacked ranges, bytes and code points, the
// values a coroutine passes) make room for them first: up to the library's own limits they give
// what the Lua library's own functions give, and past them they fail with its messages, also
// where little room is left on the stack (the call made from deep in the script's own calls).

#include "overlay_test_support.h"
#include "script_pattern_oracle.h"

#include <string>
#include <vector>

namespace {

// Defined alike in the script and in the library's interpreter. outcome runs f with the
// arguments in protected mode, from `depth` calls of the script's own deep (each with locals of
// its own), and tells how many values it gave and the first and last of them, or its error.
// linesOf calls one of the three lines functions with `count` formats "l" over the file LINES
// (a line per number from 1 to 300) and reads once; the files it opened are closed.
constexpr const char* Counting = "function outcome(depth, f, ...)\n"
                                 "  local function deeper(n, ...)\n"
                                 "    if n > 0 then\n"
                                 "      local a, b, c, d = n, n, n, n\n"
                                 "      local r = table.pack(deeper(n - 1, ...))\n"
                                 "      return table.unpack(r, 1, r.n)\n"
                                 "    end\n"
                                 "    return pcall(f, ...)\n"
                                 "  end\n"
                                 "  local r = table.pack(deeper(depth, ...))\n"
                                 "  if not r[1] then return 'error: ' .. tostring(r[2]) end\n"
                                 "  return (r.n - 1) .. ' ' .. tostring(r[2]) .. ' ' .. tostring(r[r.n])\n"
                                 "end\n"
                                 "function formats(count)\n"
                                 "  local t = {}\n"
                                 "  for i = 1, count do t[i] = 'l' end\n"
                                 "  return table.unpack(t, 1, count)\n"
                                 "end\n"
                                 "function linesOf(form, count, depth)\n"
                                 "  local opened\n"
                                 "  local function read(...)\n"
                                 "    local iterator, _, _, file\n"
                                 "    if form == 'io.lines' then\n"
                                 "      iterator, _, _, file = io.lines(LINES, ...)\n"
                                 "      opened = file\n"
                                 "    elseif form == 'io.lines of the default input' then\n"
                                 "      opened = io.input(LINES)\n"
                                 "      iterator = io.lines(nil, ...)\n"
                                 "    else\n"
                                 "      opened = io.open(LINES)\n"
                                 "      iterator = opened:lines(...)\n"
                                 "    end\n"
                                 "    return iterator()\n"
                                 "  end\n"
                                 "  local result = outcome(depth, read, formats(count))\n"
                                 "  if opened then opened:close() end\n"
                                 "  collectgarbage()\n"
                                 "  return result\n"
                                 "end\n";

class ScriptStackRoom : public overlaytest::BesideTheLibrary {
protected:
    ScriptStackRoom() : BesideTheLibrary(Counting)
    {
        std::string text;
        for (int i = 1; i <= 300; ++i)
            text += std::to_string(i) + "\n";
        const std::filesystem::path lines = home.path() / "lines.txt";
        testsupport::write_file_bytes(lines, text);
        for (lua_State* L : {script->interpreter(), library.get()}) {
            lua_pushstring(L, lines.string().c_str());
            lua_setglobal(L, "LINES");
        }
    }

    // The outcome of the expression in the script's interpreter equals the library's.
    void compare(const std::string& expression)
    {
        SCOPED_TRACE(expression);
        const std::string expected = patterntest::chunkOutcome(library.get(), "return " + expression);
        ASSERT_EQ(expected.rfind("ok: ", 0), 0u) << expected;
        const app::ScriptTimeLimit::Entry entry(script->interpreter());
        EXPECT_EQ(patterntest::chunkOutcome(script->interpreter(), "return " + expression), expected);
    }
};

// 250 formats is the library's most; from 18 on they pass the room every C function is given.
TEST_F(ScriptStackRoom, LinesTakeTheFormatsTheLibraryTakes)
{
    const std::vector<int> counts = {0, 1, 17, 18, 19, 20, 21, 22, 100, 249, 250, 251, 252, 1000};
    for (const char* form : {"io.lines", "io.lines of the default input", "file:lines"})
        for (const int count : counts)
            compare("linesOf('" + std::string(form) + "', " + std::to_string(count) + ", 0)");
}

// However deep the call, the room left on the stack where it is made is no matter: the stack
// grows by steps, so one of the depths leaves little of it.
TEST_F(ScriptStackRoom, LinesFromDeepInTheScript)
{
    for (const char* form : {"io.lines", "io.lines of the default input", "file:lines"})
        for (int depth = 1; depth <= 48; ++depth)
            for (const int count : {19, 20, 21, 22, 23, 250})
                compare("linesOf('" + std::string(form) + "', " + std::to_string(count) + ", " +
                        std::to_string(depth) + ")");
}

// The other functions that give or pass on values by the count the script asks for, at and past
// the library's limits (a million values on the stack, fewer by what the call itself holds).
TEST_F(ScriptStackRoom, ManyValuesAsTheLibraryGivesThem)
{
    const char* cases[] = {
        "outcome(0, table.unpack, {}, 1, 999900)",
        "outcome(0, table.unpack, {}, 1, 1000000)",
        "outcome(0, table.unpack, {}, 1, 1 << 40)",
        "outcome(20, table.unpack, {'first'}, 1, 25)",
        "outcome(0, string.byte, ('x'):rep(999900), 1, -1)",
        "outcome(0, string.byte, ('x'):rep(1000000), 1, -1)",
        "outcome(0, utf8.codepoint, ('x'):rep(1000000), 1, -1)",
        "outcome(0, string.unpack, ('b'):rep(16000), ('x'):rep(16000))",
        "outcome(0, function() return coroutine.wrap(function(...) return ... end)(table.unpack({}, 1, 999000)) end)",
        "outcome(0, coroutine.wrap(function() return table.unpack({}, 1, 999000) end))",
        "outcome(0, string.find, ('a'):rep(40), ('(a)'):rep(32))",
        "outcome(0, string.match, ('a'):rep(40), ('(a)'):rep(33))",
        "outcome(0, string.gsub, ('a'):rep(40), ('(a)'):rep(32), function(...) return select('#', ...) end)",
    };
    for (const char* c : cases)
        compare(c);
}

} // namespace
