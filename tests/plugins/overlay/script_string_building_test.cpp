// The string functions of overlay scripts that copy or build in proportion to their arguments
// (string.rep, sub, upper, lower, reverse and format): they give what the Lua library's own give,
// call by call, with the same errors, for short results and for long ones, which they make a
// piece at a time (that they stop with the script's time is tested with the time limit); and
// string.format turns its arguments into text before it measures the call, so that the script's
// code cannot change what is made after it was measured.

#include "overlay_test_support.h"
#include "script_pattern_oracle.h"

#include "plugins/overlay/library/script_string_limits.h"

namespace {

// Defined alike in the script and in the library's interpreter: long texts of each kind, and a
// table whose text is its own.
constexpr const char* Texts = "long = ('abcdefghij'):rep(40000)\n"
                              "prefix = ('.'):rep(300000)\n"
                              "controls = ('\\1' .. '2' .. 'a\"\\\\\\n\\r\\0' .. '9\\0019\\127'):rep(40000)\n"
                              "named = setmetatable({}, {__tostring = function() return 'named' end})\n";

class ScriptStringBuilding : public overlaytest::BesideTheLibrary {
protected:
    ScriptStringBuilding() : BesideTheLibrary(Texts) {}

    static std::string outcome(lua_State* L, const std::string& expressions)
    {
        return patterntest::chunkOutcome(L, "return " + expressions);
    }

