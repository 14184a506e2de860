// The script host: loading, the callbacks and their reports, what a render does to the surface,
// the key-code globals and the interpreter's number format.

#include "overlay_test_support.h"

#include "plugins/overlay/api/script_keys.h"

#include <clocale>
#include <filesystem>

namespace {

using overlaytest::ScriptHost;

// The tests make a script with load(), call its callbacks on the state block and a surface
// directly, and then compare three things: the reports in errors(), Lua values read back with
// eval(), and the calls the surface's driver recorded. A test with several cases clears the log
// between them, since errors() would still hold the reports of the case before.
class LuaScriptHost : public ScriptHost {};

TEST_F(LuaScriptHost, TopLevelCodeRunsBeforeTheFunctionsAndKeyCodesExist)
{
    // The call of drawLine fails at load (no script functions yet), which the log says; what the
    // top level defined before it stays, what comes after it is never defined.
    const auto script = load("topKey = KEY_ESC\n"
                             "function onLoad() end\n"
                             "drawLine(0, 0, 1, 1)\n"
                             "function onRender() end\n");
    const std::string failed = "LUA: error running the top level of script 'test.lua': [string \"test.lua\"]:3: "
                               "attempt to call a nil value (global 'drawLine')";
    // No callback has run yet, so this report comes from the load itself.
    EXPECT_EQ(errors(), std::vector<std::string>{failed});
    // topKey is nil because KEY_ESC was read before the key codes were set, though it is 1 now.
    // The chunk stopped in its third line, so onRender is nil; drawLine is a function, which shows
    // that the registration still happens after a failed top level.
    EXPECT_EQ(eval(*script, "topKey, KEY_ESC, type(onLoad), type(onRender), type(drawLine)"),
              "nil 1 'function' 'nil' 'function'");

    // onLoad was defined before the failure and runs without a report. The missing onRender adds a
    // second message after the first.
    script->onLoad(state);
    script->onRender(state, liveView);
    EXPECT_EQ(errors(), (std::vector<std::string>{
                            failed, "LUA: function 'onRender' is not implemenetd. (script 'test.lua')"}));
}

// A top level that fails says so once, named, as a failed callback does: the callbacks it did not
// get to define are missing, and their reports alone would not tell why. Its error values
// without a text form are its own business, as a callback's are.
TEST_F(LuaScriptHost, ATopLevelThatFailsIsSaidOnceNamed)
{
    // The errors are what both loads of a case report together, so a failure stands here once and
    // not twice. The level 0 in error('no camera', 0) keeps Lua from putting the position in
    // front, hence the bare text in the expected message.
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> errors;
    } cases[] = {
        {"runtime error", "local size = settings.size\nfunction onRender() end\n",
         {"LUA: error running the top level of script 'test.lua': [string \"test.lua\"]:1: attempt to index a nil "
          "value (global 'settings')"}},
        {"error with a text", "function onRender() end\nerror('no camera', 0)\n",
         {"LUA: error running the top level of script 'test.lua': no camera"}},
        {"error without a text form", "error({})\n", {}},
        {"no failure", "function onRender() end\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // The log object holds what was already said, so each case gets a fresh one. With a log
        // shared by the cases, an earlier case could silence a later one.
        const auto scriptLog = std::make_shared<app::ScriptErrorLog>("test.lua");
        testsupport::write_file_bytes(scriptFolder() / "test.lua", c.text);
        // Loaded again with the same log, as a reload loads it: still once.
        for (int load = 0; load < 2; ++load) {
            // The script dies at the end of the round, so the second round has a new interpreter
            // and shares nothing but scriptLog with the first. That the failure is still said once
            // is therefore the log's doing.
            const app::LuaScript script("test.lua", scriptLog);
            // The error value of a failed top level must have been popped, also the table from
            // error({}) that is not reported.
            EXPECT_EQ(lua_gettop(script.interpreter()), 0);
        }
        EXPECT_EQ(errors(), c.errors);
    }
}

TEST_F(LuaScriptHost, EveryScriptFunctionIsAGlobal)
{
    // The names stand exactly as scripts must write them. A changed spelling breaks existing
    // scripts and shows here as 'nil' in place of 'function'.
    const char* names[] = {"setOverlayEnabled", "graphicsWidth", "graphicsHeight", "translate", "scale", "rotate",
        "pushMatrix", "popMatrix", "setAlpha", "setColor", "setFont", "setLineWidth", "lineWidth", "getString",
        "drawString", "drawRect", "drawFilledRect", "drawCircle", "drawLine", "textSize",
        "windowPointFromDataPoint", "dataPointFromWindowPoint", "EnabledRelativeCoordinates",
        "DisableRelativeCoordinates", "mousePosition", "mouseDown", "KeyDown", "deviceName", "deviceSerial",
        "deviceVideoformat", "deviceVideoformatSize", "liveViewZoomFactor", "liveViewAngle", "liveViewVFlip",
        "liveViewHFlip", "addIntParameter", "addColorParameter", "addFloatParameter", "addListParamater",
        "addBoolParameter", "getIntParameter", "getFloatParameter", "getListParameter", "getBoolParameter",
        "getColorParameter", "getHistogramChannelRed", "getHistogramChannelGreen", "getHistogramChannelBlue",
        "getHistogramChannelGray"};
    static_assert(std::size(names) == 49);
    // An empty script will do, because the functions are registered by the load and do not depend
    // on the script's text.
    const auto script = load("");
    for (const char* name : names)
        EXPECT_EQ(eval(*script, std::string("type(") + name + ")"), "'function'") << name;
}

TEST_F(LuaScriptHost, KeyCodeGlobals)
{
    // The count is taken in onLoad, since at the top level the key codes do not exist yet.
    const auto script = load("function onLoad()\n"
                             "  n = 0\n"
                             "  for k, v in pairs(_G) do if type(k) == 'string' and k:sub(1, 4) == 'KEY_' then n = n + 1 end end\n"
                             "  keys = {KEY_DELETE, KEY_DELETE_, KEY_NUM_1, KEY_NUM_0, KEY_F12, KEY_F13, KEY_F24, KEY_PAUSE}\n"
                             "end\n");
    script->onLoad(state);
    // The first number is the count of KEY_ globals, so one added or lost changes it. Then come
    // the eight keys in order: KEY_DELETE is nil and KEY_DELETE_ is 111. The bounds 1 and 8 are
    // given because the length of a Lua table that holds a nil is not well defined.
    EXPECT_EQ(eval(*script, "n, table.unpack(keys, 1, 8)"), "98 nil 111 2 11 88 183 194 119");
    for (const auto& key : app::scriptKeys())
        EXPECT_EQ(eval(*script, key.name), std::to_string(key.code)) << key.name;
    // F13 is 170 + 13 = 183 and F24 is 170 + 24 = 194. F12 is 88 and lies outside this run, so the
    // loop starts at 13.
    for (int i = 13; i <= 24; ++i)
        EXPECT_EQ(eval(*script, "KEY_F" + std::to_string(i)), std::to_string(170 + i));
}

TEST_F(LuaScriptHost, AMissingOrUnreadableFileGivesAScriptWithoutCallbacks)
{
    // Apart from the absent file, these are names that leave the script folder, go into a
    // subfolder or are empty. None of them makes the constructor throw.
    for (const char* name : {"absent.lua", "../test.lua", "sub/test.lua", ""}) {
        SCOPED_TRACE(name);
        log.clear();
        app::LuaScript script(name);
        script.onRender(state, liveView);
        // The single entry also shows that making the script reported nothing; the gap is noticed
        // when a callback is called.
        EXPECT_EQ(errors(), std::vector<std::string>{"LUA: function 'onRender' is not implemenetd. (script '" +
                                                     std::string(name) + "')"});
    }
    // Whether a file is there that cannot be told (a link that leads to itself) is no missing
    // file: the script is not made.
    std::filesystem::create_symlink("loop.lua", scriptFolder() / "loop.lua");
    try {
        app::LuaScript looping("loop.lua");
        ADD_FAILURE() << "no error";
    } catch (const std::filesystem::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("exists"), std::string::npos) << e.what();
    }
}

