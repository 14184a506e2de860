// The script functions, row by row: what a snippet returns, what it draws on the recording
// driver, and what it reports.

#include "overlay_test_support.h"

#include "gx/image_font.h"
#include "helper/localization.h"

#include <cmath>
#include <numeric>

namespace {

using overlaytest::FakeAppInterface;
using overlaytest::KeyContext;
using overlaytest::ScriptHost;

// Picks both the callback that holds the row's code and the recording driver its drawing is read
// from. Outside has no surface of its own; its drawing is looked for on the live view's driver,
// where none is expected.
enum class Target {
    LiveView,  // onRender on the live view's driver
    OffScreen, // onRender on a saved image's driver
    Outside,   // onLoad
};

// A row is filled by position, so one that sets a later member has to write out those before it. A
// row may stop after shown; the defaults then demand that nothing was drawn and that no error was
// logged.
struct Snippet {
    const char* name;
    Target target;
    const char* code;       // statements run first in the target callback
    // Packed into the global table r after the code has run. When the code raises an error this
    // step is never reached, so rows expecting such an error leave the results empty.
    const char* results;    // expressions evaluated after them, in the callback
    const char* shown;      // the results as ScriptHost::eval shows them (when there are results)
    const char* drawn = ""; // the primitives on the target's surface, "; "-separated; nullptr: not checked
    // Searched for as a part of the first error line only; lines after the first are not compared.
    // The empty string is stricter: then no error line may exist.
    const char* error = ""; // the one error line, or "" for none
    // Runs on the same script object before the target callback, so parameters and switches set
    // here show what carries over from one callback to the next. Drawing calls recorded up to then
    // are discarded.
    const char* init = "";  // statements of an onInitialize run before
    // A plain function pointer, so a row can pass only a lambda without captures. It changes the
    // fake interface and the live view's key context before the script is loaded.
    void (*setup)(FakeAppInterface&, KeyContext&) = nullptr;
};

// Puts "; " between entries only, so {"a", "b"} becomes "a; b" and no primitives become "", which
// equals the default of Snippet::drawn.
std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& l : lines)
        out += (out.empty() ? "" : "; ") + l;
    return out;
}

// Ends in a space because the compiler joins it with the literal that follows: FONT "textSize()"
// has to remain two separate Lua statements on one line.
#define FONT "setFont('OpenSans-Regular.ttf', 16) "

