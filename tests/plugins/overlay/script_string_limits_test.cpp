// The size of strings the string library makes for a script: a result over the limit is refused
// with a script error before or while it is built, results within it are made as ever. The
// limit is set low here, so that nothing depends on how fast the machine builds long strings.

#include "overlay_test_support.h"

#include "plugins/overlay/library/script_string_limits.h"

namespace {

// Runs string library calls under a limit of 64 KiB and checks both sides of it. The fixture
// lowers the limit for the length of a test. One test expects each oversized result to end onLoad
// with the same script error; the other builds results of up to exactly 65536 bytes and checks
// that the library's ordinary errors keep their wording. The expected messages spell out the limit
// and the script's line numbers, so they change with this value and with the layout of the
// scripts.
constexpr size_t TestLimit = size_t(64) << 10;

// The limit is set through a static function and so outlives the fixture object. The destructor
// sets it to 0 so that the low value does not carry over into later tests.
class ScriptStringLimits : public overlaytest::ScriptHost {
protected:
    ScriptStringLimits() { app::ScriptStringLimits::test_seams::set_max_string_size(TestLimit); }
    ~ScriptStringLimits() override { app::ScriptStringLimits::test_seams::set_max_string_size(0); }
};

TEST_F(ScriptStringLimits, ResultsOverTheLimitAreRefused)
{
    // Some cases pass the limit only by a part that is easily left uncounted. The separators add 2
    // × 32767 to 32768 bytes; the rest of the subject makes 2 + 65535 = 65537, one byte too many;
    // and 65 replacements of 9 bytes are just 585, but with the 65 × 1000 bytes between them the
    // result is 65585.
    struct Case {
        const char* name;
        const char* code; // the statement of line 2 of onLoad
    } cases[] = {
        {"rep", "string.rep('x', (1 << 16) + 1)"},
        {"rep with a separator", "string.rep('x', 1 << 15, 'yz')"},
        {"rep of a count whose size overflows", "string.rep('xx', math.maxinteger)"},
        {"rep as a method", "('abc'):rep(1 << 15)"},
        {"format", "string.format('%s%s', ('x'):rep(40000), ('x'):rep(40000))"},
        {"gsub with a text", "string.gsub(('x'):rep(1000), 'x', ('y'):rep(2000))"},
        {"gsub with a function", "string.gsub(('x'):rep(1000), 'x', function() return ('y'):rep(2000) end)"},
        // 256 MiB if they were built: refused as the first match's replacement grows.
        {"gsub repeating a capture", "string.gsub(('x'):rep(1 << 14), '(.+)', ('%1'):rep(1 << 14))"},
        {"gsub repeating the match", "string.gsub(('x'):rep(1 << 14), '.+', ('%0'):rep(1 << 14))"},
        {"gsub with positions", "string.gsub(('x'):rep(1 << 14), '()', '%1%1')"},
        {"gsub with a table", "string.gsub(('ab '):rep(100), '%w+', {ab = ('y'):rep(1000)})"},
        {"gsub's rest of the subject", "string.gsub('a' .. ('x'):rep(65535), 'a', 'yy')"},
        {"gsub's subject between matches", "string.gsub((('x'):rep(1000) .. 'a'):rep(65), 'a', ('y'):rep(9))"},
        {"pack", "string.pack('c' .. (1 << 17), '')"},
        {"upper of a longer string joined by the script", "(('x'):rep(40000) .. ('x'):rep(40000)):upper()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto script = load(std::string("function onLoad()\n  ") + c.code + "\n  reached = true\nend\n");
        // Drops what loading logged, so that the single error counted below comes from onLoad.
        log.clear();
        script->onLoad(state);
        const auto lines = errors();
        ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
        EXPECT_EQ(lines[0], "LUA: error running function onLoad: [string \"test.lua\"]:2: resulting string too large "
                            "(strings of overlay scripts are limited to 64 KiB)");
        // The error ended onLoad at the statement, so the assignment after it never ran.
        EXPECT_EQ(eval(*script, "reached"), "nil");
    }
}

TEST_F(ScriptStringLimits, ResultsWithinTheLimitAreMadeAsEver)
{
    const auto script = load("function onLoad()\n"
                             "  sizes = {#string.rep('ab', 1 << 15), #string.rep('x', 3, ', '),\n"
                             "           #string.format('%s', ('x'):rep(1 << 16)), #(('x'):rep(1 << 16):upper()),\n"
                             "           select(2, string.gsub(('x'):rep(1 << 15), 'x', 'yz')),"
                             "           #string.gsub('a' .. ('x'):rep(65535), 'a', 'y'),"
                             "           #string.gsub(('x'):rep(1 << 16), 'x', {})}\n"
                             "  replaced = string.gsub('a-b-c', '-', '+')\n"
                             "  upperError = select(2, pcall(function() return string.upper() end))\n"
                             "  repError = select(2, pcall(function() return ('x'):rep() end))\n"
                             "  findError = select(2, pcall(function() return string.find('x', '%') end))\n"
                             "  calledError = select(2, pcall(string.upper))\n"
                             "end\n");
    script->onLoad(state);
    EXPECT_TRUE(errors().empty()) << testing::PrintToString(errors());
    EXPECT_EQ(eval(*script, "table.unpack(sizes)"), "65536 7 65536 65536 32768 65536 65536");
    EXPECT_EQ(eval(*script, "replaced"), "'a+b+c'");
    // The library's own errors still name the function the script called.
    EXPECT_EQ(eval(*script, "upperError, repError"),
              "'[string \"test.lua\"]:6: bad argument #1 to 'upper' (string expected, got no value)' "
              "'[string \"test.lua\"]:7: bad argument #1 to 'rep' (number expected, got no value)'");
    // Called by pcall directly, upper has no Lua code as its caller: the message has no line in
    // front, and the function is named 'string.upper'.
    EXPECT_EQ(eval(*script, "findError, calledError"),
              "'[string \"test.lua\"]:8: malformed pattern (ends with '%')' "
              "'bad argument #1 to 'string.upper' (string expected, got no value)'");
}

} // namespace
