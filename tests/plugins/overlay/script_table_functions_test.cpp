// The table and utf8 functions of overlay scripts: they give what the Lua library's own give,
// call by call, with the same errors and the same reads and writes of the table (a script sees
// them through metamethods); they look at the clock by the bytes table.concat copies as well as
// by its elements. (That they stop with the script's time is tested with the time limit; that a
// script cannot change their values while they run, with the debug library's reach.)

#include "overlay_test_support.h"
#include "script_clock.h"
#include "script_pattern_oracle.h"

#include "plugins/overlay/library/script_string_limits.h"

#include <cstdint>
#include <memory>
#include <random>

namespace {

// Defined alike in the script and in the library's interpreter. run(n, items, f, ...) calls f
// on a table of length n holding the items, through metamethods that note every read and
// write, and gives f's outcome, what it did, and the items after it.
constexpr const char* TableHelpers =
    "function show(t, n)\n"
    "  local out = {}\n"
    "  for i = 1, n or #t do local v = rawget(t, i) out[i] = type(v) == 'table' and 'table' or tostring(v) end\n"
    "  return table.concat(out, ',')\n"
    "end\n"
    "function logged(n, items)\n"
    "  local store, log = {}, {}\n"
    "  for i = 1, #items do store[i] = items[i] end\n"
    "  local t = setmetatable({}, {\n"
    "    __index = function(_, k) log[#log + 1] = 'get ' .. tostring(k) return store[k] end,\n"
    "    __newindex = function(_, k, v) log[#log + 1] = 'set ' .. tostring(k) .. '=' .. tostring(v) store[k] = v end,\n"
    "    __len = function() log[#log + 1] = 'len' return n end,\n"
    "    __eq = function() log[#log + 1] = 'eq' return true end})\n"
    "  return t, log, store\n"
    "end\n"
    "function run(n, items, f, ...)\n"
    "  local t, log, store = logged(n, items)\n"
    "  local r = table.pack(pcall(f, t, ...))\n"
    "  r[r.n + 1] = table.concat(log, '; ')\n"
    "  r[r.n + 2] = show(store, 6)\n"
    "  return table.unpack(r, 1, r.n + 2)\n"
    "end\n";

class ScriptTableFunctions : public overlaytest::BesideTheLibrary {
protected:
    ScriptTableFunctions() : BesideTheLibrary(TableHelpers) {}

    // The outcome of the chunk `return <expressions>` in L.
    static std::string outcome(lua_State* L, const std::string& expressions)
    {
        return patterntest::chunkOutcome(L, "return " + expressions);
    }

    std::string ours(const std::string& expressions)
    {
        const app::ScriptTimeLimit::Entry entry(script->interpreter());
        return outcome(script->interpreter(), expressions);
    }
    std::string oracle(const std::string& expressions) { return outcome(library.get(), expressions); }

    void compare(const std::string& expressions)
    {
        SCOPED_TRACE(expressions);
        const std::string expected = oracle(expressions);
        ASSERT_NE(expected.rfind("chunk: ", 0), 0u) << expected;
        EXPECT_EQ(ours(expressions), expected);
    }