// What each callback reports, by the kind of failure.
TEST_F(LuaScriptHost, Reports)
{
    // The expected texts follow a pattern. An error raised in Lua reads "LUA: error running
    // function", one thrown by the host reads "Exception in LuaScript::", and the host's kind
    // survives a pcall and a second error(). The script's name is appended where the text has no
    // position of its own: error(42) gets it, while a message that begins with [string
    // "test.lua"]:3: does not.
    struct Case {
        const char* name;
        const char* text;
        const char* callback;
        std::vector<std::string> errors;
    } cases[] = {
        {"syntax error", "function onRender(\n  drawLine(0, 0, 1, 1)\n", "onRender",
         {"LUA: function 'onRender' is not implemenetd. (script 'test.lua')"}},
        {"only onRender", "function onRender() end\n", "onLoad",
         {"LUA: function 'onLoad' is not implemenetd. (script 'test.lua')"}},
        {"only onRender, rendered", "function onRender() end\n", "onRender", {}},
        {"not a function", "onRender = 5\n", "onRender",
         {"LUA: error running function onRender: attempt to call a number value (script 'test.lua')"}},
        {"runtime error in line 3", "function onRender()\n  local x = nil\n  return x.y\nend\n", "onRender",
         {"LUA: error running function onRender: [string \"test.lua\"]:3: attempt to index a nil value (local 'x')"}},
        {"error with a text", "function onClose()\n  error('given up', 0)\nend\n", "onClose",
         {"LUA: error running function onClose: given up (script 'test.lua')"}},
        {"error with a number", "function onClose()\n  error(42)\nend\n", "onClose",
         {"LUA: error running function onClose: 42 (script 'test.lua')"}},
        {"error without a text form", "function onRender()\n  error({})\nend\n", "onRender", {}},
        {"argument error", "function onRender()\n  drawString()\nend\n", "onRender",
         {"LUA: error running function onRender: [string \"test.lua\"]:2: bad argument #1 to 'drawString' "
          "(string expected, got no value)"}},
        {"drawing outside onRender", "function onInitialize()\n  drawLine(0, 0, 1, 1)\nend\n", "onInitialize",
         {"Exception in LuaScript::onInitialize:\n Drawing is only available in 'onRender'. (script 'test.lua')"}},
        {"host error caught and raised again",
         "function onLoad()\n  local ok, e = pcall(drawLine, 0, 0, 1, 1)\n  error(e)\nend\n", "onLoad",
         {"Exception in LuaScript::onLoad:\n Drawing is only available in 'onRender'. (script 'test.lua')"}},
        {"text that is not UTF-8", "function onLoad()\n  addIntParameter('\\xff', 0, 1, 0)\nend\n", "onLoad",
         {"Exception in LuaScript::onLoad:\n bad conversion (script 'test.lua')"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto script = load(c.text);
        // What the load itself said, for example about the syntax error, is dropped here, so that
        // the comparison sees the callback's report alone.
        log.clear();
        // Held as a std::string so that the comparisons below are by text and not by pointer.
        const std::string callback = c.callback;
        if (callback == "onRender")
            script->onRender(state, liveView);
        else if (callback == "onLoad")
            script->onLoad(state);
        else if (callback == "onInitialize")
            script->onInitialize(state);
        else
            script->onClose(state);
        EXPECT_EQ(errors(), c.errors);
        // Whether the callback succeeded, was missing or failed, nothing may stay on the
        // interpreter's stack.
        EXPECT_EQ(lua_gettop(script->interpreter()), 0);
        // The mode has to be put back on the failing paths as well. If it stayed at rendering
        // after an error, it would tell later calls that a render is still going on.
        EXPECT_EQ(state.mode, ScriptState::ModeIdle);
    }
}

TEST_F(LuaScriptHost, TheScriptStaysUsableAfterFailures)
{
    // Three kinds of failure take turns. Of the 1000 renders, 334 have the remainder 1 and fail in
    // drawString, 333 have the remainder 2 and fail at x.y, and 333 raise a table that is not
    // logged.
    const auto script = load("renders = 0\n"
                             "function onRender()\n"
                             "  renders = renders + 1\n"
                             "  if renders % 3 == 0 then error({}) end\n"
                             "  if renders % 3 == 1 then drawString('no font', 0, 0) end\n"
                             "  x.y = 1\n"
                             "end\n");
    for (int i = 0; i < 1000; ++i)
        script->onRender(state, liveView);
    // A single value left behind per call would pile up to a thousand here, far more than the
    // stack slots Lua guarantees to a C caller.
    EXPECT_EQ(lua_gettop(script->interpreter()), 0);
    // The counter reaches 1000, so a failure neither stops later calls nor resets the script's
    // globals.
    EXPECT_EQ(eval(*script, "renders"), "1000");
    // Each distinct failure is logged once (667 failures of two kinds).
    EXPECT_EQ(errors(), (std::vector<std::string>{"Exception in LuaScript::onRender:\n Invalid font. (script 'test.lua')",
                                                  "LUA: error running function onRender: [string \"test.lua\"]:6: "
                                                  "attempt to index a nil value (global 'x')"}));
    EXPECT_EQ(liveView.matrixStackSize(), 0u);

    // A script without onRender leaves nothing on the stack either.
    const auto empty = load("", "empty.lua");
    // Here the function looked up is missing each time, and the nil found in its place has to be
    // popped too.
    for (int i = 0; i < 1000; ++i)
        empty->onRender(state, liveView);
    EXPECT_EQ(lua_gettop(empty->interpreter()), 0);
}

TEST_F(LuaScriptHost, TheStateBlockIsFoundWhateverTheScriptDoesWithItsGlobal)
{
    // The global is first replaced by a number and then by nil. The script functions must still
    // reach the state block, so they cannot depend on this global for it.
    const auto script = load("function onInitialize()\n"
                             "  before = type(_ScriptState_)\n"
                             "  _ScriptState_ = 5\n"
                             "end\n"
                             "function onRender()\n"
                             "  _ScriptState_ = nil\n"
                             "  setOverlayEnabled(false)\n"
                             "  drawLine(1, 2, 3, 4)\n"
                             "end\n");
    script->onInitialize(state);
    script->onRender(state, liveView);
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(eval(*script, "before, _ScriptState_"), "'userdata' nil");
    // The line is drawn although the overlay was switched off just before it: setOverlayEnabled
    // changes the state block but does not cut short the render in progress.
    EXPECT_EQ(drawn(*liveDriver), std::vector<std::string>{"drawLine 1 2 3 4"});
    EXPECT_FALSE(state.overlayEnabled);
}

TEST_F(LuaScriptHost, ARenderStartsFromAKnownSurfaceAndGivesItsMatrixBack)
{
    // The surface is left in an unusual state on purpose, with one matrix pushed, so that whatever
    // the render resets, keeps or restores can be told apart.
    liveView.setBlendMode(cvngx::BlendMode_None);
    liveView.setColor(0x80102030u);
    liveView.setLineWidth(3);
    liveView.matrix.translate(5, 5);
    const cvngx::Matrix before = liveView.matrix;
    liveView.pushMatrix();
    // Drops the calls made by the setup. Without this, front() below would find the setup's blend
    // mode and colour and not the render's.
    liveDriver->calls.clear();

    // The first popMatrix undoes the script's own push and returns to the shift of 7. The next two
    // would reach the caller's pushed matrix and must have no effect. The last two pushes stay
    // open, so the render has to remove them.
    const auto script = load("function onRender()\n"
                             "  seen = {lineWidth()}\n"
                             "  translate(7, 0)\n"
                             "  pushMatrix()\n"
                             "  translate(1, 0)\n"
                             "  popMatrix()\n"
                             "  popMatrix()\n"
                             "  popMatrix()\n"
                             "  drawLine(0, 0, 1, 0)\n"
                             "  pushMatrix()\n"
                             "  pushMatrix()\n"
                             "  setLineWidth(5)\n"
                             "end\n");
    script->onRender(state, liveView);
    EXPECT_TRUE(errors().empty());

    // Alpha blending, opaque white, and the identity as the script's starting matrix; the line
    // width as the last drawing left it. Pops below the render's start do nothing.
    EXPECT_EQ(liveDriver->named("setBlendMode").front().args, std::vector<float>{1});
    EXPECT_EQ(liveDriver->named("setColor").front().args, (std::vector<float>{255, 255, 255}));
    EXPECT_EQ(liveDriver->named("setOpacity").back().args, std::vector<float>{1});
    // The width 3 set before the render is what the script sees; it arrives as a float, hence
    // "3.0".
    EXPECT_EQ(eval(*script, "seen[1]"), "3.0");
    // The shift is 7 and not 12: the caller's translation by 5 is no part of the script's starting
    // matrix.
    EXPECT_EQ(drawn(*liveDriver), std::vector<std::string>{"drawLine 0 0 1 0 @[1 0 0 1 7 0]"});

    // Afterwards: the matrix and the stack of before; colour, alpha, blend mode and line width
    // stay as the script left them.
    EXPECT_EQ(liveView.matrix, before);
    // The one entry is the caller's own push from above; the two the script left open are gone.
    EXPECT_EQ(liveView.matrixStackSize(), 1u);
    EXPECT_EQ(liveView.lineWidth(), 5.0f);
    EXPECT_EQ(liveView.color(), cvngx::Color(255, 255, 255, 255));
    EXPECT_EQ(state.mode, ScriptState::ModeIdle);
    EXPECT_EQ(state.graphics, &liveView);
}

TEST_F(LuaScriptHost, AHostErrorInARenderStillGivesTheMatrixBack)
{
    liveView.matrix.translate(3, 4);
    const cvngx::Matrix before = liveView.matrix;
    // No font is set, so drawString throws while the matrix is rotated and one push is open.
    // Putting the matrix back must not depend on the script's function reaching its end.
    const auto script = load("function onRender()\n"
                             "  rotate(30)\n"
                             "  pushMatrix()\n"
                             "  drawString('no font yet', 0, 0)\n"
                             "end\n");
    script->onRender(state, liveView);
    EXPECT_EQ(errors(),
              std::vector<std::string>{"Exception in LuaScript::onRender:\n Invalid font. (script 'test.lua')"});
    EXPECT_EQ(liveView.matrix, before);
    EXPECT_EQ(liveView.matrixStackSize(), 0u);
}

TEST_F(LuaScriptHost, CallbacksSetTheStateBlock)
{
    const auto script = load("function onLoad() EnabledRelativeCoordinates() end\n"
                             "function onRender() seen = {mode = 'render'} end\n");
    state.relativeCoordinates = true;
    script->onLoad(state);
    EXPECT_EQ(state.script, script.get());
    // onLoad switched this on, and the end of a callback does not clear it. The reset seen after
    // onRender therefore belongs to the start of the next callback.
    EXPECT_TRUE(state.relativeCoordinates);
    EXPECT_EQ(state.mode, ScriptState::ModeIdle);
    script->onRender(state, offScreen);
    // Every callback starts without relative coordinates.
    EXPECT_FALSE(state.relativeCoordinates);
    // The state block points to the surface of the latest render and keeps doing so after the
    // render has ended.
    EXPECT_EQ(state.graphics, &offScreen);
}

// The program resets the numeric locale to "C" at start-up; scripts then read and write numbers
// with a point whatever the user's locale.
TEST_F(LuaScriptHost, NumbersKeepThePointUnderAGermanLocale)
{
    testsupport::ScopedLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.ok());
    // Only the numeric category goes back to "C"; the other categories stay German.
    std::setlocale(LC_NUMERIC, "C");
    // Covers both directions: tostring writes 0.5 and tonumber reads '0.25'. With a decimal comma
    // in force, the written text would differ.
    const auto script = load("function onLoad() text = tostring(0.5) .. ' ' .. tostring(tonumber('0.25')) end\n");
    script->onLoad(state);
    EXPECT_EQ(eval(*script, "text"), "'0.5 0.25'");
}

} // namespace