// Relative rows follow from the fake view, zoom 2 and offset (100, 50): the line (0, 0)-(10, 5)
// ends at 10 * 2 + 100 = 120 and 5 * 2 + 50 = 60. A rectangle's size is scaled but not moved, so
// 10 x 10 becomes 20 x 20. drawRect is expected as four filled bars inside its box: at line width
// 2, the box (10, 10, 100, 50) has its bottom bar at y = 10 + 50 - 2 = 58 and its right bar at x =
// 10 + 100 - 2 = 108.
const Snippet snippets[] = {
    // --- parameters ---
    {"addIntParameter with 2.5 as value", Target::Outside, "addIntParameter('n', 0, 10, 2.5)",
     "getIntParameter('n')", "0"},
    {"addIntParameter from strings", Target::Outside, "addIntParameter('n', '1', '20', '7')", "getIntParameter('n')",
     "7"},
    {"addIntParameter beyond 32 bits", Target::Outside, "addIntParameter('n', -2^40, 2^40, 2^40)",
     "getIntParameter('n')", "2147483647"},
    {"addIntParameter inside onRender", Target::LiveView, "addIntParameter('n', 0, 10, 5)", "getIntParameter('n')",
     "0"},
    {"getIntParameter inside onRender", Target::LiveView, "", "getIntParameter('n')", "5", "", "",
     "addIntParameter('n', 0, 10, 5)"},
    {"addIntParameter without a name", Target::Outside, "addIntParameter(nil, 0, 1, 0)", "", "", "",
     "LUA: error running function onLoad: [string \"test.lua\"]:3: bad argument #1 to 'addIntParameter' "
     "(string expected, got nil)"},
    {"addFloatParameter", Target::Outside, "addFloatParameter('f', 0, 1, 0.25)", "getFloatParameter('f')",
     "0.2500"},
    {"addBoolParameter", Target::Outside, "addBoolParameter('b', 0) addBoolParameter('c', nil)",
     "getBoolParameter('b'), getBoolParameter('c')", "true false"},
    {"addColorParameter", Target::Outside, "addColorParameter('c', 0x00FF00)", "getColorParameter('c')", "0 255 0"},
    {"addListParamater", Target::Outside, "addListParamater('l', 'b', {'a', 'b', 'c'})", "getListParameter('l')",
     "'b'"},
    {"addListParamater with a string for the values", Target::Outside, "addListParamater('l', 'b', 'abc')", "", "",
     "",
     "LUA: error running function onLoad: [string \"test.lua\"]:3: bad argument #3 to 'addListParamater' "
     "(table expected, got string)"},
    {"addListParamater with a table among the values", Target::Outside, "addListParamater('l', 'a', {'a', {}})", "",
     "", "",
     "LUA: error running function onLoad: [string \"test.lua\"]:3: bad argument #3 to 'addListParamater' "
     "(entry 2 is a table, not a string)"},
    {"a parameter of another kind", Target::Outside, "addIntParameter('x', 0, 1, 0) addBoolParameter('x', true)", "",
     "", "", "Exception in LuaScript::onLoad:\n Parameter already exists with different type: x"},
    {"getters without a name", Target::Outside, "",
     "getIntParameter(), getFloatParameter(nil), getBoolParameter({}), getListParameter(), getColorParameter()",
     "0 0.0 false '' 0 0 0", "", "LUA: getIntParameter -> parameter name is empty."},
    {"getters of unknown names", Target::Outside, "", "getIntParameter(''), getBoolParameter('none')", "0 false"},

    // --- drawing state and transforms ---
    {"setColor clamps", Target::LiveView, "setColor(300, -5, 12.5) drawLine(0, 0, 1, 1)", "", "",
     "drawLine 0 0 1 1"},
    {"setAlpha and setLineWidth, lineWidth", Target::LiveView, "setAlpha(0.5) setLineWidth(3.5)", "lineWidth()",
     "3.5000", ""},
    {"non-finite state is ignored", Target::LiveView, "setLineWidth(2) setLineWidth(0/0) setLineWidth(1/0)",
     "lineWidth()", "2.0", ""},
    {"setFont and textSize", Target::LiveView, FONT, "select('#', textSize('Hi'))", "2", ""},
    {"setFont refuses paths and sizes", Target::LiveView,
     "setFont('../OpenSans-Regular.ttf', 16) setFont('OpenSans-Regular.ttf', 0) "
     "setFont('OpenSans-Regular.ttf', 2^40) setFont('OpenSans-Regular.ttf', 0/0) setFont('missing.ttf', 12) "
     "textSize('x')",
     "", "", "", "Exception in LuaScript::onRender:\n Invalid font."},
    {"setFont without a name", Target::LiveView, "setFont(nil, 12)", "", "", "",
     "LUA: error running function onRender: [string \"test.lua\"]:3: bad argument #1 to 'setFont' "
     "(string expected, got nil)"},
    {"textSize without a text", Target::LiveView, FONT "textSize()", "", "", "",
     "LUA: error running function onRender: [string \"test.lua\"]:3: bad argument #1 to 'textSize' "
     "(string expected, got no value)"},
    {"translate", Target::LiveView, "translate(10, 20) drawLine(0, 0, 1, 1)", "", "",
     "drawLine 0 0 1 1 @[1 0 0 1 10 20]"},
    {"translate with relative coordinates", Target::LiveView,
     "EnabledRelativeCoordinates() translate(10, 20) drawLine(0, 0, 1, 1)", "", "",
     "drawLine 100 50 102 52 @[1 0 0 1 120 90]"},
    {"scale", Target::LiveView, "scale(2, 3) drawLine(1, 1, 2, 2)", "", "", "drawLine 1 1 2 2 @[2 0 0 3 0 0]"},
    {"rotate", Target::LiveView, "rotate(90) drawLine(0, 0, 10, 0)", "", "", "drawLine 0 0 10 0 @[0 1 -1 0 0 0]"},
    {"translate then rotate", Target::LiveView, "translate(100, 0) rotate(90) drawLine(0, 0, 10, 0)", "", "",
     "drawLine 0 0 10 0 @[0 1 -1 0 100 0]"},
    {"non-finite transforms are ignored", Target::LiveView,
     "translate(0/0, 1) scale(1/0, 1) rotate(-1/0) translate(1e39, 0) drawLine(0, 0, 1, 1)", "", "",
     "drawLine 0 0 1 1"},
    {"pushMatrix and popMatrix", Target::LiveView,
     "pushMatrix() translate(5, 5) drawLine(0, 0, 1, 1) popMatrix() drawLine(0, 0, 1, 1)", "", "",
     "drawLine 0 0 1 1 @[1 0 0 1 5 5]; drawLine 0 0 1 1"},
    {"graphicsWidth and graphicsHeight", Target::OffScreen, "", "graphicsWidth(), graphicsHeight()", "640 480", ""},
    {"graphicsWidth turned, relative", Target::LiveView, "EnabledRelativeCoordinates()",
     "graphicsWidth(), graphicsHeight()", "600 800", "", "", "",
     [](FakeAppInterface& app, KeyContext&) {
         // Differs from the 640 x 480 surface on purpose of the check: the expected 600 and 800
         // can then come only from the video format, with its sides swapped for the quarter turn.
         app.size = {800, 600};
         app.angle = 90;
     }},

    // --- primitives ---
    {"drawLine", Target::OffScreen, "drawLine(1, 2, 3, 4)", "", "", "drawLine 1 2 3 4"},
    {"drawLine, relative, live view", Target::LiveView, "EnabledRelativeCoordinates() drawLine(0, 0, 10, 5)", "", "",
     "drawLine 100 50 120 60"},
    {"drawLine, relative, off-screen", Target::OffScreen, "EnabledRelativeCoordinates() drawLine(0, 0, 10, 5)", "",
     "", "drawLine 0 0 10 5"},
    {"drawFilledRect", Target::LiveView, "drawFilledRect(1, 2, 3, 4)", "", "", "fillRect 1 2 3 4"},
    {"drawFilledRect, relative at zoom 2", Target::LiveView,
     "EnabledRelativeCoordinates() drawFilledRect(0, 0, 10, 10)", "", "", "fillRect 100 50 20 20"},
    {"drawFilledRect, relative, off-screen", Target::OffScreen,
     "EnabledRelativeCoordinates() drawFilledRect(0, 0, 10, 10)", "", "", "fillRect 0 0 10 10"},
    {"drawFilledRect, relative on a flipped view", Target::LiveView,
     "EnabledRelativeCoordinates() drawFilledRect(0, 0, 10, 10)", "", "", "fillRect 100 50 1 1", "", "",
     [](FakeAppInterface& app, KeyContext&) { app.zoom = -2; }},
    {"drawRect", Target::LiveView, "setLineWidth(2) drawRect(10, 10, 100, 50)", "", "",
     "fillRect 10 10 100 2; fillRect 10 58 100 2; fillRect 10 10 2 50; fillRect 108 10 2 50"},
    {"drawString", Target::LiveView, FONT "drawString('Hi', 5, 6)", "", "",
     "image; image"},
    {"drawString without a font", Target::LiveView, "drawString('Hi', 5, 6)", "", "", "",
     "Exception in LuaScript::onRender:\n Invalid font."},
    {"drawString of text that is not UTF-8", Target::LiveView,
     FONT "drawString('\\xff', 5, 6)", "", "", "",
     "Exception in LuaScript::onRender:\n bad conversion"},
    {"non-finite primitives draw nothing", Target::LiveView,
     FONT "drawLine(0, 0/0, 1, 1) drawFilledRect(1/0, 0, 1, 1) drawRect(0, 0, 0/0, 1) "
          "drawCircle(0, 0, 1e30, 1e30) drawString('x', 0/0, 0)",
     "", "", ""},

    // --- switches ---
    {"setOverlayEnabled(false) off-screen", Target::OffScreen,
     "setOverlayEnabled(false) drawLine(0, 0, 1, 1) drawFilledRect(0, 0, 1, 1) drawRect(0, 0, 9, 9) "
     "drawCircle(0, 0, 9, 9) drawString('no font, no error', 0, 0)",
     "", "", ""},
    {"setOverlayEnabled(false) on the live view", Target::LiveView,
     "setOverlayEnabled(false) drawLine(0, 0, 1, 1) drawFilledRect(0, 0, 1, 1)", "", "",
     "drawLine 0 0 1 1; fillRect 0 0 1 1"},
    {"setOverlayEnabled(false) from another callback", Target::OffScreen, "drawLine(0, 0, 1, 1)", "", "", "", "",
     "setOverlayEnabled(false)"},
    {"setOverlayEnabled(true) again", Target::OffScreen, "setOverlayEnabled(true) drawLine(0, 0, 1, 1)", "", "",
     "drawLine 0 0 1 1", "", "setOverlayEnabled(false)"},
    {"relative coordinates end with their callback", Target::LiveView, "drawLine(0, 0, 1, 1)", "", "",
     "drawLine 0 0 1 1", "", "EnabledRelativeCoordinates()"},
    {"DisableRelativeCoordinates", Target::LiveView,
     "EnabledRelativeCoordinates() DisableRelativeCoordinates() drawLine(0, 0, 1, 1)", "", "", "drawLine 0 0 1 1"},

    // --- coordinates and input ---
    {"windowPointFromDataPoint on the live view", Target::LiveView, "", "windowPointFromDataPoint(10, 20)",
     "120.0 90.0", ""},
    {"windowPointFromDataPoint off-screen", Target::OffScreen, "", "windowPointFromDataPoint(10, 20)", "10.0 20.0",
     ""},
    {"windowPointFromDataPoint outside onRender", Target::Outside, "", "windowPointFromDataPoint(10, 20)",
     "10.0 20.0", ""},
    {"dataPointFromWindowPoint", Target::Outside, "", "dataPointFromWindowPoint(120, 90)", "10.0 20.0", ""},
    {"mousePosition", Target::LiveView, "", "mousePosition()", "30.0 40.0", "", "", "",
     [](FakeAppInterface& app, KeyContext&) { app.mouse = {30, 40}; }},
    {"mousePosition, relative, kept inside the image", Target::LiveView, "EnabledRelativeCoordinates()",
     "mousePosition()", "639.0 0.0", "", "", "", [](FakeAppInterface& app, KeyContext&) { app.mouse = {1500, 20}; }},
    {"mousePosition, relative, kept inside the picture turned by 90 degrees", Target::LiveView,
     "EnabledRelativeCoordinates()", "mousePosition()", "479.0 639.0", "", "", "",
     [](FakeAppInterface& app, KeyContext&) {
         // The mouse at (1500, 2000) maps to the data point ((1500 - 100) / 2, (2000 - 50) / 2) =
         // (700, 975). The 640 x 480 picture is 480 wide and 640 high once turned, so the result
         // is held at (479, 639). Without the turn the limits are 639 and 479.
         app.angle = 90;
         app.mouse = {1500, 2000};
     }},
    {"mousePosition, relative, off-screen", Target::OffScreen, "EnabledRelativeCoordinates()", "mousePosition()",
     "1500.0 20.0", "", "", "", [](FakeAppInterface& app, KeyContext&) { app.mouse = {1500, 20}; }},
    {"mousePosition, relative, outside onRender", Target::Outside, "EnabledRelativeCoordinates()", "mousePosition()",
     "130.0 60.0", "", "", "", [](FakeAppInterface& app, KeyContext&) { app.mouse = {130, 60}; }},
    {"mouseDown with the left button held", Target::Outside, "", "mouseDown(0), mouseDown(1), mouseDown(2)",
     "1 0 0", "", "", "", [](FakeAppInterface& app, KeyContext&) { app.mouse.left = cvngx::ButtonPressed; }},
    {"mouseDown with the right button held", Target::Outside, "", "mouseDown(0), mouseDown(1), mouseDown('x')",
     "0 1 0", "", "", "", [](FakeAppInterface& app, KeyContext&) { app.mouse.right = cvngx::ButtonPressed; }},
    {"KeyDown on the render's surface", Target::LiveView, "", "KeyDown(KEY_A), KeyDown(KEY_B), KeyDown(9999)",
     "true false false", "", "", "", [](FakeAppInterface&, KeyContext& keys) { keys.held = {cvngx::KEY_A}; }},
    {"KeyDown outside onRender", Target::Outside, "", "KeyDown(KEY_A)", "false", "", "", "",
     [](FakeAppInterface& app, KeyContext& keys) {
         // The key is held both on the surface and in the application interface, so the expected
         // false cannot come from a source that merely has no key down.
         keys.held = {cvngx::KEY_A};
         app.heldKey = cvngx::KEY_A;
     }},

    // --- device, view, texts ---
    {"device", Target::Outside, "",
     "deviceName(), deviceSerial(), deviceVideoformat(), deviceVideoformatSize()",
     "'SimCam C2592' '1a2b' 'RGB32 (640x480)' 640.0 480.0", ""},
    {"device name beyond ASCII", Target::Outside, "", "deviceName()", "'Kamera \xC3\xBC'", "", "", "",
     [](FakeAppInterface& app, KeyContext&) { app.name = L"Kamera \u00fc"; }},
    {"live view", Target::Outside, "", "liveViewZoomFactor(), liveViewAngle(), liveViewHFlip(), liveViewVFlip()",
     "2.0 90.0 true false", "", "", "",
     [](FakeAppInterface& app, KeyContext&) {
         // The script receives the angle as a float, hence "90.0" in the expected text. Only the
         // horizontal flip is switched on, so a mix-up of the two flips would show.
         app.angle = 90;
         app.hflip = true;
     }},
    {"getString", Target::Outside, "", "getString('Messages/ErrorMessageTitle'), getString(42)", "'Error' '42'", "",
     "Localization::getString failed"},
    {"getString without a key", Target::Outside, "getString()", "", "", "",
     "LUA: error running function onLoad: [string \"test.lua\"]:3: bad argument #1 to 'getString' "
     "(string expected, got no value)"},

    // --- histogram ---
    {"histogram of a device without one", Target::Outside, "", "select('#', getHistogramChannelRed())", "0", ""},
};