    void compare(const std::string& expressions)
    {
        SCOPED_TRACE(expressions);
        const std::string expected = outcome(library.get(), expressions);
        ASSERT_NE(expected.rfind("chunk: ", 0), 0u) << expected;
        const app::ScriptTimeLimit::Entry entry(script->interpreter());
        const std::string found = outcome(script->interpreter(), expressions);
        // Where they differ, and not the megabytes around it.
        const auto differ = std::mismatch(found.begin(), found.end(), expected.begin(), expected.end());
        const size_t at = size_t(differ.first - found.begin());
        EXPECT_TRUE(found == expected) << "from byte " << at << " of " << found.size() << " and " << expected.size()
                                       << ":\n  ours:    " << found.substr(at, 120)
                                       << "\n  library: " << expected.substr(at, 120);
    }
};

TEST_F(ScriptStringBuilding, GiveWhatTheLibraryGives)
{
    const char* cases[] = {
        // rep
        "string.rep('ab', 3)", "string.rep('ab', 3, ', ')", "string.rep('ab', 0)", "string.rep('ab', -1, 'x')",
        "string.rep('', 5, '')", "string.rep('', 3, 'x')", "string.rep('x', 1, 'yz')", "string.rep('a\\0b', 3, '\\0')",
        "string.rep('abc', 2.0)", "string.rep(12, 2, 3)", "#string.rep(long, 3, 'sep')",
        "string.rep('abc', 100001, 'de') == ('abcde'):rep(100000) .. 'abc'", "pcall(string.rep, 'x', 1.5)",
        "pcall(string.rep, 'x')", "pcall(string.rep, {}, 2)", "pcall(string.rep, 'x', 2, {})",
        "('x'):rep(3)",
        // sub
        "string.sub('abcdef', 2, 4)", "string.sub('abcdef', -3)", "string.sub('abcdef', 0)",
        "string.sub('abcdef', -100, 2)", "string.sub('abcdef', 4, 2)", "string.sub('abcdef', 2, 100)",
        "string.sub('abcdef', 7)", "string.sub('abcdef', -1, -1)",
        "string.sub('abcdef', math.mininteger, math.maxinteger)", "string.sub('abcdef', math.maxinteger)",
        "string.sub('abcdef', 3, -100)", "string.sub('', 1, 1)", "string.sub(123456, 2, '3')",
        "string.sub(long, 5, -5) == long:sub(5, -5)", "#string.sub(long, 17)", "pcall(string.sub, 'x')",
        "pcall(string.sub, 'x', 1.5)", "pcall(string.sub, 'x', 1, {})", "('abc'):sub(2)",
        // upper, lower, reverse
        "string.upper('aBc1\\0\\200z')", "string.lower('AbC1\\0\\200Z')", "string.reverse('abc\\0d')",
        "string.upper('')", "string.reverse(123)", "#string.upper(long)", "string.upper(long):sub(-12)",
        "string.lower(long:upper()) == long", "string.reverse(long):sub(1, 12)", "pcall(string.upper)",
        "pcall(string.lower, {})", "pcall(string.reverse, nil)",
        // format, short and long (beyond a piece, which takes the piece-wise way)
        "string.format('%d|%5.2f|%-8s|%8s|%.3s|%q|%x|%X|%o|%c|%%|%s|%i|%a|%g|%e', 42, math.pi, 'ab', 'cd', 'efgh', "
        "'q\"\\n', 255, 255, 8, 65, 'end', 7, 1.0, 1e20, 12345.678)",
        "#string.format(prefix .. '%d|%5.2f|%-8s|%8s|%.3s|%q|%x|%X|%o|%c|%%|%s|%i|%a|%g|%e', 42, math.pi, 'ab', 'cd', "
        "'efgh', 'q\"\\n', 255, 255, 8, 65, 'end', 7, 1.0, 1e20, 12345.678)",
        "string.format(prefix .. '%d|%5.2f|%-8s|%8s|%.3s|%q|%x|%X|%o|%c|%%|%s|%i|%a|%g|%e', 42, math.pi, 'ab', 'cd', "
        "'efgh', 'q\"\\n', 255, 255, 8, 65, 'end', 7, 1.0, 1e20, 12345.678):sub(300000)",
        "string.format('%s', long) == long", "#string.format('%s|%s|%10.4s|%-10s|', long, 12.5, long, 'x')",
        "string.format('%s|%s|%10.4s|%-10s|%5s|%-120s|', long, 12.5, long, 'x', long, 'y'):sub(-140)",
        "string.format('%s %s %s %s', 1, 2.0, -0.0, math.mininteger)",
        "string.format(prefix .. '%s %s %s %s', 1, 2.0, -0.0, math.mininteger):sub(300001)",
        "string.format('%s %s', named, true):sub(1)",
        "string.format(prefix .. '%s %s %s', named, nil, false):sub(300001)",
        "string.format('%q', controls) == string.format('%q', controls)", "#string.format('%q', controls)",
        "string.format('%q', controls):sub(1, 80)", "string.format('%q', controls):sub(-80)",
        "string.format('%q', controls):sub(262100, 262200)", "string.format(prefix .. '%q %q %q %q', 1, 2.5, nil, "
        "math.mininteger):sub(300001)",
        "string.format(prefix .. '%q', 1 / 0):sub(300001)",
        // errors, short and long
        "pcall(string.format, '%y', 1)", "pcall(string.format, prefix .. '%y', 1)",
        "pcall(string.format, '%100d', 1)", "pcall(string.format, prefix .. '%100d', 1)",
        "pcall(string.format, '%5q', 'x')", "pcall(string.format, prefix .. '%5q', 'x')",
        "pcall(string.format, '%05s', 'x')", "pcall(string.format, prefix .. '%05s', 'x')",
        "pcall(string.format, '%s %d')", "pcall(string.format, prefix .. '%s %d', 'x')",
        "pcall(string.format, '%5s', 'a\\0b')", "pcall(string.format, prefix .. '%5s', 'a\\0b')",
        "pcall(string.format, '%d', 'x')", "pcall(string.format, prefix .. '%s%d', 'y', 'x')",
        "pcall(string.format, '%d', 1.5)", "pcall(string.format, prefix .. '%d', 1.5)",
        "pcall(string.format, '%q', {})", "pcall(string.format, prefix .. '%q', {})",
        "pcall(string.format, '%c', 'x')", "pcall(string.format, prefix .. '%c', 'x')",
        "pcall(string.format, prefix .. '%')", "pcall(string.format, prefix .. '%5')", "pcall(string.format)",
        "pcall(string.format, {})", "pcall(string.format, prefix .. '%s', setmetatable({}, {__tostring = "
        "function() return {} end}))",
        "pcall(string.format, '%s', setmetatable({}, {__tostring = function() error('own') end}))",
        "string.format(12)", "string.format(prefix .. '%d', '12'):sub(300001)",
    };
    for (const char* c : cases)
        compare(c);
}

// Strings whose text the script makes (a __tostring in the strings' metatable): the library
// turns them into text with it, so does the script's format, once each.
TEST_F(ScriptStringBuilding, TextsOfTheStringsOwnMetatableAreTheLibrarys)
{
    const std::string setup = "local mt = getmetatable('')\n"
                              "calls = 0\n"
                              "mt.__tostring = function(s) calls = calls + 1 return '<' .. s .. '>' end\n"
                              "local r = {pcall(string.format, ...)}\n"
                              "mt.__tostring = nil\n"
                              "return table.unpack(r)\n";
    for (lua_State* L : {script->interpreter(), library.get()}) {
        ASSERT_EQ(luaL_loadstring(L, setup.c_str()), LUA_OK);
        lua_setglobal(L, "withTexts");
    }
    compare("withTexts('%s|%5s|%s', 'a', 'b', 3), calls");
    compare("withTexts(prefix .. '%s|%5s|%s|%q', 'a', 'b', 3, 'q'):sub(300001), calls");
    compare("withTexts(prefix .. '%s|%s', long, named):sub(-20), calls");
}

// What the script's code does while format turns an argument into text (here: give the strings
// a __tostring that makes a megabyte of each) changes nothing of what the call then makes: every
// argument is text before the call is measured, and what is made is what was measured. (Turned
// into text as it was measured, the first argument took a megabyte from the second's code.)
TEST_F(ScriptStringBuilding, FormatTurnsEveryArgumentIntoTextBeforeItMeasures)
{
    app::ScriptStringLimits::test_seams::set_max_string_size(size_t(64) << 10);
    const auto made = load("function onRender()\n"
                           "  local turns = setmetatable({}, {__tostring = function()\n"
                           "    getmetatable('').__tostring = function() return ('y'):rep(1 << 20) end\n"
                           "    return 'T'\n"
                           "  end})\n"
                           "  result = string.format('%s%s', 'x', turns)\n"
                           "  getmetatable('').__tostring = nil\n"
                           "end\n");
    made->onRender(state, liveView);
    app::ScriptStringLimits::test_seams::set_max_string_size(0);
    EXPECT_TRUE(errors().empty()) << testing::PrintToString(errors());
    EXPECT_EQ(eval(*made, "result"), "'xT'");
}

// A conversion the library refuses ends the format there: no argument after it is turned into
// text, and the script gets the library's error, not what its __tostring raises.
TEST_F(ScriptStringBuilding, FormatTurnsNoArgumentIntoTextAfterAConversionTheLibraryRefuses)
{
    const auto made = load("function onRender()\n"
                           "  local raises = setmetatable({}, {__tostring = function() error('tostring ran', 0) end})\n"
                           "  local ok, message = pcall(string.format, '%d %5.1\\5 %s', 3, 2, raises)\n"
                           "  result = not ok and message:match('^invalid conversion .* to \\'format\\'$') and 'refused'\n"
                           "    or tostring(message)\n"
                           "end\n");
    made->onRender(state, liveView);
    EXPECT_TRUE(errors().empty()) << testing::PrintToString(errors());
    EXPECT_EQ(eval(*made, "result"), "'refused'");
}

} // namespace
