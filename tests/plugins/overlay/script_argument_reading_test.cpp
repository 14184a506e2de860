// Where the program looks at an argument of a library function before the library's function
// runs, or reads it itself, it reads it as the library does: a number where the library takes a
// string, the arguments in the library's order, a file name the system refuses with the system's
// reason, so that the script sees the library's results and errors.

#include "overlay_test_support.h"
#include "script_pattern_oracle.h"

namespace {

class ScriptArgumentReading : public overlaytest::BesideTheLibrary {
protected:
    ScriptArgumentReading() : BesideTheLibrary("") {}
};

TEST_F(ScriptArgumentReading, AsTheLibraryReadsThem)
{
    const char* cases[] = {
        // A number as the path of require's search, and as the name and path of searchpath.
        "(function() package.path = 5 local ok, e = pcall(require, 'absent') "
        "return ok, e:match(\"no file '5'\") end)()",
        "package.searchpath(12, '?;?.lua')",
        "package.searchpath('x', 7)",
        // The name is put into the path first, and the path then divided at its ';': one in the
        // name (or in what replaces its separators) divides a template too.
        "package.searchpath('a;b', '?')",
        "package.searchpath('x;y', 'p/?.lua;q/?;r')",
        "package.searchpath('a.b', '?', '.', ';')",
        "package.searchpath(';', '?')",
        "(function() package.path = '?.lua' local ok, e = pcall(require, 'a;b') "
        "return ok, e:match(\"no file 'a'\\n\\tno file 'b.lua'\") end)()",
        // Numbers as formats and packed texts.
        "os.date(5)",
        "#string.pack(math.huge, 1, 2.0, 3.0)",
        "string.unpack('s1', string.pack('s1', 12345))",
        "string.packsize(4)",
        // A file name the system refuses, with the system's reason.
        "loadfile(('x'):rep(5000))",
        "select(2, pcall(dofile, ('x'):rep(5000)))",
        "loadfile('absent/inside.lua')",
        // The value of setupvalue is looked for before the index, for a library function too.
        "pcall(debug.setupvalue, print, 'x')",
        "pcall(debug.setupvalue, print)",
        "pcall(debug.getupvalue, print)",
        "pcall(debug.getupvalue, print, '1')",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        const std::string expected = patterntest::chunkOutcome(library.get(), std::string("return ") + c);
        const app::ScriptTimeLimit::Entry entry(script->interpreter());
        EXPECT_EQ(patterntest::chunkOutcome(script->interpreter(), std::string("return ") + c), expected);
    }
}

} // namespace
