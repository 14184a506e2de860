// The memory limit of a script's interpreter: past it allocation fails, the script gets Lua's
// "not enough memory" error, and the program and the script go on.

#include "overlay_test_support.h"

#include "plugins/overlay/host/script_memory_limit.h"

namespace {

using overlaytest::ScriptHost;

// The limit of 256 MiB itself, with requests the machine need not fill: a read buffer is asked
// for whole and stays untouched when nothing is read (from an empty file).
class ScriptMemory : public ScriptHost {};

TEST_F(ScriptMemory, AScriptMayHold256MiB)
{
    const auto script = load("function onLoad()\n"
                             "  local null = io.tmpfile()\n"
                             "  within = pcall(null.read, null, 200 << 20)\n"
                             "  beyond, message = pcall(null.read, null, 300 << 20)\n"
                             "end\n");
    script->onLoad(state);
    EXPECT_TRUE(errors().empty()) << testing::PrintToString(errors());
    EXPECT_EQ(eval(*script, "within, beyond, message"), "true false 'not enough memory'");
}

// A script that keeps all it allocates, with a small limit so that filling it is quick.
class ScriptMemoryLimit : public ScriptHost {
protected:
    static constexpr size_t TestLimit = size_t(4) << 20;
    ScriptMemoryLimit() { app::ScriptMemoryLimit::test_seams::set_limit(TestLimit); }
    ~ScriptMemoryLimit() override { app::ScriptMemoryLimit::test_seams::set_limit(0); }
};

TEST_F(ScriptMemoryLimit, ARunawayScriptMeetsTheLimitAndGoesOnAfterwards)
{
    const auto script = load("collectgarbage('stop')\n"
                             "hoard = {}\n"
                             "function onRender()\n"
                             "  if released then drawLine(0, 0, 1, 1) return end\n"
                             "  while true do hoard[#hoard + 1] = ('x'):rep(10000) .. #hoard end\n"
                             "end\n");
    script->onRender(state, liveView);
    EXPECT_EQ(errors(), std::vector<std::string>{"LUA: error running function onRender: not enough memory (script "
                                                 "'test.lua')"});
    // It got near the limit, never past it.
    lua_State* L = script->interpreter();
    const size_t held = size_t(lua_gc(L, LUA_GCCOUNT)) * 1024 + size_t(lua_gc(L, LUA_GCCOUNTB));
    EXPECT_GT(held, TestLimit - (size_t(100) << 10));
    EXPECT_LE(held, TestLimit);

    // Let go of it (from here: the script itself could not even compile a line now).
    lua_pushnil(L);
    lua_setglobal(L, "hoard");
    lua_gc(L, LUA_GCRESTART);
    lua_gc(L, LUA_GCCOLLECT);
    log.clear();
    EXPECT_EQ(eval(*script, "pcall(function() released = true end)"), "true");
    script->onRender(state, liveView);
    EXPECT_TRUE(errors().empty()) << testing::PrintToString(errors());
    EXPECT_EQ(drawn(*liveDriver), std::vector<std::string>{"drawLine 0 0 1 1"});
}

} // namespace