// Turns each entry of snippets into a test with a fresh ScriptHost, so a row's changes to the fake
// interface, the state block and the surfaces do not reach the next row.
class ScriptApiRow : public ScriptHost, public ::testing::WithParamInterface<Snippet> {
protected:
    // Runs once, before the first row's fixture is constructed. The getString row relies on it:
    // its expected 'Error' is the text of the loaded language.
    static void SetUpTestSuite() { Localization::loadLanguageFile(L"en-US"); }
};

// Builds one script from the row, runs onInitialize and then the target callback, and compares
// three outcomes separately: the values kept in r, the primitives on the recording driver and the
// error log.
TEST_P(ScriptApiRow, Runs)
{
    const Snippet& row = GetParam();
    // Has to come before the script is loaded and run, since the callbacks read the fake interface
    // and the held keys while they execute.
    if (row.setup)
        row.setup(app, *liveContext);
    const char* callback = row.target == Target::Outside ? "onLoad" : "onRender";
    const std::string results = *row.results ? row.results : "";
    const auto script = load(fmt::format("function onInitialize() {} end\n"
                                         "function {}()\n"
                                         "  {}\n"
                                         "  r = table.pack({})\n"
                                         "end\n",
                                         row.init, callback, row.code, results));
    script->onInitialize(state);
    // Forgets whatever was recorded during onInitialize, so that the comparison below sees the
    // target callback's drawing alone. Settings the script made there stay in force.
    liveDriver->calls.clear();
    offDriver->calls.clear();
    switch (row.target) {
    case Target::LiveView:
        script->onRender(state, liveView);
        break;
    case Target::OffScreen:
        script->onRender(state, offScreen);
        break;
    case Target::Outside:
        script->onLoad(state);
        break;
    }
    // The explicit bounds 1 and r.n keep nil values in the list, where the length operator might
    // stop short. If the evaluation itself fails, eval returns a text starting with "error: ",
    // which then differs from the expected one.
    if (*row.results) {
        EXPECT_EQ(eval(*script, "table.unpack(r, 1, r.n)"), row.shown);
    }
    // For an Outside row this reads the live view's driver, and the default "" turns the
    // comparison into a check that the callback drew nothing there.
    if (row.drawn) {
        EXPECT_EQ(joined(drawn(row.target == Target::OffScreen ? *offDriver : *liveDriver)), row.drawn);
    }
    const auto lines = errors();
    if (*row.error) {
        // A fatal check, because the next line reads lines[0], which does not exist in an empty
        // list.
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines[0].find(row.error), std::string::npos) << lines[0];
    } else {
        // Compares with an empty list rather than asking for emptiness, so a failure prints the
        // unexpected lines.
        EXPECT_EQ(lines, std::vector<std::string>{});
    }
    // Script functions and callbacks must leave the interpreter's stack balanced, on the error
    // path too. eval restores the height it found, so anything left here was put there by the
    // host's calls.
    EXPECT_EQ(lua_gettop(script->interpreter()), 0);
}

