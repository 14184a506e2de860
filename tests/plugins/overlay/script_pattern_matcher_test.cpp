// The pattern functions of overlay scripts (string.find, string.match, string.gmatch and
// string.gsub): they give what the Lua library's own functions give, call by call, with the
// same errors (where the library's matcher gives up with "pattern too complex", ours may go on);
// they stop with the script's time however long a pattern would take, and an iterator stopped
// so (or by a pattern too complex) stays usable. (The size of gsub's results is tested with the
// other string functions'.)

#include "overlay_test_support.h"
#include "script_clock.h"
#include "script_pattern_oracle.h"

#include <memory>
#include <optional>

namespace {

// Defined alike in the script and in the library's interpreter.
constexpr const char* CommonValues = "all = {}\n"
                                     "for c = 0, 255 do all[#all + 1] = string.char(c) end\n"
                                     "all = table.concat(all)\n"
                                     "lookup = setmetatable({a = 'A', b = 2, c = 2.5, d = false, e = {}},\n"
                                     "  {__index = function(t, k) return k == 'z' and 'Z' or nil end})\n"
                                     "big = ('x'):rep(1 << 20)\n"
                                     "lines = ('Exposure 12.5 ms, gain 3 dB (1a2b)\\n'):rep(1 << 15)\n";

class ScriptPatterns : public overlaytest::BesideTheLibrary {
protected:
    ScriptPatterns() : BesideTheLibrary(CommonValues) {}

    // The outcome of string.<function>(<arguments>) in L.
    static std::string outcome(lua_State* L, const std::string& function, const std::string& arguments)
    {
        const int top = lua_gettop(L);
        if (luaL_loadstring(L, ("return " + arguments).c_str()) != LUA_OK ||
            lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
            std::string message = std::string("arguments: ") + lua_tostring(L, -1);
            lua_settop(L, top);
            return message;
        }
        return patterntest::call(L, function.c_str(), lua_gettop(L) - top);
    }

