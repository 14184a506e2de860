// Calls whose cost their arguments decide are refused before they start when it would outlast
// the time limit by much: os.date's format, what string.format and string.pack would make, the
// format of string.unpack and string.packsize, the path package.searchpath and require search,
// and what one read takes of a file. The refusal is a script error that names the function; calls
// within the bounds work as ever.
//
// Scripts may hold 8 MiB and make strings of 64 KiB here, so that a call that would build its
// result before the check meets the memory limit ("not enough memory") instead.

#include "overlay_test_support.h"

#include "plugins/overlay/host/script_memory_limit.h"
#include "plugins/overlay/library/script_string_limits.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// Runs Lua snippets through a scripted onRender and checks how library calls with heavy arguments
// end. The fixture lowers two process-wide limits and makes a large sparse file before a script is
// loaded, and its destructor sets the limits back to 0. The first test renders one refused call
// per table row and expects a single error line at that call. The second makes calls below the
// bounds in one render and compares the sizes they yield. Both tests read results through script
// globals with eval, after the render has ended.
class ScriptCallBounds : public overlaytest::ScriptHost {
protected:
    ScriptCallBounds()
    {
        // The limit is static state that outlives this object, so it has to be undone in the
        // destructor. 8 MiB is far below what the refused calls would build: 200 strings of 60000
        // bytes come to 12,000,000 bytes.
        app::ScriptMemoryLimit::test_seams::set_limit(size_t(8) << 20);
        // 65536 bytes leaves room for the 60000-byte string the scripts start from, while two of
        // them joined are already too large.
        app::ScriptStringLimits::test_seams::set_max_string_size(size_t(64) << 10);
        // 32 MiB of zeros, without a line end, that take no room on the disk.
        const int fd = ::open(bigFile().c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        // Growing the empty file leaves a hole that reads as zeros. A failed open shows up here
        // too, since ftruncate on descriptor -1 fails. EXPECT is used because a fatal assertion
        // cannot return from a constructor.
        EXPECT_EQ(::ftruncate(fd, off_t(32) << 20), 0);
        ::close(fd);
    }
    ~ScriptCallBounds() override
    {
        // Without these resets, later tests in the same program would run under the small limits.
        app::ScriptMemoryLimit::test_seams::set_limit(0);
        app::ScriptStringLimits::test_seams::set_max_string_size(0);
    }

    // Computed anew at each call, so the constructor that creates the file and the tests that read
    // it agree on the path.
    std::string bigFile() const { return (home.path() / "big.bin").string(); }
};

TEST_F(ScriptCallBounds, CallsThatWouldCostTooMuchAreRefusedBeforeTheyStart)
{
    // The path is pasted into single-quoted Lua strings, so it must hold no quote or backslash.
    const std::string big = bigFile();
    struct Case {
        std::string name;
        std::string call; // line 3 of onRender; line 2 holds what it needs
        // Matched as a substring, so a row may give only the start of the message. The rows pass
        // their bounds clearly: 3000 times '%c' is 6000 bytes against 4 KiB, 300 semicolons put
        // into '?' make 301 templates against 256, and 100 dots replaced by 60000 bytes each make
        // 6,000,000 bytes against 1 MiB.
        std::string message;
    } cases[] = {
        {"os.date of a long format", "os.date(('%c'):rep(3000))",
         "bad argument #1 to 'date' (format too long (at most 4 KiB in overlay scripts))"},
        {"string.pack of wide padding", "string.pack('c200000000', '')",
         "resulting string too large (strings of overlay scripts are limited to 64 KiB)"},
        {"string.pack of many options", "string.pack(('x'):rep(20000))",
         "bad argument #1 to 'pack' (format too long (at most 16 KiB in overlay scripts))"},
        {"string.unpack of many options", "string.unpack(('b'):rep(20000), ('x'):rep(20000))",
         "bad argument #1 to 'unpack' (format too long (at most 16 KiB in overlay scripts))"},
        {"string.packsize of many options", "string.packsize(('b'):rep(20000))",
         "bad argument #1 to 'packsize' (format too long (at most 16 KiB in overlay scripts))"},
        {"string.format of many long strings", "string.format(('%s'):rep(200), table.unpack(parts))",
         "resulting string too large (strings of overlay scripts are limited to 64 KiB)"},
        {"string.format of long texts of tables",
         "string.format(('%s'):rep(200), table.unpack(shown))",
         "resulting string too large (strings of overlay scripts are limited to 64 KiB)"},
        {"string.format of many long numbers", "string.format(('%99.99f'):rep(1000), table.unpack(huge))",
         "bad argument #1 to 'format' (too many digits to convert (at most 32768 in one call in overlay scripts))"},
        {"package.searchpath over a long path", "package.searchpath('x', ('/nowhere/?.lua;'):rep(1000))",
         "bad argument #2 to 'searchpath' (path too long (at most 256 templates and 1 MiB of file names in "
         "overlay scripts))"},
        {"package.searchpath of a number over a long path", "package.searchpath(1, ('/nowhere/?.lua;'):rep(1000))",
         "bad argument #2 to 'searchpath' (path too long (at most 256 templates and 1 MiB of file names in "
         "overlay scripts))"},
        {"require over a long path", "package.path = ('/nowhere/?.lua;'):rep(1000) require('absent')",
         "'package.path' of require: path too long"},
        // The templates and file names counted with the name in place: a name's ';' divides a
        // template, and a long replacement of its separators makes it long.
        {"package.searchpath of a name that divides the path", "package.searchpath((';'):rep(300), '?')",
         "bad argument #2 to 'searchpath' (path too long (at most 256 templates and 1 MiB of file names in "
         "overlay scripts))"},
        {"package.searchpath of a name its replacement makes long",
         "package.searchpath(('.'):rep(100), '?', '.', long)",
         "bad argument #2 to 'searchpath' (path too long (at most 256 templates and 1 MiB of file names in "
         "overlay scripts))"},
        {"require of a name that divides the path", "package.path = '?' require((';'):rep(300))",
         "'package.path' of require: path too long"},
        {"a read of many bytes", "io.open('" + big + "', 'rb'):read(20 << 20)",
         "bad argument #1 to 'read' (read too large (at most 16 MiB in one call in overlay scripts))"},
        {"a read of the whole file", "io.open('" + big + "', 'rb'):read('a')", "bad argument #1 to 'read' (read too large"},
        {"a read of a long line", "io.open('" + big + "', 'rb'):read(1, 'l')",
         "bad argument #2 to 'read' (read too large"},
        {"a read of the default input", "io.input('" + big + "') io.read('L')", "bad argument #1 to 'read' (read too large"},
        {"the lines of a file", "for l in io.open('" + big + "', 'rb'):lines(8 << 20, 'a') do end",
         "bad argument #3 to 'for iterator' (read too large"},
        {"the lines of a file by name", "for l in io.lines('" + big + "') do end",
         "bad argument #2 to 'for iterator' (read too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The entries of parts all refer to the one string long, so the 200 arguments cost little
        // memory until a call joins them. The tables in shown give their text only through
        // __tostring, so its length is unknown until that runs. 1e308 has 309 digits before the
        // point, and '%99.99f' adds 99 after it. Adding or removing a line before the call shifts
        // the 9 expected below.
        const auto script = load("long = ('x'):rep(60000)\n"
                                 "function onRender()\n"
                                 "  parts, shown, huge = {}, {}, {}\n"
                                 "  for i = 1, 200 do\n"
                                 "    parts[i] = long\n"
                                 "    shown[i] = setmetatable({}, {__tostring = function() return parts[1] end})\n"
                                 "  end\n"
                                 "  for i = 1, 1000 do huge[i] = 1e308 end\n"
                                 "  " +
                                 c.call +
                                 "\n"
                                 "  reached = true\n"
                                 "end\n");
        // Leaves only what the render itself logs to be counted.
        log.clear();
        script->onRender(state, liveView);
        const auto lines = errors();
        // Fatal, because lines[0] is read next and would not exist in an empty list.
        ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
        EXPECT_NE(lines[0].find("[string \"test.lua\"]:9: " + c.message), std::string::npos) << lines[0];
        // The assignment follows the call, so nil shows that the error ended onRender there.
        EXPECT_EQ(eval(*script, "reached"), "nil");
    }
}

TEST_F(ScriptCallBounds, CallsWithinTheBoundsWorkAsEver)
{
    const std::string big = bigFile();
    // Results go into globals so that eval can read them after the render. The 1 MiB read is
    // larger than the 64 KiB string limit, so it shows that reads go by their own bound. Seeking
    // to 100 bytes before the end lets 'a' pass on a 32 MiB file, as only the remainder counts.
    const auto script = load("function onRender()\n"
                             "  dated = #os.date(('%Y'):rep(1000), 0)\n"
                             "  packed = #string.pack('c60000 i16 !8 d s2 z', '', 1, 2.5, 'ab', 'cd')\n"
                             "  formatted = #string.format('%5.2f %s %q %d', 3.14159, setmetatable({}, "
                             "{__tostring = function() return 'T' end}), 'a\\0', 7)\n"
                             "  digits = #string.format(('%.20f'):rep(1000), table.unpack((function()\n"
                             "    local t = {} for i = 1, 1000 do t[i] = 1 / 3 end return t end)()))\n"
                             "  searched = select(2, package.searchpath('x', ('/nowhere/?.lua;'):rep(10)))\n"
                             "  local f = io.open('" +
                             big +
                             "', 'rb')\n"
                             "  chunk = #f:read(1 << 20)\n"
                             "  f:seek('end', -100)\n"
                             "  rest = #f:read('a')\n"
                             "  local lines = 0\n"
                             "  f:seek('end', -10)\n"
                             "  for l in f:lines(4) do lines = lines + 1 end\n"
                             "  f:close()\n"
                             "  nlines = lines\n"
                             "end\n");
    script->onRender(state, liveView);
    // An error would stop the render midway and leave the later globals nil, so this message
    // explains mismatches below.
    EXPECT_TRUE(errors().empty()) << testing::PrintToString(errors());
    // 1000 four-digit years make 4000. The pack is 60000 + 16 + 8 + (2 + 2) + 3 = 60031, with no
    // padding since 60016 is a multiple of 8. The format gives 5 + 1 + 1 + 1 + 5 + 1 + 1 = 15, as
    // %q writes the two-byte string as "a\0" with its quotes. Each third prints as 22 characters,
    // so 1000 make 22000.
    EXPECT_EQ(eval(*script, "dated, packed, formatted, digits"), "4000 60031 15 22000");
    // The last 10 bytes read in fours come as 4, 4 and 2, hence 3 rounds. searched is the text
    // searchpath returns when it finds no file.
    EXPECT_EQ(eval(*script, "#searched > 0, chunk, rest, nlines"), "true 1048576 100 3");
}

} // namespace