// Test names may hold only letters and digits, so everything else is dropped: "drawLine, relative,
// live view" becomes "drawLinerelativeliveview". Names must be unique within the suite, so two
// rows may not differ in punctuation or spaces alone.
INSTANTIATE_TEST_SUITE_P(Snippets, ScriptApiRow, ::testing::ValuesIn(snippets), [](const auto& info) {
    std::string name;
    for (const char c : std::string(info.param.name))
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
    return name;
});

// For checks that need more than a row can express, such as C++ objects behind the script, the
// surface's state afterwards, or several scripts in one test.
class ScriptApi : public ScriptHost {
protected:
    // Runs the code once in onRender on the live view. The returned script keeps the interpreter
    // alive, so a caller can evaluate globals the code has set; callers that only look at the
    // surface drop it. Recorded calls are not cleared here, so a caller that renders repeatedly
    // clears them itself where it counts.
    std::unique_ptr<app::LuaScript> render(const std::string& code)
    {
        auto script = load("function onRender()\n  " + code + "\nend\n");
        script->onRender(state, liveView);
        return script;
    }
};

TEST_F(ScriptApi, ParametersArePlainContainerEntries)
{
    // The second declaration of 'n' has the same kind and other limits. The checks below still
    // find 0 to 10, so the first declaration stays. The surplus argument 'extra' has no effect.
    const auto script = load("function onLoad()\n"
                             "  addIntParameter('n', 0, 10, 2.5)\n"
                             "  addListParamater('l', 'b', {'a', 'b', 3}, 'extra')\n"
                             "  addColorParameter('c', 0xFF102030)\n"
                             "  addIntParameter('n', 5, 6, 5)\n"
                             "end\n");
    script->onLoad(state);
    // Fatal, because the indexes below depend on it; the entries are expected in the order of
    // their first declaration.
    ASSERT_EQ(script->parameterList().size(), 3u);
    // Points into an object the script's list owns, so it may be used only while script lives. A
    // parameter of another kind would give null.
    const auto* n = dynamic_cast<helper::IntParameter*>(script->parameterList()[0].get());
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->min, 0);
    EXPECT_EQ(n->max, 10);
    // The default 2.5 is not a whole number and counts as 0; it is neither rounded nor cut to 2.
    EXPECT_EQ(n->value(), 0);
    EXPECT_EQ(n->defaultValue, 0);
    const auto* l = dynamic_cast<helper::listParameter*>(script->parameterList()[1].get());
    ASSERT_NE(l, nullptr);
    // The number 3 among the values arrives as the text "3", whereas a table there is an argument
    // error, as a row above shows.
    EXPECT_EQ(l->values, (std::vector<std::wstring>{L"a", L"b", L"3"}));
    EXPECT_EQ(l->value(), L"b");
    EXPECT_EQ(l->defaultValue, L"b");
    // The C++ getter returns the value with its top byte intact, while the script's getter yields
    // three separate components.
    EXPECT_EQ(script->getColorParameter(L"c"), 0xFF102030u);
}