    // The calls are compared, not timed.
    overlaytest::FrozenScriptClock frozen;
};

TEST_F(ScriptTableFunctions, GiveWhatTheLibraryGives)
{
    const char* cases[] = {
        // concat
        "run(3, {'a', 'b', 'c'}, table.concat, ', ')",
        "run(3, {'a', 'b', 'c'}, table.concat, ',', 2, 3)",
        "run(3, {'a', {}, 'c'}, table.concat, ',')",
        "run(3, {'a', 'b', 'c'}, table.concat, {})",
        "run(3, {'a', 'b', 'c'}, table.concat, ',', 'x')",
        "pcall(table.concat, {1, {}, 3})",
        "pcall(table.concat, {1, 2, 3}, ', ', 1, 5)",
        "pcall(table.concat, {1, 2.5, 3.0, -0.0, 1e100, math.mininteger, 1 / 0}, ' ')",
        "pcall(table.concat, {'a\\0b', 'c'}, '\\0')",
        "pcall(table.concat, {}, 'x')",
        "pcall(table.concat, {1, 2, 3}, 'x', 3, 1)",
        "pcall(table.concat, {1, 2, 3}, 'x', 2, 2)",
        "pcall(table.concat, {1, 2, 3}, ',', 1.5)",
        "pcall(table.concat, {1, 2, 3}, ',', 2.0, '3')",
        "pcall(table.concat, {1, 2, 3}, ',', math.maxinteger - 1, math.maxinteger)",
        "pcall(table.concat, {1, 2, 3}, ',', math.mininteger, math.mininteger + 1)",
        "pcall(table.concat, {io.stdout})",
        "pcall(table.concat, 'abc')",
        "pcall(table.concat, io.stdout)",
        "pcall(table.concat)",
        "pcall(table.concat, setmetatable({}, {__len = function() return 2.5 end}))",
        "pcall(table.concat, setmetatable({}, {__len = function() return '2' end}), '-')",
        // insert
        "run(3, {'a', 'b', 'c'}, table.insert, 'x')",
        "run(3, {'a', 'b', 'c'}, table.insert, 1, 'x')",
        "run(3, {'a', 'b', 'c'}, table.insert, 2, 'x')",
        "run(3, {'a', 'b', 'c'}, table.insert, 4, 'x')",
        "run(3, {'a', 'b', 'c'}, table.insert, 5, 'x')",
        "run(3, {'a', 'b', 'c'}, table.insert, 0, 'x')",
        "run(3, {'a', 'b', 'c'}, table.insert)",
        "run(3, {'a', 'b', 'c'}, table.insert, 1, 'x', 'y')",
        "run(3, {'a', 'b', 'c'}, table.insert, 'x', 'y')",
        "run(3, {'a', 'b', 'c'}, table.insert, 1.5, 'y')",
        "run(math.maxinteger, {}, table.insert, 'x')",
        "run(math.maxinteger, {}, table.insert, math.maxinteger, 'x')",
        "run(math.mininteger, {}, table.insert, 'x')",
        "pcall(table.insert, nil, 'x')",
        "pcall(table.insert, 'abc', 'x')",
        // remove
        "run(3, {'a', 'b', 'c'}, table.remove)",
        "run(3, {'a', 'b', 'c'}, table.remove, 1)",
        "run(3, {'a', 'b', 'c'}, table.remove, 2)",
        "run(3, {'a', 'b', 'c'}, table.remove, 4)",
        "run(3, {'a', 'b', 'c'}, table.remove, 5)",
        "pcall(table.remove, {1, 2, 3}, 7)",
        "run(0, {}, table.remove)",
        "run(0, {}, table.remove, 0)",
        "run(0, {}, table.remove, 1)",
        "run(0, {}, table.remove, -1)",
        "run(3, {'a', 'b', 'c'}, table.remove, 'x')",
        "run(math.maxinteger, {}, table.remove)",
        "run(math.maxinteger, {}, table.remove, math.maxinteger - 1)",
        "run(math.mininteger, {}, table.remove)",
        "pcall(table.remove, 'abc')",
        // move
        "run(3, {'a', 'b', 'c'}, table.move, 1, 3, 2)",
        "run(3, {'a', 'b', 'c'}, table.move, 2, 3, 1)",
        "run(3, {'a', 'b', 'c'}, table.move, 1, 3, 3)",
        "run(3, {'a', 'b', 'c'}, table.move, 1, 3, 1)",
        "run(3, {'a', 'b', 'c'}, table.move, 3, 1, math.maxinteger)",
        "run(3, {'a', 'b', 'c'}, table.move, 1, 3, math.maxinteger - 2)",
        "run(3, {'a', 'b', 'c'}, table.move, 1, 3, math.maxinteger - 1)",
        "run(3, {'a', 'b', 'c'}, table.move, math.mininteger, 0, 1)",
        "run(3, {'a', 'b', 'c'}, table.move, 0, math.maxinteger, 1)",
        "run(3, {'a', 'b', 'c'}, table.move, 1, 3, 2, (logged(0, {})))",
        "run(3, {'a', 'b', 'c'}, table.move, 1, 3, 2, {})",
        "run(3, {'a', 'b', 'c'}, table.move, 1, 3, 1, 5)",
        "run(3, {'a', 'b', 'c'}, table.move, 3, 1, 1, 5)",
        "pcall(table.move, 5, 'x', 3, 1)",
        "pcall(table.move, {1, 2, 3}, 1, 'x', 1)",
        "pcall(table.move, 'abc', 1, 2, 1)",
        "(function() local d = {} return table.move({1, 2, 3}, 1, 3, 2, d) == d, show(d, 4) end)()",
        // unpack
        "run(3, {'a', 'b', 'c'}, table.unpack)",
        "run(3, {'a', 'b', 'c'}, table.unpack, 2)",
        "run(3, {'a', 'b', 'c'}, table.unpack, 2, 3)",
        "run(3, {'a', 'b', 'c'}, table.unpack, nil, 2)",
        "run(3, {'a', 'b', 'c'}, table.unpack, 3, 1)",
        "run(3, {'a', 'b', 'c'}, table.unpack, 'x')",
        "pcall(table.unpack, {1, 2, 3}, -2)",
        "pcall(table.unpack, {}, 1, 1e7)",
        "pcall(table.unpack, {}, math.mininteger, math.maxinteger)",
        "pcall(table.unpack, {}, math.maxinteger, math.maxinteger)",
        "select('#', table.unpack({}, 1, 100000))",
        "pcall(table.unpack, 5)",
        "pcall(table.unpack, 5, 1, 2)",
        "pcall(table.unpack, 'abc')",
        // sort: the library's, with the script's comparator or '<'
        "run(3, {'c', 'a', 'b'}, table.sort)",
        "run(3, {'c', 'a', 'b'}, table.sort, function(a, b) return a > b end)",
        "(function() local t = {5, 2, 8, 1, 9, 3, 7} table.sort(t) return show(t) end)()",
        "(function() local t = {} for i = 1, 50 do t[i] = {k = i % 5, v = i} end\n"
        "  table.sort(t, function(a, b) return a.k < b.k end)\n"
        "  local o = {} for i = 1, 50 do o[i] = t[i].v end return show(o) end)()",
        "(function() local n = 0 local t = {3, 1, 2, 5, 4}\n"
        "  table.sort(t, function(a, b) n = n + 1 return a < b end) return n, show(t) end)()",
        "pcall(table.sort, {3, 1, 'x'})",
        "pcall(table.sort, {3, 2, 1}, 5)",
        "pcall(table.sort, 5)",
        "pcall(table.sort)",
        "pcall(table.sort, 5, 5)",
        "pcall(table.sort, {3, 2, 1, 4, 5, 8, 7, 6, 9, 1, 3}, function(a, b) return true end)",
        "pcall(table.sort, setmetatable({}, {__len = function() return math.maxinteger end}))",
        "pcall(table.sort, {1, 2}, function(a, b) error('at the comparator') end)",
        "pcall(table.sort, {1, 2}, function(a, b) error('at its caller', 2) end)",
        "pcall(table.sort, {1, 2}, function(a, b) return {} < 1 end)",
        // pack
        "table.pack(1, nil, 3).n, table.pack().n",
        // utf8
        "utf8.len('h\\xc3\\xa9llo')",
        "utf8.len('abc\\xff')",
        "pcall(utf8.len, 'abc', 5)",
        "utf8.len('abc', 4)",
        "pcall(utf8.len, 'abc', 0)",
        "pcall(utf8.len, 'abc', 1, 4)",
        "utf8.len('abc', -1)",
        "utf8.len('abc', 1, -5)",
        "pcall(utf8.len, 'abc', -10)",
        "utf8.len('\\xe4\\xb8\\xad', 2)",
        "utf8.len('\\xe4\\xb8\\xad', 1, 1)",
        "utf8.len('\\xf4\\x90\\x80\\x80')",
        "utf8.len('\\xf4\\x90\\x80\\x80', 1, -1, true)",
        "utf8.len('\\xed\\xa0\\x80')",
        "utf8.len('\\xed\\xa0\\x80', 1, -1, true)",
        "utf8.len('\\xc0\\x80', 1, -1, true)",
        "utf8.len('\\xfd\\xbf\\xbf\\xbf\\xbf\\xbf', 1, -1, true)",
        "utf8.len('\\xfe')",
        "utf8.len(12345)",
        "pcall(utf8.len)",
        "pcall(utf8.len, 'abc', 'x')",
        "utf8.char(72, 0x10FFFF, 0x7FFFFFFF)",
        "utf8.codepoint('h\\xc3\\xa9', 1, -1)",
        "utf8.offset('h\\xc3\\xa9llo', 3)",
        "(function() local o = {} for p, c in utf8.codes('h\\xc3\\xa9') do o[#o + 1] = p .. ':' .. c end return show(o) end)()",
    };
    for (const char* c : cases)
        compare(c);
    EXPECT_EQ(lua_gettop(script->interpreter()), 0);
}

// Every place of insert and remove, on lists of every sign of length.
TEST_F(ScriptTableFunctions, InsertAndRemoveTakeThePlacesTheLibraryTakes)
{
    for (const char* size : {"-3", "-1", "0", "1", "3"}) {
        for (const char* at : {"-4", "-2", "-1", "0", "1", "2", "3", "4", "5"}) {
            const std::string items = "{'a', 'b', 'c'}";
            compare(std::string("run(") + size + ", " + items + ", table.insert, " + at + ", 'x')");
            compare(std::string("run(") + size + ", " + items + ", table.remove, " + at + ")");
        }
    }
}

// utf8.len over strings of every sort of byte: sequences of every length, well formed or
// not, overlong, beyond Unicode, surrogates, cut short, from every start to every end.
TEST_F(ScriptTableFunctions, Utf8LenCountsAsTheLibraryCounts)
{
    std::mt19937 random(64);
    const unsigned char bytes[] = {'a', 0x00, 0x7F, 0x80, 0x8F, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
                                   0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xF7, 0xF8, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const size_t length = random() % 14;
        for (size_t i = 0; i < length; ++i)
            text += static_cast<char>(bytes[random() % sizeof bytes]);
        const int first = static_cast<int>(random() % 21) - 10;
        const int last = static_cast<int>(random() % 21) - 10;
        const bool lax = random() % 2;
        std::string outcomes[2];
        lua_State* interpreters[] = {script->interpreter(), library.get()};
        for (int k = 0; k < 2; ++k) {
            lua_State* L = interpreters[k];
            const app::ScriptTimeLimit::Entry entry(script->interpreter());
            lua_getglobal(L, "utf8");
            lua_getfield(L, -1, "len");
            lua_remove(L, -2);
            lua_pushlstring(L, text.data(), text.size());
            lua_pushinteger(L, first);
            lua_pushinteger(L, last);
            lua_pushboolean(L, lax);
            outcomes[k] = patterntest::protectedCall(L, 4);
        }
        ASSERT_EQ(outcomes[0], outcomes[1]) << "utf8.len(" << testing::PrintToString(text) << ", " << first << ", "
                                            << last << ", " << lax << ")";
    }
}

// table.concat of a few long strings does little work per element but much per byte: it looks
// at the clock by the bytes it copies. Every reading of the clock moves it on by a
// millisecond, so the call stops after a few dozen looks, where counting elements alone would
// never look. Joins beyond the size of strings scripts may make are refused as they grow.
TEST_F(ScriptTableFunctions, ConcatLooksAtTheClockByTheBytesItCopies)
{
    const auto joining = load("piece = ('x'):rep(8 << 20)\n"
                   "function onRender()\n"
                   "  joined = #table.concat({piece, piece, piece, piece})\n"
                   "end\n"
                   "function onLoad()\n"
                   "  local same, piece = {}, ('y'):rep(1 << 20)\n"
                   "  for i = 1, 1000 do same[i] = piece end\n"
                   "  refused = select(2, pcall(table.concat, same))\n"
                   "end\n");
    joining->onRender(state, liveView);
    EXPECT_TRUE(errors().empty()) << testing::PrintToString(errors());
    EXPECT_EQ(eval(*joining, "joined"), std::to_string(32 << 20));
    joining->onLoad(state);
    EXPECT_EQ(eval(*joining, "refused"), "'resulting string too large (strings of overlay scripts are limited to 64 MiB)'");

    {
        overlaytest::TickingScriptClock ticking;
        log.clear();
        joining->onRender(state, liveView);
    }
    const auto lines = errors();
    ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
    EXPECT_NE(lines[0].find("[string \"test.lua\"]:3: lua script timeout."), std::string::npos) << lines[0];
}

} // namespace
