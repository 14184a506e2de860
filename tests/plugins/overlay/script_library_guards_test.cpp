// What scripts cannot do with the standard library: run precompiled chunks, which the
// interpreter does not check (a damaged one crashes the program), load native code, or end the
// program.

#include "overlay_test_support.h"

#include <filesystem>

namespace {

using overlaytest::ScriptHost;

// A precompiled chunk of the text, as string.dump makes it.
std::string precompiled(const std::string& text)
{
    // A bare state is enough, with no libraries opened, because the text is only compiled here and
    // never run. Text that does not compile gives an empty string.
    lua_State* L = luaL_newstate();
    std::string chunk;
    if (luaL_loadstring(L, text.c_str()) == LUA_OK) {
        // The last argument, 1, strips debug information such as line numbers from the chunk.
        lua_dump(
            L,
            [](lua_State*, const void* p, size_t size, void* ud) {
                // Lua hands over the chunk in several pieces, so each is appended; returning 0
                // tells lua_dump to go on.
                static_cast<std::string*>(ud)->append(static_cast<const char*>(p), size);
                return 0;
            },
            &chunk, 1);
    }
    lua_close(L);
    return chunk;
}

// Puts the same script body form, one precompiled and one as text, into a folder that the scripts
// reach by path or through package.path.
class ScriptLibraryGuards : public ScriptHost {
protected:
    ScriptLibraryGuards()
    {
        std::filesystem::create_directories(folder());
        testsupport::write_file_bytes(folder() / "binary.lua", precompiled("return 'from binary'"));
        // Passing on its arguments shows whether a loader hands them through: called with 7, the
        // chunk returns 'from text' and 7.
        testsupport::write_file_bytes(folder() / "text.lua", "return 'from text', ...");
    }

