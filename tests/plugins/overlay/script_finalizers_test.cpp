// Finalizers run with hooks off, out of the time limit's reach: no route lets a script make its
// own code the finalizer of something the interpreter collects, so neither a collection nor the
// closing of a script (a reload, the closing of the device) can hold the thread for good.

#include "overlay_test_support.h"
#include "script_folder_fixture.h"
#include "script_watchdog.h"

#include "plugins/overlay/library/script_finalizers.h"

#include <cctype>

namespace {

using overlaytest::finishesWithin;

// Far above what a render and a collection take, far below for ever.
constexpr auto Bound = std::chrono::seconds(20);

struct Route {
    const char* name;
    const char* code; // tries to make spin a finalizer; run in pcall
};

const Route routes[] = {
    {"the metatable of a file", "getmetatable(io.stdout).__gc = spin"},
    {"the metatable of a file from the debug library", "debug.getmetatable(io.stdout).__gc = spin"},
    {"the registry's metatable of files", "debug.getregistry()['FILE*'].__gc = spin"},
    {"the registry's metatable of buffers",
     "local long = table.concat({string.rep('x', 100000), 'y'})\n    debug.getregistry()['_UBOX*'].__gc = spin"},
    {"the metatable of the native libraries' table", "getmetatable(debug.getregistry()._CLIBS).__gc = spin"},
    {"a new metatable for a file", "local f = io.tmpfile()\n    local mt = {}\n    debug.setmetatable(f, mt)\n"
                                   "    mt.__gc = spin"},
    {"a new metatable for the native libraries' table",
     "local mt = {}\n    debug.setmetatable(debug.getregistry()._CLIBS, mt)\n    mt.__gc = spin"},
    {"a new registry entry for files", "debug.getregistry()['FILE*'] = {__gc = spin, __index = {}}"},
    {"the library's own setmetatable", "select(2, debug.getupvalue(setmetatable, 1))({}, {__gc = spin})"},
};

void PrintTo(const Route& route, std::ostream* out)
{
    *out << route.name;
}

std::string scriptTaking(const Route& route)
{
    return std::string("local function spin() while true do end end\n"
                       "function onRender()\n"
                       "  routed, message = pcall(function()\n    ") +
        route.code +
        "\n  end)\n"
        "  -- A file and a long buffer dropped, and collected.\n"
        "  local f = io.tmpfile()\n"
        "  f = nil\n"
        "  local s = table.concat({string.rep('x', 100000), 'y'})\n"
        "  collectgarbage()\n"
        "  collectgarbage()\n"
        "  done = true\n"
        "end\n";
}

class ScriptFinalizers : public overlaytest::ScriptHost {};

class ScriptFinalizerRoute : public ScriptFinalizers, public ::testing::WithParamInterface<Route> {};

TEST_P(ScriptFinalizerRoute, MakesNoScriptCodeAFinalizer)
{
    const Route& route = GetParam();
    auto script = load(scriptTaking(route));
    finishesWithin(Bound, std::string("a render and a collection after ") + route.name,
                   [&] { script->onRender(state, liveView); });
    EXPECT_EQ(eval(*script, "routed, done"), "false true") << eval(*script, "message");
    // Closing the script runs every finalizer left.
    finishesWithin(Bound, std::string("closing a script after ") + route.name, [&] { script.reset(); });
}

INSTANTIATE_TEST_SUITE_P(Routes, ScriptFinalizerRoute, ::testing::ValuesIn(routes), [](const auto& info) {
    std::string name;
    bool upper = true;
    for (const char c : std::string(info.param.name)) {
        if (c == '\'')
            continue;
        if (c == ' ') {
            upper = true;
            continue;
        }
        name += upper ? char(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return name;
});

// What the routes see instead: the libraries' finalizing metatables are sealed. Everything else
// of the debug library and of files works as the library has it.
TEST_F(ScriptFinalizers, TheLibrariesFinalizingMetatablesAreSealed)
{
    const auto script = load("local function spin() while true do end end\n"
                             "mt = {}\n"
                             "plain = setmetatable({}, mt)\n"
                             "local hidden = 3\n"
                             "function up() return hidden end\n");
    const std::string sealed = std::string("'") + app::ScriptFinalizers::ProtectedMetatable + "'";
    EXPECT_EQ(eval(*script, "getmetatable(io.stdout), debug.getmetatable(io.stdout)"), sealed + " " + sealed);
    EXPECT_EQ(eval(*script, "debug.getregistry()['FILE*'], debug.getregistry()['_UBOX*']"), sealed + " " + sealed);
    EXPECT_EQ(eval(*script, "select(2, pcall(debug.setmetatable, io.stdout, {}))"),
              "'cannot change a protected metatable'");
    EXPECT_EQ(eval(*script, "select(2, pcall(function() debug.getregistry()['FILE*'] = {} end)):match('cannot "
                            "change a protected metatable') ~= nil"),
              "true");
    EXPECT_EQ(eval(*script, "select('#', debug.getupvalue(setmetatable, 1)), select('#', debug.setupvalue(print, "
                            "1, 5))"),
              "0 0");
    // The script's own metatables, upvalues and registry entries as ever.
    EXPECT_EQ(eval(*script, "debug.getmetatable(plain) == mt, getmetatable(plain) == mt, debug.getupvalue(up, 1)"),
              "true true 'hidden' 3");
    EXPECT_EQ(eval(*script, "debug.setmetatable(plain, nil) == plain, getmetatable(plain)"), "true nil");
    EXPECT_EQ(eval(*script, "(function() local r = debug.getregistry(); r.mine = 7; return r.mine, r == "
                            "debug.getregistry() end)()"),
              "7 true");
    EXPECT_EQ(eval(*script, "(function() local n = 0; for k, v in pairs(debug.getregistry()) do n = n + 1 end; "
                            "return n > 3 end)()"),
              "true");
    EXPECT_EQ(eval(*script, "io.stdout:seek('cur') ~= false, io.type(io.stdout), tostring(io.stdout):sub(1, 4)"),
              "true 'file' 'file'");
}

class ScriptFinalizersOfAManager : public overlaytest::ScriptFolderFixture {
protected:
    // A script that tries the routes that reach a metatable in onLoad and leaves a file and a
    // buffer to be collected; at its closing they are finalized.
    static std::string pendingFinalizers(int version)
    {
        std::string text = "version = " + std::to_string(version) +
            "\nlocal function spin() while true do end end\n"
            "function onLoad()\n"
            "  tried = 0\n";
        for (const Route& route : routes) {
            text += "  if not pcall(function()\n    ";
            text += route.code;
            text += "\n  end) then tried = tried + 1 end\n";
        }
        text += "  local f = io.tmpfile()\n"
                "  kept = io.tmpfile()\n"
                "  local s = table.concat({string.rep('x', 100000), 'y'})\n"
                "end\n"
                "function onRender() end\n";
        return text;
    }
};

TEST_F(ScriptFinalizersOfAManager, AReloadAndADeviceCloseWithFinalizersPendingEnd)
{
    writeScript("a.lua", pendingFinalizers(1));
    auto folder = ScriptFolder::instance();
    auto manager = std::make_unique<ScriptManager>();
    bool enabled = false;
    finishesWithin(Bound, "the enabling", [&] { enabled = manager->setScriptEnabled("a", true); });
    ASSERT_TRUE(enabled);
    EXPECT_EQ(global(*scriptOf(*manager, "a"), "tried"), std::to_string(std::size(routes)));

    writeScript("a.lua", pendingFinalizers(2));
    finishesWithin(Bound, "a reload", [&] { folder->watchScripts(); });
    EXPECT_EQ(global(*scriptOf(*manager, "a"), "version"), "2");
    EXPECT_EQ(global(*scriptOf(*manager, "a"), "tried"), std::to_string(std::size(routes)));
    finishesWithin(Bound, "the closing of the device", [&] { manager.reset(); });
}

} // namespace
