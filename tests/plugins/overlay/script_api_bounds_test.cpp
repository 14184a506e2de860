// One call of a script function takes a bounded share of the time limit, whatever its arguments:
// texts, lists and numerals beyond their bounds, and texts whose glyphs would cover too much of
// the surface, are refused before the work with the library's argument error, which names the
// function; what text covers on the live view is counted like the fills, so that the script
// waits for the graphics card instead of leaving it seconds of work. Uses of the size the help
// shows, and up to the bounds, work as ever.

#include "overlay_test_support.h"

#include "plugins/overlay/api/script_api_bounds.h"

namespace {

using app::ScriptApiBounds::MaxListEntries;
using app::ScriptApiBounds::MaxNameBytes;
using app::ScriptApiBounds::MaxParameters;
using app::ScriptApiBounds::MaxTextBytes;

struct Call {
    const char* name;
    const char* callback; // "onRender" on the live view, or "onLoad"
    const char* code;
    // What the one error line holds after the script's position.
    const char* refused;
};

void PrintTo(const Call& call, std::ostream* out)
{
    *out << call.name;
}

#define FONT_20 "setFont('OpenSans-Regular.ttf', 20) "
#define HUGE_TEXT "('x'):rep(60 << 20)"

const Call calls[] = {
    {"drawString of a huge text", "onRender", FONT_20 "drawString(" HUGE_TEXT ", 0, 0)",
     "bad argument #1 to 'drawString' (text too long (at most 4 KiB))"},
    {"textSize of a huge text", "onRender", FONT_20 "textSize(" HUGE_TEXT ")",
     "bad argument #1 to 'textSize' (text too long (at most 4 KiB))"},
    {"getString of a huge key", "onLoad", "getString(" HUGE_TEXT ")",
     "bad argument #1 to 'getString' (text too long (at most 1 KiB))"},
    {"setFont of a huge name", "onRender", "setFont(" HUGE_TEXT ", 12)",
     "bad argument #1 to 'setFont' (text too long (at most 1 KiB))"},
    {"a parameter of a huge name", "onLoad", "addIntParameter(" HUGE_TEXT ", 0, 1, 0)",
     "bad argument #1 to 'addIntParameter' (text too long (at most 1 KiB))"},
    {"a getter of a huge name", "onLoad", "getIntParameter(" HUGE_TEXT ")",
     "bad argument #1 to 'getIntParameter' (text too long (at most 1 KiB))"},
    {"a list of references to a huge string", "onLoad",
     "local s, t = ('x'):rep(16 << 20), {} for i = 1, 36 do t[i] = s end addListParamater('l', 'x', t)",
     "bad argument #3 to 'addListParamater' (entry 1 too long (at most 1 KiB))"},
    {"a list of too many entries", "onLoad",
     "local t = {} for i = 1, 100000 do t[i] = 'e' end addListParamater('l', 'e', t)",
     "bad argument #3 to 'addListParamater' (too many entries (at most 256 in all the script's lists together))"},
    {"a huge numeral", "onRender", "drawLine(0, ('1'):rep(60 << 20), 1, 1)",
     "bad argument #2 to 'drawLine' (numeral too long (at most 200 bytes))"},
    // Glyphs without advance (combining accents) are drawn one over the other.
    {"glyphs drawn over each other", "onRender",
     "setFont('OpenSans-Regular.ttf', 256) drawString(('\\u{301}'):rep(2000), 100, 100)",
     "bad argument #1 to 'drawString' (text too large to draw (its glyphs may cover at most 2 megapixels))"},
};

class ScriptApiBounds : public overlaytest::ScriptHost {};

class ScriptApiBoundsCall : public ScriptApiBounds, public ::testing::WithParamInterface<Call> {};

TEST_P(ScriptApiBoundsCall, IsRefusedBeforeTheWork)
{
    const Call& call = GetParam();
    const std::string callback = call.callback;
    const auto script = load("function " + callback + "() " + call.code + " end\n");
    if (callback == "onRender")
        script->onRender(state, liveView);
    else
        script->onLoad(state);
    EXPECT_EQ(errors(), std::vector<std::string>{"LUA: error running function " + callback +
                                                 ": [string \"test.lua\"]:1: " + call.refused});
    EXPECT_TRUE(drawn(*liveDriver).empty()) << testing::PrintToString(drawn(*liveDriver));
    EXPECT_TRUE(script->parameterList().empty());
}

INSTANTIATE_TEST_SUITE_P(Calls, ScriptApiBoundsCall, ::testing::ValuesIn(calls), [](const auto& info) {
    return overlaytest::caseName(info.param.name);
});

// At the bounds, and the sizes of ordinary use, everything works as before.
TEST_F(ScriptApiBounds, CallsUpToTheBoundsWork)
{
    const auto script = load(
        "function onLoad()\n"
        "  local entries = {}\n"
        "  for i = 1, " + std::to_string(MaxListEntries) + " do entries[i] = ('e'):rep(" +
        std::to_string(MaxNameBytes) + " - #tostring(i)) .. i end\n"
        "  addListParamater('list', entries[1], entries)\n"
        "  addIntParameter(('n'):rep(" + std::to_string(MaxNameBytes) + "), 0, 10, 3)\n"
        "  got = table.pack(#getListParameter('list'), getIntParameter(('n'):rep(" + std::to_string(MaxNameBytes) +
        ")), getString(('k'):rep(" + std::to_string(MaxNameBytes) + ")) == ('k'):rep(" +
        std::to_string(MaxNameBytes) + "))\n"
        "end\n"
        "function onRender()\n"
        "  setFont('OpenSans-Regular.ttf', 20)\n"
        "  drawString(('x'):rep(" + std::to_string(MaxTextBytes) + "), 0, 0)\n"
        "  width = textSize(('x'):rep(" + std::to_string(MaxTextBytes) + "))\n"
        "  drawLine('0000' .. ('0'):rep(195) .. '1', 0, 1, 1)\n"
        "  setFont('OpenSans-Regular.ttf', 200)\n"
        "  drawString('RECORDING', 10, 10)\n"
        "end\n");
    script->onLoad(state);
    script->onRender(state, liveView);
    // The key that no language has is said so, naming the script.
    const auto lines = errors();
    ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0].rfind("Localization::getString failed: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("(script 'test.lua')"), std::string::npos) << lines[0];
    EXPECT_EQ(eval(*script, "got[1], got[2], got[3]"), std::to_string(MaxNameBytes) + " 3 true");
    EXPECT_EQ(script->parameterList().size(), 2u);
    const auto primitives = drawn(*liveDriver);
    EXPECT_EQ(std::count(primitives.begin(), primitives.end(), "image"), std::ptrdiff_t(MaxTextBytes + 9));
    EXPECT_EQ(std::count(primitives.begin(), primitives.end(), "drawLine 1 0 1 1"), 1);
}

// A script declares at most MaxParameters parameters: one more, of any kind, is the usual
// argument error naming the function, while a name declared before may be declared again.
TEST_F(ScriptApiBounds, AScriptDeclaresABoundedNumberOfParameters)
{
    const std::pair<const char*, const char*> adds[] = {
        {"addIntParameter", "addIntParameter('extra', 0, 1, 0)"},
        {"addFloatParameter", "addFloatParameter('extra', 0, 1, 0.5)"},
        {"addBoolParameter", "addBoolParameter('extra', true)"},
        {"addColorParameter", "addColorParameter('extra', 0xFF0000)"},
        {"addListParamater", "addListParamater('extra', 'a', {'a'})"},
    };
    for (const auto& [function, add] : adds) {
        SCOPED_TRACE(function);
        log.clear();
        const auto script = load("function onLoad()\n"
                                 "  for i = 1, " + std::to_string(MaxParameters) + " do addIntParameter('p' .. i, 0, 9, 1) end\n"
                                 "  addIntParameter('p1', 0, 9, 1) addIntParameter('p' .. " +
                                 std::to_string(MaxParameters) + ", 0, 9, 1)\n"
                                 "  " + add + "\n"
                                 "end\n");
        script->onLoad(state);
        EXPECT_EQ(errors(), std::vector<std::string>{"LUA: error running function onLoad: [string \"test.lua\"]:4: "
                                                     "bad argument #1 to '" + std::string(function) +
                                                     "' (too many parameters (at most " + std::to_string(MaxParameters) +
                                                     "))"});
        EXPECT_EQ(script->parameterList().size(), MaxParameters);
    }
}

// The entries of a script's lists are bounded together, as its parameters are: each list row of
// the Overlay dock measures all its entries whenever the script is picked there. A list beyond
// the bound is the usual argument error, while a list declared before may be declared again;
// a script that declares new lists at every onInitialize stays within the bound.
TEST_F(ScriptApiBounds, AScriptsListsHoldABoundedNumberOfEntriesTogether)
{
    const std::string most = std::to_string(MaxListEntries);
    const std::string entries = "local function entries(n) local t = {} for i = 1, n do t[i] = 'e' .. i end "
                                "return t end\n";
    const auto script = load(entries +
                             "function onLoad()\n"
                             "  addListParamater('a', 'e1', entries(" + most + " - 24))\n"
                             "  addListParamater('b', 'e1', entries(24))\n"
                             "  addListParamater('a', 'e1', entries(" + most + "))\n"
                             "  addListParamater('c', 'e1', entries(1))\n"
                             "end\n");
    script->onLoad(state);
    EXPECT_EQ(errors(), std::vector<std::string>{"LUA: error running function onLoad: [string \"test.lua\"]:6: "
                                                 "bad argument #3 to 'addListParamater' (too many entries (at most " +
                                                 most + " in all the script's lists together))"});
    EXPECT_EQ(script->parameterList().size(), 2u);
    // Other kinds of parameters are not entries.
    log.clear();
    const auto picked = load(entries +
                             "n = 0\n"
                             "function onInitialize()\n"
                             "  n = n + 1\n"
                             "  addIntParameter('i' .. n, 0, 9, 1)\n"
                             "  addListParamater('l' .. n, 'e1', entries(100))\n"
                             "end\n",
                             "picked.lua");
    for (int pick = 0; pick < 20; ++pick)
        picked->onInitialize(state);
    size_t lists = 0;
    for (const auto& parameter : picked->parameterList())
        lists += parameter->type == helper::ParameterType::LIST;
    EXPECT_EQ(lists, MaxListEntries / 100);
    EXPECT_EQ(picked->parameterList().size(), 20 + MaxListEntries / 100);
    const auto lines = errors();
    ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
    EXPECT_NE(lines[0].find("too many entries"), std::string::npos) << lines[0];
}

// onInitialize runs again whenever the user picks the script in the Overlay dock: a script that
// declares new names each time stays within the bound, and one that declares the same names keeps
// them.
TEST_F(ScriptApiBounds, RunningOnInitializeAgainDoesNotPileUpParameters)
{
    const auto fresh = load("n = 0\n"
                            "function onInitialize()\n"
                            "  for i = 1, 100 do n = n + 1 addBoolParameter('p' .. n, false) end\n"
                            "end\n");
    const auto same = load("function onInitialize()\n"
                           "  for i = 1, 100 do addBoolParameter('p' .. i, false) end\n"
                           "end\n",
                           "same.lua");
    for (int pick = 0; pick < 20; ++pick) {
        fresh->onInitialize(state);
        same->onInitialize(state);
    }
    EXPECT_EQ(fresh->parameterList().size(), MaxParameters);
    EXPECT_EQ(same->parameterList().size(), 100u);
    // Said once, however often it happens.
    const auto lines = errors();
    ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
    EXPECT_NE(lines[0].find("too many parameters"), std::string::npos) << lines[0];
}

// Text on the live view is drawn by the graphics card after the script has returned: what its
// glyphs cover is counted like the fills, and the script waits for the card after every few
// surfaces' worth, inside its own time.
TEST_F(ScriptApiBounds, TextOnTheLiveViewWaitsForTheCardLikeFills)
{
    const auto script = load("function onRender()\n"
                             "  setFont('OpenSans-Regular.ttf', 1024)\n"
                             "  for i = 1, 40 do drawString('Overlay', 0, -400) end\n"
                             "end\n");
    script->onRender(state, liveView);
    EXPECT_TRUE(errors().empty()) << testing::PrintToString(errors());
    // The 'O' alone covers most of the 640 × 480 surface: close to a surface a call, and a wait
    // once four surfaces' worth has gathered.
    EXPECT_GE(liveDriver->named("finish").size(), 5u);

    // Off the live view, drawing is done when the call returns: no waits.
    script->onRender(state, offScreen);
    EXPECT_TRUE(offDriver->named("finish").empty());
}

} // namespace