    std::filesystem::path folder() const { return home.path() / "modules"; }
};

// The chunk is a working script that would draw a line, so an empty drawing shows that none of it
// ran.
TEST_F(ScriptLibraryGuards, APrecompiledScriptFileIsRefused)
{
    const auto script = load(precompiled("function onRender() drawLine(0, 0, 1, 1) end"), "compiled.lua");
    EXPECT_EQ(errors(), std::vector<std::string>{"LUA: script 'compiled.lua' is precompiled; only script text is loaded."});
    // Cleared so that the next check sees only what the render logs: the refused script has left
    // no onRender to call.
    log.clear();
    script->onRender(state, liveView);
    EXPECT_EQ(errors(),
              std::vector<std::string>{"LUA: function 'onRender' is not implemenetd. (script 'compiled.lua')"});
    EXPECT_TRUE(drawn(*liveDriver).empty());
}

TEST_F(ScriptLibraryGuards, ScriptsLoadTextChunksOnly)
{
    const std::string dir = folder().string();
    const auto script = load("function onLoad()\n"
                             "  binary = io.open('" + dir + "/binary.lua', 'rb'):read('a')\n"
                             "  package.path = '" + dir + "/?.lua'\n"
                             "end\n");
    // The cases below need the globals that onLoad sets: the chunk's bytes in binary, and the
    // package.path by which require finds both modules.
    script->onLoad(state);
    ASSERT_TRUE(errors().empty()) << testing::PrintToString(errors());
    // Byte 27 is the escape character that opens every precompiled Lua chunk; without this check
    // the refusals below could come from a bad fixture.
    ASSERT_EQ(eval(*script, "binary:byte(1)"), "27");

    // The mode in the message is what remains of the requested one without its 'b': 'bt' becomes
    // 't', while 'b' becomes empty and so refuses text as well.
    const std::string refused = "attempt to load a binary chunk (mode is 't')";
    struct Case {
        std::string code;
        std::string shown;
    } cases[] = {
        {"load(binary)", "nil '" + refused + "'"},
        {"load(binary, 'chunk', 'b')", "nil 'attempt to load a binary chunk (mode is '')'"},
        {"load(binary, 'chunk', 'bt', {})", "nil '" + refused + "'"},
        {"load(coroutine.wrap(function() coroutine.yield(binary) end))", "nil '" + refused + "'"},
        {"loadfile('" + dir + "/binary.lua')", "nil '" + refused + "'"},
        {"pcall(dofile, '" + dir + "/binary.lua')", "false '" + refused + "'"},
        {"select(2, pcall(require, 'binary')):find(refused, 1, true) ~= nil", "true"},
        // Text loads as ever, with the environment given or without one.
        {"load('return 1 + 1')()", "2"},
        {"load('return x', 'chunk', 'bt', {x = 5})()", "5"},
        {"load('return x', 'chunk', nil, {x = 6})()", "6"},
        {"load('return 1', 'chunk', 'b')", "nil 'attempt to load a text chunk (mode is '')'"},
        {"loadfile('" + dir + "/text.lua', 't', {})(7)", "'from text' 7"},
        {"dofile('" + dir + "/text.lua')", "'from text'"},
        {"(require('text'))", "'from text'"},
    };
    // The require case looks for this text inside a longer message, so the script needs it as a
    // global; its find is a plain one because the parentheses would otherwise be pattern
    // characters.
    lua_pushstring(script->interpreter(), refused.c_str());
    lua_setglobal(script->interpreter(), "refused");
    for (const auto& c : cases)
        EXPECT_EQ(eval(*script, c.code), c.shown) << c.code;
}

// Called directly by pcall, os.exit gives its message without a position; called from the script's
// third line, the message starts with that line. A nil reached shows that the function stopped
// there.
TEST_F(ScriptLibraryGuards, OsExitIsAScriptError)
{
    const auto script = load("function onRender()\n"
                             "  caught = select(2, pcall(os.exit, 3))\n"
                             "  os.exit(0)\n"
                             "  reached = true\n"
                             "end\n");
    script->onRender(state, liveView);
    EXPECT_EQ(errors(), std::vector<std::string>{"LUA: error running function onRender: [string \"test.lua\"]:3: "
                                                 "os.exit cannot end the program from an overlay script"});
    EXPECT_EQ(eval(*script, "caught, reached, type(os.time), type(os.getenv)"),
              "'os.exit cannot end the program from an overlay script' nil 'function' 'function'");
}

// Native code is not loaded: package.loadlib raises an error, and require finds no native
// library, also where package.cpath leads to one (here the C library, which a script could
// otherwise call to end the program at once).
TEST_F(ScriptLibraryGuards, NativeCodeIsNotLoaded)
{
    // The '*' form only links a library, while a name asks for a function in it. Requiring
    // 'libc.sub' tries the search that looks for a submodule in its root's library, here libc.
    const auto script = load("function onRender()\n"
                             "  linked = {pcall(package.loadlib, 'libc.so.6', '*')}\n"
                             "  package.cpath = '/lib/x86_64-linux-gnu/?.so.6;/usr/lib/x86_64-linux-gnu/?.so.6'\n"
                             "  required = select(2, pcall(require, 'libc'))\n"
                             "  allInOne = select(2, pcall(require, 'libc.sub'))\n"
                             "  package.loadlib('libc.so.6', '_exit')(0)\n"
                             "  reached = true\n"
                             "end\n");
    script->onRender(state, liveView);
    EXPECT_EQ(errors(), std::vector<std::string>{"LUA: error running function onRender: [string \"test.lua\"]:6: "
                                                 "package.loadlib cannot load native code in an overlay script"});
    // Standard Lua has four searchers, the last two for native libraries; two are left here.
    EXPECT_EQ(eval(*script, "linked[1], linked[2], reached, #package.searchers"),
              "false 'package.loadlib cannot load native code in an overlay script' nil 2");
    // Not found, rather than found and failed to open or to give its entry point.
    for (const char* module : {"required", "allInOne"}) {
        SCOPED_TRACE(module);
        const std::string message = eval(*script, module);
        // The leading quote belongs to the way eval shows a string; rfind from position 0 makes
        // this a prefix test.
        EXPECT_EQ(message.rfind("'module 'libc", 0), 0u) << message;
        EXPECT_NE(message.find("' not found:"), std::string::npos) << message;
        // The message of require lists the files tried, so this name would show that package.cpath
        // was searched.
        EXPECT_EQ(message.find("libc.so.6"), std::string::npos) << message;
    }
}

} // namespace
