// The coroutine functions of overlay scripts that the time limit follows into every coroutine
// (coroutine.resume, the function of coroutine.wrap, coroutine.close): within the limit they give
// what the Lua library's own give, call by call, with the same errors and the same closing of
// to-be-closed variables. (What they do once the time is up is tested with the time limit.)

#include "overlay_test_support.h"
#include "script_pattern_oracle.h"

namespace {

// Defined alike in the script and in the library's interpreter: a to-be-closed value that notes
// its closing, and one whose closing fails.
constexpr const char* Closing = "closed = {}\n"
                                "function closing(name)\n"
                                "  return setmetatable({}, {__close = function(_, e)\n"
                                "    closed[#closed + 1] = name .. ':' .. tostring(e)\n"
                                "  end})\n"
                                "end\n"
                                "function failing()\n"
                                "  return setmetatable({}, {__close = function() error('C', 0) end})\n"
                                "end\n";

class ScriptCoroutines : public overlaytest::BesideTheLibrary {
protected:
    ScriptCoroutines() : BesideTheLibrary(Closing) {}

    static std::string outcome(lua_State* L, const std::string& expressions)
    {
        return patterntest::chunkOutcome(L, "closed = {} return " + expressions + ", table.concat(closed, ' ')");
    }

    void compare(const std::string& expressions)
    {
        SCOPED_TRACE(expressions);
        const std::string expected = outcome(library.get(), expressions);
        ASSERT_NE(expected.rfind("chunk: ", 0), 0u) << expected;
        const app::ScriptTimeLimit::Entry entry(script->interpreter());
        EXPECT_EQ(outcome(script->interpreter(), expressions), expected);
    }
};

TEST_F(ScriptCoroutines, GiveWhatTheLibraryGives)
{
    const char* cases[] = {
        // wrap
        "pcall(coroutine.wrap(function() error('E') end))",
        "pcall(coroutine.wrap(function() error('E', 0) end))",
        "type(select(2, pcall(coroutine.wrap(function() error({}) end))))",
        "select(2, pcall(function() return coroutine.wrap(function() error('E') end)() end))",
        "pcall(coroutine.wrap(function() local x <close> = closing('x') error('E', 0) end))",
        "pcall(coroutine.wrap(function()\n"
        "  local x <close> = failing() local y <close> = closing('y') error('E', 0) end))",
        "(function() local f = coroutine.wrap(function(a) local b = coroutine.yield(a + 1) return b * 2 end) "
        "return f(1), f(5) end)()",
        "(function() local f = coroutine.wrap(function() end) f() return pcall(f) end)()",
        "select(2, pcall(function() local f = coroutine.wrap(function() end) f() f() end))",
        "pcall(coroutine.wrap, 5)",
        "pcall(coroutine.wrap(function() return coroutine.wrap(function() error('inner', 0) end)() end))",
        "pcall(coroutine.wrap(function() local x <close> = closing('outer') "
        "coroutine.wrap(function() local y <close> = closing('inner') error('E', 0) end)() end))",
        // resume
        "coroutine.resume(coroutine.create(function(...) return ... end), 1, 2)",
        "coroutine.resume(coroutine.create(function() error('E', 0) end))",
        "coroutine.resume(coroutine.running())",
        "pcall(coroutine.resume, 5)",
        "pcall(coroutine.resume)",
        "(function() local co = coroutine.create(function() end) coroutine.resume(co) "
        "return coroutine.resume(co) end)()",
        // close
        "(function() local co = coroutine.create(function() local x <close> = closing('x') coroutine.yield() end) "
        "coroutine.resume(co) return coroutine.close(co), coroutine.status(co) end)()",
        "(function() local co = coroutine.create(function() local x <close> = closing('x') error('E', 0) end) "
        "coroutine.resume(co) local a, b = coroutine.close(co) return a, b, coroutine.close(co) end)()",
        "(function() local co = coroutine.create(function() local x <close> = failing() coroutine.yield() end) "
        "coroutine.resume(co) return coroutine.close(co) end)()",
        "coroutine.close(coroutine.create(print))",
        "pcall(coroutine.close, coroutine.running())",
        "pcall(coroutine.close, 5)",
    };
    for (const char* c : cases)
        compare(c);
}

} // namespace