TEST_F(ScriptApi, ColourAndAlphaReachTheSurface)
{
    render("setColor(300, -5, 12.5) setAlpha(0.5) setColor(0/0, 1, 1) setAlpha(1/0)");
    EXPECT_TRUE(errors().empty());
    // 300 and -5 are clamped to 255 and 0, 12.5 is cut to 12, and alpha 0.5 gives 0.5 * 255 =
    // 127.5, cut to 127. The calls with 0/0 and 1/0 leave all four components as they were.
    EXPECT_EQ(liveView.color(), cvngx::Color(255, 0, 12, 127));
    // The driver is handed the unrounded 12.5; only the colour read back is cut to whole numbers.
    // Taking the last recorded call also shows that the one with 0/0 did not set a colour of its
    // own.
    EXPECT_EQ(liveDriver->named("setColor").back().args, (std::vector<float>{255, 0, 12.5f}));
    render("setAlpha(2)");
    // An alpha above 1 is clamped: 2 acts as 1, which is 255.
    EXPECT_EQ(liveView.color().a, 255);
}

TEST_F(ScriptApi, TextSizeIsTheFontsMeasure)
{
    const auto script = render("setFont('OpenSans-Regular.ttf', 16) w, h = textSize('Width 12')");
    // The surface still holds the font after onRender has returned; the check is fatal because the
    // following lines dereference it.
    ASSERT_NE(liveView.font(), nullptr);
    const cvngx::Vec2f size = liveView.font()->textSize(*liveDriver, L"Width 12");
    // The expectation is measured with the very font and driver the script used, so no pixel
    // numbers are fixed here. The added ".0" matches how eval shows a float with a whole value.
    EXPECT_EQ(eval(*script, "w, h"), fmt::format("{}.0 {}.0", size.x, size.y));
    EXPECT_EQ(liveView.font()->pixelSize(), 16);
}