    std::string ours(const std::string& function, const std::string& arguments)
    {
        const app::ScriptTimeLimit::Entry entry(script->interpreter());
        return outcome(script->interpreter(), function, arguments);
    }
    std::string oracle(const std::string& function, const std::string& arguments)
    {
        return outcome(library.get(), function, arguments);
    }
};

// The calls of the table are compared, not timed: the script's clock stands still for them.
class ScriptPatternsCompared : public ScriptPatterns {
protected:
    overlaytest::FrozenScriptClock frozen;
};

struct Call {
    const char* function;
    const char* arguments;
};

// Every part of the pattern language and of the four functions, the corners the manual leaves
// open among them (where the library's answer decides), and every error.
const Call calls[] = {
    // Single characters and the classes, over every byte.
    {"find", R"('hello world', 'o w')"},
    {"find", R"('hello world', 'l')"},
    {"gsub", R"(all, '.', '')"},
    {"gsub", R"(all, '%a', '')"},
    {"gsub", R"(all, '%A', '')"},
    {"gsub", R"(all, '%c', '')"},
    {"gsub", R"(all, '%C', '')"},
    {"gsub", R"(all, '%d', '')"},
    {"gsub", R"(all, '%D', '')"},
    {"gsub", R"(all, '%g', '')"},
    {"gsub", R"(all, '%G', '')"},
    {"gsub", R"(all, '%l', '')"},
    {"gsub", R"(all, '%L', '')"},
    {"gsub", R"(all, '%p', '')"},
    {"gsub", R"(all, '%P', '')"},
    {"gsub", R"(all, '%s', '')"},
    {"gsub", R"(all, '%S', '')"},
    {"gsub", R"(all, '%u', '')"},
    {"gsub", R"(all, '%U', '')"},
    {"gsub", R"(all, '%w', '')"},
    {"gsub", R"(all, '%W', '')"},
    {"gsub", R"(all, '%x', '')"},
    {"gsub", R"(all, '%X', '')"},
    {"gsub", R"(all, '%z', '')"},
    {"gsub", R"(all, '%Z', '')"},
    {"gsub", R"(all, '%q', '')"},
    {"gsub", R"(all, '%Q', '')"},
    {"gsub", R"(all, '%.', '')"},
    {"gsub", R"(all, '%%', '')"},
    {"gsub", R"(all, '%]', '')"},
    {"gsub", R"(all, '%\0', '')"},
    {"gsub", R"(all, '\0', '')"},
    {"gsub", R"(all, '\255', '')"},
    // Sets.
    {"gsub", R"(all, '[%a_]', '')"},
    {"gsub", R"(all, '[^%d]', '')"},
    {"gsub", R"(all, '[a-f%d]', '')"},
    {"gsub", R"(all, '[%W%S]', '')"},
    {"gsub", R"(all, '[^%W%S]', '')"},
    {"gsub", R"(all, '[\0-\31\127-\255]', '')"},
    {"gsub", R"(all, '[z-a]', '')"},
    {"gsub", R"(all, '[]]', '')"},
    {"gsub", R"(all, '[^]]', '')"},
    {"gsub", R"(all, '[]-a]', '')"},
    {"gsub", R"(all, '[a-]', '')"},
    {"gsub", R"(all, '[-a]', '')"},
    {"gsub", R"(all, '[--/]', '')"},
    {"gsub", R"(all, '[a-b-z]', '')"},
    {"gsub", R"(all, '[%a-z]', '')"},
    {"gsub", R"(all, '[a-%%]', '')"},
    {"gsub", R"(all, '[%]]', '')"},
    {"gsub", R"(all, '[%a-%]]', '')"},
    {"gsub", R"(all, '[a%]]', '')"},
    {"gsub", R"(all, '[%%]', '')"},
    {"gsub", R"(all, '[^%^]', '')"},
    {"gsub", R"(all, '[^^]', '')"},
    {"gsub", R"(all, '[a^]', '')"},
    {"gsub", R"(all, '[%q%.%-]', '')"},
    {"gsub", R"(all, '[.]', '')"},
    {"match", R"('a]', '[a-]]')"},
    {"match", R"('-]', '[a-]]')"},
    // Anchors, and '^' and '$' where they are characters.
    {"find", R"('abc', '^a')"},
    {"find", R"('abc', '^b')"},
    {"find", R"('abc', '^b', 2)"},
    {"find", R"('abc', 'c$')"},
    {"find", R"('abc', 'b$')"},
    {"find", R"('abc', '$')"},
    {"find", R"('abc', '^')"},
    {"find", R"('', '^$')"},
    {"match", R"('a$b', 'a$b')"},
    {"match", R"('a$', 'a$$')"},
    {"match", R"('^a', '^^a')"},
    {"match", R"('a^', 'a^')"},
    {"gsub", R"('aaa', '^a', '-')"},
    {"gsub", R"('abc', '^', '-')"},
    {"gsub", R"('abc', '$', '-')"},
    {"gmatch", R"('^a^a', '^a')"},
    {"gmatch", R"('aa', '^a')"},
    // The four repetitions.
    {"find", R"('aaab', 'a*')"},
    {"find", R"('aaab', 'a*b')"},
    {"find", R"('aaab', 'a+')"},
    {"find", R"('b', 'a+')"},
    {"find", R"('aaab', 'a-b')"},
    {"find", R"('aaab', 'a-')"},
    {"find", R"('aaab', 'a-$')"},
    {"find", R"('aaab', 'a?a?a?a?b')"},
    {"find", R"('ab', 'a?b?c?')"},
    {"match", R"('<a><b>', '<(.*)>')"},
    {"match", R"('<a><b>', '<(.-)>')"},
    {"match", R"('  trim me  ', '^%s*(.-)%s*$')"},
    {"match", R"('x = 12.5e3', '(%w+)%s*=%s*([%d%.e]+)')"},
    {"match", R"('aaa', 'a**')"},
    {"match", R"('a*', 'a**')"},
    {"match", R"('+', '+')"},
    {"match", R"('?', '?')"},
    {"match", R"('-a', '-a')"},
    {"match", R"('*a', '*a')"},
    // Captures, positions and back-references.
    {"match", R"('hello world', '(h)(e)(l)')"},
    {"match", R"('aaa', '(a*(.)%w(%s*))')"},
    {"match", R"('flaaap', '()aa()')"},
    {"find", R"('flaaap', '()aa()')"},
    {"find", R"('ab', 'a()')"},
    {"match", R"('ab', '(()a)')"},
    {"match", R"('aa', '(a)%1')"},
    {"match", R"('aab', '(a)%1b')"},
    {"match", R"('abab', '(ab)%1')"},
    {"match", R"('aa', '((a)%2)')"},
    {"match", R"('ab', '()%1')"},
    {"match", R"('ab', '()a%1')"},
    {"find", R"('aa*', '(a)%1*')"},
    {"find", R"('aa', '(a)%1*')"},
    {"match", R"([[say "hi" and 'bye']], '(["\'])(.-)%1')"},
    {"match", R"('x', '(x)()(x?)()')"},
    {"gsub", R"('abc', '()', '%1')"},
    {"gsub", R"('hello world', '(o)', '[%1]')"},
    // %b and %f.
    {"match", R"('f(a(b)c) d', '%b()')"},
    {"match", R"('(a(b)c', '%b()')"},
    {"match", R"('xax', '%bxx')"},
    {"match", R"('x', '%bxx')"},
    {"find", R"('(a)*', '%b()*')"},
    {"find", R"('{[}]', '%b{}')"},
    {"gsub", R"('THE (quick) fox', '%f[%a]%a+', 'W')"},
    {"gsub", R"('THE (quick) fox', '%f[%a]%a+%f[%A]', 'W')"},
    {"find", R"('abc', '%f[%z]')"},
    {"find", R"('abc', '%f[^%z]')"},
    {"find", R"('a\0b', '%f[\0]')"},
    {"find", R"('abc', '%f[b]', 2)"},
    {"find", R"('abc', '%f[%w]', 2)"},
    {"find", R"('abc*', '%f[a]*')"},
    {"gsub", R"('one two  three', '%f[%w]', '|')"},
    {"gsub", R"('one two  three', '%f[%W]', '|')"},
    // Start positions, negative ones, past the end; plain find.
    {"find", R"('abc', 'b', 10)"},
    {"find", R"('abc', '', 4)"},
    {"find", R"('abc', '', 5)"},
    {"find", R"('abc', '', 0)"},
    {"find", R"('abc', '', -1)"},
    {"find", R"('abc', 'a', -3)"},
    {"find", R"('abc', 'a', -4)"},
    {"find", R"('abc', '', math.mininteger)"},
    {"find", R"('abc', '', math.maxinteger)"},
    {"find", R"('abc', 'b', '2')"},
    {"find", R"('abc', 'b', 2.0)"},
    {"find", R"('a.c', '.', 1, true)"},
    {"find", R"('a.c', '.', 1, false)"},
    {"find", R"('a.c', '.', 1, 0)"},
    {"find", R"('a.c', '.', nil, true)"},
    {"find", R"('a.c', '', 2, true)"},
    {"find", R"('a.c', '', 4, true)"},
    {"find", R"('a.c', '', 5, true)"},
    {"find", R"('a.c', 'c.', 1, true)"},
    {"find", R"('a+b+c', '+c', -3, true)"},
    {"find", R"('aXbXc', 'X', 3)"},
    {"find", R"('a\0b\0', '\0b')"},
    {"find", R"(12345, 34)"},
    {"match", R"('abc', '^(b)', 2)"},
    {"match", R"('abc', '(b)()', -2)"},
    {"match", R"('abc', '.', 4)"},
    {"match", R"('abc', '()', 4)"},
    {"match", R"('abc', '()', 5)"},
    // gmatch: its start, empty matches, no empty match right after a match.
    {"gmatch", R"('hello world from Lua', '%a+')"},
    {"gmatch", R"('from=world, to=Lua', '(%w+)=(%w+)')"},
    {"gmatch", R"('hello world', '%w*')"},
    {"gmatch", R"('hello world', '%w*', 3)"},
    {"gmatch", R"('hello world', '%w*', -3)"},
    {"gmatch", R"('hello world', '%w*', 11)"},
    {"gmatch", R"('hello world', '%w*', 12)"},
    {"gmatch", R"('hello world', '%w*', 13)"},
    {"gmatch", R"('hello', '', -100)"},
    {"gmatch", R"('abc', '()')"},
    {"gmatch", R"('abc', '.-')"},
    {"gmatch", R"('abc', '.-$')"},
    {"gmatch", R"('', '')"},
    {"gmatch", R"('a,b,,c', '([^,]*)')"},
    {"gmatch", R"('abc', 'x(')"},
    // gsub: text, table and function replacements, the count and its limit.
    {"gsub", R"('hello world', '(%w+)', '%1 %1')"},
    {"gsub", R"('hello world', '%w+', '%0 %0', 1)"},
    {"gsub", R"('hello world from Lua', '(%w+)%s*(%w+)', '%2 %1')"},
    {"gsub", R"('hello world', '%w*', 'x')"},
    {"gsub", R"('hello world', '%w-', 'x')"},
    {"gsub", R"('abc', '', '-')"},
    {"gsub", R"('abc', '.-', 'x')"},
    {"gsub", R"('abc', '%w', '%0%0')"},
    {"gsub", R"('abc', '%w', '%1')"},
    {"gsub", R"('abc', '%w', '%%')"},
    {"gsub", R"('abc', '%w', '%0\0%0')"},
    {"gsub", R"('abc', '()%w()', '%2-%1')"},
    {"gsub", R"('abc', '%w', 5)"},
    {"gsub", R"('abc', '%w', 5.5)"},
    {"gsub", R"('abcz?', '%w', lookup)"},
    {"gsub", R"('abc', '(%w)(%w)', lookup)"},
    {"gsub", R"('abc', '()', lookup)"},
    {"gsub", R"('abc', '%w', function(c) return c:upper() .. '.' end)"},
    {"gsub", R"('abc', '%w', function(c) if c == 'b' then return false end return 1 end)"},
    {"gsub", R"('abc', '%w', function() end)"},
    {"gsub", R"('a=1, b=2', '(%w)=(%w)', function(k, v) return v .. k end)"},
    {"gsub", R"('abc', '()(%w)()', function(...) return select('#', ...) .. table.concat({...}, ':') end)"},
    {"gsub", R"('abc', 'b', 'x', 0)"},
    {"gsub", R"('abc', 'b', 'x', -1)"},
    {"gsub", R"('abc', '%w', 'x', 2)"},
    {"gsub", R"('abc', '%w', 'x', '2')"},
    {"gsub", R"('abc', '%w', 'x', math.maxinteger)"},
    {"gsub", R"('abc', '%w', 'x', math.mininteger)"},
    {"gsub", R"('abc', 'x', 'y')"},
    {"gsub", R"(123, 2, 9)"},
    {"gsub", R"('a\0c', '%z', '-')"},
    {"gsub", R"('abc', '(', 'x')"},
    {"gsub", R"('abc', 'b(', 'x')"},
    {"gsub", R"('', '(', 'x')"},
    // Errors of the pattern, raised where matching reaches them (and only then).
    {"find", R"('ab', '%')"},
    {"find", R"('ab', 'b%')"},
    {"find", R"('ab', 'x%')"},
    {"match", R"('x', '[a')"},
    {"match", R"('x', 'z[a')"},
    {"match", R"('x', '[')"},
    {"match", R"('x', '[]')"},
    {"match", R"('x', '[^]')"},
    {"match", R"('x', '[^')"},
    {"match", R"('x', '[%')"},
    {"match", R"('x', '[a%')"},
    {"match", R"('x', '[%]')"},
    {"match", R"('x', '[^%')"},
    {"match", R"('x', '[^%]')"},
    {"match", R"(']', '[a-%]')"},
    {"match", R"('x', '%f')"},
    {"match", R"('x', '%fa')"},
    {"match", R"('x', '%f[a')"},
    {"match", R"('x', '%b')"},
    {"match", R"('x', '%bx')"},
    {"match", R"('x', 'z%bx')"},
    {"match", R"('a', 'a%1')"},
    {"match", R"('a', '%0')"},
    {"match", R"('aa', '(a%1)')"},
    {"match", R"('a', '(a)%2')"},
    {"match", R"('ab', ')')"},
    {"match", R"('ab', 'a)')"},
    {"match", R"('ab', 'x)')"},
    {"match", R"('ab', '())')"},
    {"match", R"('ab', '(a))')"},
    {"match", R"('ab', '(a')"},
    {"find", R"('ab', '(a')"},
    {"match", R"('ab', '(()')"},
    {"gmatch", R"('abc', '(a')"},
    {"gmatch", R"('abc', 'a)')"},
    {"gmatch", R"('abc', '%')"},
    {"gsub", R"('abc', '%w', '%2')"},
    {"gsub", R"('abc', '(%w)', '%2')"},
    {"gsub", R"('abc', '(%w)', '%9')"},
    {"gsub", R"('abc', '%w', '%')"},
    {"gsub", R"('abc', '%w', '%x')"},
    {"gsub", R"('abc', '%w', '%\0')"},
    {"gsub", R"('abc', '(%w', '%1')"},
    {"gsub", R"('abc', '(%w', lookup)"},
    {"gsub", R"('abc', '(%w', function() end)"},
    {"gsub", R"('abcde', '%w', lookup)"},
    {"gsub", R"('abc', '%w', function() return {} end)"},
    {"gsub", R"('abc', '%w', function() return true end)"},
    // Errors of the arguments, in the library's order.
    {"find", R"()"},
    {"find", R"('abc')"},
    {"find", R"(nil, 'a')"},
    {"find", R"('abc', {})"},
    {"find", R"('abc', 'b', 2.5)"},
    {"find", R"('abc', 'b', 'x')"},
    {"match", R"('abc', 'b', {})"},
    {"gmatch", R"('abc')"},
    {"gmatch", R"('abc', '%w', 'x')"},
    {"gmatch", R"('abc', '%w', 1.5)"},
    {"gsub", R"('abc', '%w')"},
    {"gsub", R"('abc', '%w', nil)"},
    {"gsub", R"('abc', '%w', true)"},
    {"gsub", R"('abc', '%w', nil, 'x')"},
    {"gsub", R"('abc', '%w', 'x', 'y')"},
    {"gsub", R"('abc', '%w', 'x', 1.5)"},
    {"gsub", R"('abc', '%w', 'x', 1e100)"},
    {"gsub", R"(nil, 'b', 'x')"},
    // Anchors in gmatch: '^' is an ordinary character there, '$' at the end anchors.
    {"gmatch", R"('abc', '^')"},
    {"gmatch", R"('^^a', '^')"},
    {"gmatch", R"('abc', '^abc')"},
    {"gmatch", R"('abc', 'c$')"},
    {"gmatch", R"('abcabc', 'c$')"},
    {"gmatch", R"('abc', '$')"},
    {"gmatch", R"('abc', '.-$')"},
    {"gmatch", R"('a$b', '$b')"},
    {"gmatch", R"('abc', '^$')"},
    {"gmatch", R"('', '^$')"},
    {"gmatch", R"('abc', '()$', 2)"},
    // %f at both ends of the subject, which count as '\0'.
    {"find", R"('abc', '%f[%a]')"},
    {"find", R"('abc', '%f[%A]')"},
    {"find", R"('abc', '%f[%A]', 2)"},
    {"find", R"('', '%f[%A]')"},
    {"find", R"('', '%f[%a]')"},
    {"find", R"('\0', '%f[%z]')"},
    {"find", R"('\0', '%f[%Z]')"},
    {"find", R"('a\0', '%f[%z]', 2)"},
    {"gsub", R"('ab cd', '%f[%w]', '<')"},
    {"gsub", R"('ab cd', '%f[%W]', '>')"},
    {"gmatch", R"('ab cd', '%f[%w]()')"},
    {"gmatch", R"('ab cd', '()%f[%W]')"},
    {"match", R"('ab', '%f[a]%f[%w]a%f[b]b%f[\0]$')"},
    // Back-references to position captures: they match nothing.
    {"match", R"('aa', '()%1')"},
    {"find", R"('abab', '()ab%1')"},
    {"gsub", R"('aaa', '()a%1', 'x')"},
    {"match", R"('aab', '(a)()%2')"},
    {"match", R"('aab', '(a)()%1')"},
    {"gmatch", R"('aa', '()%1?')"},
    {"match", R"('', '()%1')"},
    // Every malformed form, where each function meets it.
    {"find", R"('x', '%')"},
    {"gmatch", R"('x', '[a')"},
    {"gsub", R"('x', '%f', '')"},
    {"gsub", R"('x', '%fx', '')"},
    {"gmatch", R"('x', '%b')"},
    {"find", R"('x', '%by')"},
    {"gsub", R"('x', '%1', '')"},
    {"gmatch", R"('x', '(x)%2')"},
    {"find", R"('x', '%0')"},
    {"gsub", R"('x', ')', '')"},
    {"gmatch", R"('x', '()())')"},
    {"match", R"('x', '[%a')"},
    {"match", R"('x', '[^')"},
    {"match", R"('x', '%f[^')"},
    {"gmatch", R"('x', '(x')"},
    {"gsub", R"('x', '(x', function() end)"},
    {"gsub", R"('x', '(x)(', '%1')"},
    {"gsub", R"('x', '(x)(', '%2')"},
    {"gsub", R"('x', 'x', '%')"},
    {"gsub", R"('x', 'x', 'a%b')"},
    {"gsub", R"('x', 'x', '%10')"},
    {"gsub", R"('x', 'x', function() return print end)"},
    {"gsub", R"('x', 'x', {x = true})"},
    {"match", R"('x', 'y%')"},
    {"match", R"('x', 'x?%')"},
    // Start positions beyond both ends.
    {"find", R"('abc', 'a', 100)"},
    {"find", R"('abc', 'a', -100)"},
    {"find", R"('abc', '.', 100, true)"},
    {"find", R"('abc', 'c', -100, true)"},
    {"find", R"('abc', '$', 4)"},
    {"find", R"('abc', '^', -100)"},
    {"match", R"('abc', '.', 100)"},
    {"match", R"('abc', '(.)', -100)"},
    {"match", R"('abc', '^.', -100)"},
    {"match", R"('', '', 2)"},
    {"match", R"('', '', -2)"},
    {"gmatch", R"('abc', '.', 100)"},
    {"gmatch", R"('abc', '.', -100)"},
    {"gmatch", R"('abc', '', 4)"},
    {"gmatch", R"('abc', '', math.maxinteger)"},
    {"gmatch", R"('abc', '', math.mininteger)"},
    // 32 captures, and 33.
    {"match", R"(('abcd'):rep(8), ('(.)'):rep(32))"},
    {"find", R"(('abcd'):rep(8), ('(.)'):rep(16) .. ('()'):rep(16))"},
    {"gmatch", R"(('abcd'):rep(16), ('(.)'):rep(32))"},
    {"gsub", R"(('abcd'):rep(8), ('(.)'):rep(32), '%9%1')"},
    {"gsub", R"(('abcd'):rep(8), ('(.)'):rep(32), function(...) return select('#', ...) end)"},
    {"match", R"(('abcd'):rep(9), ('(.)'):rep(33))"},
    {"gmatch", R"(('abcd'):rep(9), ('(.)'):rep(32) .. '()')"},
    {"gsub", R"(('abcd'):rep(9), '(' .. ('(.)'):rep(32) .. ')', '')"},
    {"match", R"(('abcd'):rep(9), 'z' .. ('(.)'):rep(33))"},
    // Subjects of 1 MB.
    {"find", R"(big .. 'needle', 'needle')"},
    {"find", R"(big .. 'needle', 'ne+dle')"},
    {"find", R"(big .. 'needle', 'needle', 1, true)"},
    {"find", R"(big, 'x', -1)"},
    {"find", R"(big .. 'y', 'x*y')"},
    {"match", R"(big, '(x+)$')"},
    {"match", R"(big .. 'y', '^(x*)(.)$')"},
    {"match", R"(big, '.-(x)$')"},
    {"match", R"('(' .. big .. ')', '%b()')"},
    {"gmatch", R"(big, 'x+')"},
    {"gsub", R"(big, 'x', 'y')"},
    {"gsub", R"(big, 'xx', '%0-')"},
    {"gsub", R"(lines, '%s+', ' ')"},
    {"gsub", R"(lines, '(%d+)%.(%d+)', '%2.%1')"},
    {"gsub", R"(lines, '%f[%w]%w+', {gain = 'G'})"},
    {"find", R"(lines, '%(%x+%)$')"},
    {"match", R"(lines, '.*gain (%d+)')"},
    // The bounds: nesting (each '?' taken, each repetition's choice, each capture) and captures.
    {"find", R"(('a'):rep(199), ('a?'):rep(199))"},
    {"find", R"(('a'):rep(200), ('a?'):rep(200))"},
    {"find", R"(('a'):rep(199), ('a-'):rep(199))"},
    {"find", R"(('a'):rep(200), ('a-'):rep(200))"},
    {"find", R"(('a'):rep(300), ('a*'):rep(300))"},
    {"find", R"('', ('a*'):rep(300))"},
    {"find", R"(('a'):rep(300) .. 'b', ('a?'):rep(198) .. 'a*b')"},
    {"find", R"(('a'):rep(300) .. 'b', ('a?'):rep(199) .. 'a*b')"},
    {"find", R"(('a'):rep(300) .. 'b', ('a?'):rep(199) .. 'a+b')"},
    {"find", R"(('a'):rep(300) .. 'b', ('a?'):rep(199) .. 'a-b')"},
    {"find", R"(('a'):rep(400), ('(a)'):rep(16) .. ('a?'):rep(167))"},
    {"find", R"(('a'):rep(400), ('(a)'):rep(16) .. ('a?'):rep(168))"},
    {"find", R"(('a'):rep(400), ('()'):rep(16) .. ('a?'):rep(183))"},
    {"find", R"(('a'):rep(400), ('()'):rep(16) .. ('a?'):rep(184))"},
    {"find", R"(('ab'):rep(200), ('a?b?'):rep(99))"},
    {"find", R"(('ab'):rep(200), ('a?b?'):rep(100))"},
    {"find", R"(('a'):rep(400), '(a)' .. ('%1a?'):rep(98))"},
    {"find", R"(('a'):rep(400), '(a)' .. ('%1a?'):rep(99))"},
    {"find", R"(('a'):rep(40), ('(a)'):rep(32))"},
    {"find", R"(('a'):rep(40), ('(a)'):rep(33))"},
    {"find", R"(('a'):rep(40), ('()'):rep(33))"},
    {"find", R"(('a'):rep(40), 'b' .. ('()'):rep(33))"},
    {"match", R"(('a'):rep(40), ('()'):rep(32))"},
    {"gmatch", R"(('a'):rep(300), ('a?'):rep(250))"},
    {"gsub", R"(('a'):rep(300), ('a?'):rep(250), '')"},
};

TEST_F(ScriptPatternsCompared, GiveWhatTheLibraryGives)
{
    for (const Call& c : calls) {
        SCOPED_TRACE(std::string("string.") + c.function + "(" + c.arguments + ")");
        const std::string expected = oracle(c.function, c.arguments);
        ASSERT_NE(expected.rfind("arguments: ", 0), 0u) << expected;
        const std::string found = ours(c.function, c.arguments);
        EXPECT_TRUE(patterntest::agree(found, expected)) << "ours:    " << found.substr(0, 2000)
                                                          << "\nlibrary: " << expected.substr(0, 2000);
    }
    EXPECT_EQ(lua_gettop(script->interpreter()), 0);
}

// Where the library gives up with "pattern too complex", ours goes on: with the choices of a
// pattern on a stack of its own, it finds the match, and gives up only past a bound of its own
// (here 2^16 choices open at once) with the same message.
TEST_F(ScriptPatternsCompared, PatternsTooComplexForTheLibraryAreMatched)
{
    struct Case {
        const char* function;
        const char* arguments;
        const char* outcome;
    } cases[] = {
        {"find", R"(('a'):rep(200), ('a?'):rep(200))", "ok: integer 1, integer 200"},
        {"find", R"(('a'):rep(300) .. 'b', ('a?'):rep(199) .. 'a*b')", "ok: integer 1, integer 301"},
        {"match", R"(('ab'):rep(2000), ('(a?)b?'):rep(2) .. ('a?b?'):rep(1998) .. '$')", "ok: string \"a\", string \"a\""},
        {"gsub", R"(('a'):rep(300), ('a?'):rep(250), '')", "ok: string \"\", integer 2"},
        {"find", R"(('a'):rep(1 << 16) .. 'b', ('a?'):rep(1 << 16) .. 'b')", "ok: integer 1, integer 65537"},
        {"find", R"(('a'):rep((1 << 16) + 1) .. 'b', ('a?'):rep((1 << 16) + 1) .. 'b')",
         "error: string \"pattern too complex\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("string.") + c.function + "(" + c.arguments + ")");
        EXPECT_EQ(oracle(c.function, c.arguments), "error: string \"pattern too complex\"");
        EXPECT_EQ(ours(c.function, c.arguments), c.outcome);
    }
}

// The library's iterator keeps its nesting count from call to call, and an error left it
// spent: called again after "pattern too complex" it nested without bound, here a million
// levels deep, and crashed the program. Each call nests afresh.
TEST_F(ScriptPatterns, AnIteratorFailsAgainAfterAPatternTooComplex)
{
    const auto script = load("local it = string.gmatch(('a'):rep(1 << 20), ('a?'):rep(1 << 20))\n"
                             "ok1, e1 = pcall(it)\n"
                             "ok2, e2 = pcall(it)\n"
                             "local short = string.gmatch(('a'):rep(300), ('a?'):rep(150))\n"
                             "ok3, e3 = pcall(short)\n");
    EXPECT_EQ(eval(*script, "ok1, e1"), "false 'pattern too complex'");
    EXPECT_EQ(eval(*script, "ok2, e2"), "false 'pattern too complex'");
    EXPECT_EQ(eval(*script, "ok3, #e3"), "true 150");
}

// A gmatch iterator's upvalues can be changed from outside (debug.setupvalue in a script): each
// call takes them as they are, so the iterator fails cleanly or goes on over the new values,
// and never reads a string that is gone or a value of another kind as its own state.
TEST_F(ScriptPatterns, AnIteratorWithChangedUpvaluesFailsCleanly)
{
    struct Case {
        int upvalue;
        const char* value; // a Lua expression
        const char* outcome;
    } cases[] = {
        {1, "nil", "false 'gmatch iterator with a changed state'"},
        {2, "{}", "false 'gmatch iterator with a changed state'"},
        {3, "io.stdout", "false 'gmatch iterator with a changed state'"},
        {3, "'x'", "false 'gmatch iterator with a changed state'"},
        // The state of another iterator: at the start, and at offset 1.
        {3, "stateOf(string.gmatch('', ''))", "true 'a'"},
        {3, "stateOf(string.gmatch('', '', 100))", "true 'b'"},
        {1, "'xyz!'", "true 'y'"},
        {1, "12345", "true '2'"},
        {2, "'.'", "true 'b'"},
    };
    lua_State* L = script->interpreter();
    lua_register(L, "stateOf", [](lua_State* L) {
        lua_getupvalue(L, 1, 3);
        return 1;
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.upvalue) + " = " + c.value);
        ASSERT_EQ(eval(*script, "select('#', pcall(function() it = string.gmatch('abc', '%w'); it() end))"), "1");
        lua_getglobal(L, "it");
        ASSERT_EQ(luaL_dostring(L, (std::string("return ") + c.value).c_str()), LUA_OK);
        ASSERT_NE(lua_setupvalue(L, -2, c.upvalue), nullptr);
        lua_settop(L, 0);
        lua_gc(L, LUA_GCCOLLECT);
        EXPECT_EQ(eval(*script, "pcall(it)"), c.outcome);
    }
}

// An iterator that the time limit stopped deep inside a match goes on in the next entry with
// the whole nesting it may use: before, the stopped match left it short, and the next call
// failed with "pattern too complex". The match below nests about 190 deep and tries a million
// ways to split the c's there before it succeeds.
TEST_F(ScriptPatterns, AnIteratorStoppedByTheTimeLimitGoesOnInTheNextEntry)
{
    const auto script = load("local chars = {}\n"
                             "for c = 128, 255 do chars[#chars + 1] = string.char(c) end\n"
                             "for c = 65, 90 do chars[#chars + 1] = string.char(c) end\n"
                             "for c = 48, 57 do chars[#chars + 1] = string.char(c) end\n"
                             "for c = 102, 119 do chars[#chars + 1] = string.char(c) end\n"
                             "local head = table.concat(chars)\n"
                             "subject = head .. ('c'):rep(40) .. 'e'\n"
                             "local pattern = head:gsub('.', '%0?') .. '(c*)' .. ('c*'):rep(4) .. 'e%1()'\n"
                             "it = string.gmatch(subject, pattern)\n"
                             "function onRender()\n"
                             "  captured, at = it()\n"
                             "end\n");
    ASSERT_TRUE(errors().empty()) << testing::PrintToString(errors());
    ASSERT_EQ(eval(*script, "#subject"), "223");
    std::optional<overlaytest::TickingScriptClock> ticking;
    ticking.emplace();
    script->onRender(state, liveView);
    ticking.reset();
    const auto lines = errors();
    ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
    EXPECT_NE(lines[0].find("[string \"test.lua\"]:11: lua script timeout."), std::string::npos) << lines[0];

    overlaytest::FrozenScriptClock frozen;
    log.clear();
    script->onRender(state, liveView);
    EXPECT_TRUE(errors().empty()) << testing::PrintToString(errors());
    EXPECT_EQ(eval(*script, "captured, at"), "'' 224");
}

// Work of every kind that the matcher does stops with the script's time: each of these would
// take seconds or far longer. Every reading of the clock moves it on by a millisecond here, so
// a call stops after a few dozen looks at the clock, however busy the machine is.
TEST_F(ScriptPatterns, EveryKindOfWorkStopsWithTheScriptsTime)
{
    const char* calls[] = {
        // Backtracking over many ways to split a subject.
        "string.find(('a'):rep(30), ('a*'):rep(12) .. 'b')",
        "string.match(('a'):rep(30), ('a-'):rep(12) .. 'b')",
        "string.gsub(('a'):rep(30), ('a?'):rep(30) .. ('a?'):rep(30) .. 'b', '')",
        // A long pattern of plain characters tried at every place of a long subject.
        "string.find(('a'):rep(1 << 16), '.' .. ('a'):rep(1 << 15) .. 'b')",
        // Repetitions over the rest of a long subject from every place.
        "string.find(('a'):rep(1 << 16), 'a*b')",
        "string.find(('a'):rep(1 << 16), '.-b')",
        // Balanced pairs and back-references over a long subject from every place.
        "string.find(('('):rep(1 << 16), '%b()')",
        "string.find(('a'):rep(1 << 16), '(a*)%1b')",
        // A plain search through a long subject.
        "string.find(('ab'):rep(1 << 23), 'abc', 1, true)",
        // A long replacement written at every place.
        "string.gsub(('a'):rep(1 << 16), '', ('%0'):rep(1 << 16))",
        // An iterator's search.
        "for m in string.gmatch(('a'):rep(1 << 16), 'a*b') do end",
    };
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        const auto script = load(std::string("function onRender()\n  ") + call + "\n  reached = true\nend\n");
        log.clear();
        {
            overlaytest::TickingScriptClock ticking;
            script->onRender(state, liveView);
        }
        const auto lines = errors();
        ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
        EXPECT_NE(lines[0].find("[string \"test.lua\"]:2: lua script timeout."), std::string::npos) << lines[0];
        EXPECT_EQ(eval(*script, "reached"), "nil");
    }
}

} // namespace