// On the surface: the matrix maps (x, y) to (a x + c y + e, b x + d y + f).
TEST_F(ScriptApi, RotationsTurnClockwiseOnTheSurface)
{
    // With rotate(90) the matrix is [0 1 -1 0], which takes (10, 0) to (0, 10): downwards, as y
    // grows towards the bottom. The transform called last acts on the points first, so rotate then
    // translate moves (0, 0) to (100, 0) and then turns it to (0, 100), while the opposite order
    // leaves it at (100, 0).
    struct Case {
        const char* code;
        cvngx::Vec2f from, to;
    } cases[] = {
        {"rotate(90) drawLine(0, 0, 10, 0)", {0, 0}, {0, 10}},
        {"translate(100, 0) rotate(90) drawLine(0, 0, 10, 0)", {100, 0}, {100, 10}},
        {"rotate(90) translate(100, 0) drawLine(0, 0, 10, 0)", {0, 100}, {0, 110}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The driver gathers calls over all cases; without this, the check for exactly one line
        // would fail from the second case on.
        liveDriver->calls.clear();
        render(c.code);
        const auto transforms = liveDriver->named("setTransform");
        const auto lines = liveDriver->named("drawLine");
        ASSERT_EQ(lines.size(), 1u);
        ASSERT_FALSE(transforms.empty());
        // The driver records a line's untransformed coordinates, so the last matrix set is applied
        // here to find where the line lands.
        const cvngx::Matrix& m = transforms.back().matrix;
        const auto from = m.map(lines[0].args[0], lines[0].args[1]);
        const auto to = m.map(lines[0].args[2], lines[0].args[3]);
        // A tolerance is needed because the cosine of 90 degrees does not come out as exactly zero
        // in floating point.
        EXPECT_NEAR(from.x, c.from.x, 1e-4);
        EXPECT_NEAR(from.y, c.from.y, 1e-4);
        EXPECT_NEAR(to.x, c.to.x, 1e-4);
        EXPECT_NEAR(to.y, c.to.y, 1e-4);
    }
}

TEST_F(ScriptApi, CirclesPassThroughTheBoxCorners)
{
    // The arguments are a box's corner and size; the centre is its midpoint and the radius half
    // its diagonal. For (10, 20, 30, 40) that is (25, 40) and 50 / 2 = 25. Below the cap of 4096
    // the expected counts are the diagonal cut down to a multiple of 4: 14.1 gives 12, 50 gives
    // 48, 100 stays 100. Negative sizes mirror the box and keep the radius.
    struct Case {
        const char* code;
        size_t segments;
        float cx, cy, r;
    } cases[] = {
        {"drawCircle(0, 0, 10, 10)", 12, 5, 5, std::sqrt(200.0f) * 0.5f},
        {"drawCircle(0, 0, 100, 0)", 100, 50, 0, 50},
        {"drawCircle(10, 20, 30, 40)", 48, 25, 40, 25},
        {"drawCircle(0, 0, 3000, 0)", 3000, 1500, 0, 1500},
        // Far larger than any surface: the count stops growing.
        {"drawCircle(0, 0, 1e7, 1e7)", 4096, 5e6f, 5e6f, std::sqrt(2e14f) * 0.5f},
        {"drawCircle(0, 0, -10, -10)", 12, -5, -5, std::sqrt(200.0f) * 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        liveDriver->calls.clear();
        render(c.code);
        const auto lines = liveDriver->named("drawLine");
        ASSERT_EQ(lines.size(), c.segments);
        for (const auto& l : lines) {
            // The tolerance grows with the radius, since float coordinates of a circle with a
            // radius of millions cannot meet a fixed small one.
            EXPECT_NEAR(std::hypot(l.args[0] - c.cx, l.args[1] - c.cy), c.r, c.r * 1e-5f);
            EXPECT_NEAR(std::hypot(l.args[2] - c.cx, l.args[3] - c.cy), c.r, c.r * 1e-5f);
        }
        // Closed: each segment starts where the one before ended, the first where the last ends.
        for (size_t i = 0; i < lines.size(); ++i) {
            // The remainder wraps the last index to 0, so the last segment is compared with the
            // first.
            const auto& next = lines[(i + 1) % lines.size()];
            EXPECT_NEAR(lines[i].args[2], next.args[0], c.r * 1e-4f);
            EXPECT_NEAR(lines[i].args[3], next.args[1], c.r * 1e-4f);
        }
    }
}

TEST_F(ScriptApi, EveryDrawingFunctionIsRenderOnly)
{
    // Each call is made from onInitialize, where no surface is bound. Functions that only read,
    // such as lineWidth and graphicsWidth, are refused like those that draw.
    for (const char* call : {"setColor(1, 2, 3)", "setAlpha(1)", "setFont('OpenSans-Regular.ttf', 12)",
                             "setLineWidth(1)", "lineWidth()", "textSize('x')", "translate(1, 1)", "scale(1, 1)",
                             "rotate(1)", "pushMatrix()", "popMatrix()", "graphicsWidth()", "graphicsHeight()",
                             "drawLine(0, 0, 1, 1)", "drawFilledRect(0, 0, 1, 1)", "drawRect(0, 0, 1, 1)",
                             "drawCircle(0, 0, 1, 1)", "drawString('x', 0, 0)"}) {
        SCOPED_TRACE(call);
        // errors() returns everything captured since the last clear, and the comparison below
        // demands exactly one line for each call.
        log.clear();
        const auto script = load(std::string("function onInitialize() ") + call + " end\n");
        script->onInitialize(state);
        EXPECT_EQ(errors(), std::vector<std::string>{"Exception in LuaScript::onInitialize:\n Drawing is only available "
                                                     "in 'onRender'. (script 'test.lua')"});
    }
}

TEST_F(ScriptApi, HistogramChannelsBeforeAndAfterAResult)
{
    // The histogram exists but has no result yet, so readChannel returns false. The script then
    // gets 256 zeros, unlike a device without a histogram, for which the function returns no value
    // at all.
    app.histogramAccess = std::make_shared<overlaytest::FakeHistogram>();
    const auto script = load("function onLoad()\n"
                             "  gray = getHistogramChannelGray()\n"
                             "end\n"
                             "function onRender()\n"
                             "  red, green, blue, gray = getHistogramChannelRed(), getHistogramChannelGreen(),\n"
                             "    getHistogramChannelBlue(), getHistogramChannelGray()\n"
                             "end\n");
    script->onLoad(state);
    EXPECT_EQ(eval(*script, "#gray, gray[1], gray[256]"), "256 0.0 0.0");

    std::array<LuaContext::IHistogramAccess::Channel, 4> result{};
    for (size_t k = 0; k < 4; ++k)
        for (size_t i = 0; i < 256; ++i)
            result[k][i] = float(k * 1000 + i) + 0.5f;
    app.histogramAccess->result = result;
    script->onRender(state, offScreen);
    EXPECT_EQ(eval(*script, "#red, red[1], green[1], blue[256], gray[256], gray[257]"),
              "256 0.5000 1000.5000 2255.5000 3255.5000 nil");
    // Every call asks for a new histogram.
    EXPECT_EQ(app.histogramAccess->reads, 5);
    EXPECT_TRUE(errors().empty());
}

// A state block without an interface answers as an unbound one.
TEST_F(ScriptApi, NeutralAnswersWithoutAnInterface)
{
    // Replaces the fake that the fixture's constructor put there, before any callback runs.
    state.appInterface = nullptr;
    // The functions returning two values are wrapped in tables of their own, because inside an
    // argument list all but the last call are cut to one value. Comparing the histogram with nil
    // also covers a call that returns nothing.
    const auto script = load("function onRender()\n"
                             "  EnabledRelativeCoordinates()\n"
                             "  drawLine(1, 2, 3, 4)\n"
                             "  r = table.pack(deviceName(), deviceSerial(), deviceVideoformat(), liveViewZoomFactor(),\n"
                             "    liveViewAngle(), liveViewHFlip(), liveViewVFlip(), mouseDown(0),\n"
                             "    getHistogramChannelGray() == nil)\n"
                             "  size, window = {deviceVideoformatSize()}, {windowPointFromDataPoint(7, 8)}\n"
                             "  data, mouse = {dataPointFromWindowPoint(7, 8)}, {mousePosition()}\n"
                             "end\n");
    script->onRender(state, liveView);
    EXPECT_TRUE(errors().empty());
    // The neutral view has zoom 1 and angle 0, so a script that divides by the zoom factor still
    // gets a usable number.
    EXPECT_EQ(eval(*script, "table.unpack(r, 1, r.n)"), "'' '' '' 1.0 0.0 false false 0 true");
    // Both conversions hand the point (7, 8) back unchanged, and the mouse is reported at the
    // origin.
    EXPECT_EQ(eval(*script, "size[1], size[2], window[1], window[2], data[1], data[2], mouse[1], mouse[2]"),
              "0.0 0.0 7.0 8.0 7.0 8.0 0.0 0.0");
    // Relative coordinates are switched on in the script, yet the line keeps its numbers, as there
    // is no view to convert them by.
    EXPECT_EQ(drawn(*liveDriver), std::vector<std::string>{"drawLine 1 2 3 4"});
}

} // namespace
