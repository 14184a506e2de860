/*
 * Feeds JSON skins to the control toolkit and checks the colours, styles, fonts and log lines that
 * come out. Colour values go straight to parseColorValue; most other tests write the JSON to a
 * temporary windows10.json and construct a GuiContext, which reads the skin in its constructor,
 * then look the results up by name. A LogCapture has to exist before the context when the messages
 * of loading matter, and after it when just the later lookups do. Tests that draw clear the
 * recording driver's calls first, so that what they find comes from the control under test.
 */
#include "toolkit_test_support.h"

#include "gx/controls/create_label.h"
#include "gx/controls/skin_reader.h"
#include "gx/controls/style.h"

#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

using namespace cvngx;
using gxtest::SkinFile;
using gxtest::Toolkit;

namespace {

// Unset is opaque white, the value that a new Style's colours hold too. A failed read and a skin
// that says "ffffff" therefore compare equal, so a test that must tell them apart needs a colour
// other than white.
constexpr Color Unset = UnsetColor;

} // namespace

// A value is either a name from the map or text cut into two-character pieces, read as hexadecimal
// red, green and blue: "3f3f46" gives 63, 63 and 70. One piece without a digit makes the whole
// colour unset, not just its channel.
TEST(Skin, ColourValues)
{
    // "accent" can come from the map alone: read as digits, its last piece "nt" has none and the
    // result would be unset.
    const std::map<std::string, Color> named = {{"accent", Color(0, 0x7a, 0xcc)}};
    struct Case {
        const char* value;
        Color expected;
    } cases[] = {
        {"3f3f46", Color(0x3f, 0x3f, 0x46)},
        {"accent", Color(0, 0x7a, 0xcc)},
        {"#3f3f46", Unset},  // '#3' has no digit at its start
        {"ff8", Unset},      // two pieces only
        {"", Unset},
        {"ffffff", Color(255, 255, 255)},
        {"000000", Color(0, 0, 0)},
        {"3f3f4612", Color(0x3f, 0x3f, 0x46)}, // further pieces are ignored
        {"3f3f46zz", Unset},                   // ... but must be readable
        {"zz0000", Unset},
        {" f-1+a", Color(0x0f, 0xff, 0x0a)}, // a blank or a sign before the digit; the low byte counts
        {"f g h ", Unset}, // reading stops at the first non-digit, so "g " has none
        {"0x0x0x", Color(0, 0, 0)},
        {"1", Unset},
        {"ABCDEF", Color(0xab, 0xcd, 0xef)},
    };
    // The quotes in the failure message keep the empty string and the values with blanks
    // recognisable.
    for (const auto& c : cases)
        EXPECT_EQ(parseColorValue(c.value, named), c.expected) << '"' << c.value << '"';
}

TEST(Skin, ColoursMayNameOnlyColoursReadBefore)
{
    Toolkit before(R"({"colors": {"accent": "007acc", "selected": "accent"}})");
    EXPECT_EQ(before.gui->getColor("selected"), Color(0, 0x7a, 0xcc));
    // "zaccent" is written first and still cannot be named by "selected": the entries are taken in
    // the sorted order of their keys, not in the order of the file, and "selected" sorts before
    // "zaccent". The same holds for the keys within a style.
    Toolkit after(R"({"colors": {"zaccent": "007acc", "selected": "zaccent"}})");
    EXPECT_EQ(after.gui->getColor("selected"), Unset);
    // The entry that was named too early is itself read normally; the failure stays with the one
    // that named it.
    EXPECT_EQ(after.gui->getColor("zaccent"), Color(0, 0x7a, 0xcc));
}

TEST(Skin, StylesStatesAndNumbers)
{
    // The values cover the edges of box reading: one number too many, fractions, booleans, a
    // number beyond 32 bits and a list that is too short. "unknownKey" must not disturb the rest.
    // "textcolor" is written before "states" but sorts after it, which decides what the states
    // inherit below.
    Toolkit t(R"({
        "colors": {"dark": "2a2a2a"},
        "styles": {
            "plain": null,
            "panel": {
                "textcolor": "ffffff", "skinColor": "dark", "backgroundColor": "101010",
                "padding": [-5, -5, 5, 5, 99], "border": [-2.9, 2.9, true, false], "margin": [4294967296, -7],
                "states": {"hover": {},
                           "pressed": {"border": [1, 1, 1, 1], "states": {"deep": {"textcolor": "00ff00"}}}},
                "unknownKey": 12
            }
        }})");
    const auto panel = t.gui->getStyle("panel");
    EXPECT_EQ(panel->textcolor, Color(255, 255, 255));
    // "dark" resolves because the colours are known by the time the styles are read.
    EXPECT_EQ(panel->skinColor, Color(0x2a, 0x2a, 0x2a));
    EXPECT_EQ(panel->padding, Box(-5, -5, 5, 5)); // the first four of five
    EXPECT_EQ(panel->border, Box(-2, 2, 1, 0));   // truncated towards zero; booleans are 0 and 1
    // 4294967296 is 2^32. Cutting it to 32 bits would give 0, so INT32_MAX shows that it is
    // clamped. The two numbers that the list lacks stay 0.
    EXPECT_EQ(panel->margin, Box(INT32_MAX, -7, 0, 0));

    // A state starts as a copy of what the keys before "states" set: the skin colour, not the
    // text colour, which comes after.
    const auto hover = panel->states.at("hover");
    EXPECT_EQ(hover->skinColor, Color(0x2a, 0x2a, 0x2a));
    EXPECT_EQ(hover->backgroundColor, Color(0x10, 0x10, 0x10));
    EXPECT_EQ(hover->textcolor, Unset);
    const auto pressed = panel->states.at("pressed");
    // A key of the state's own replaces the copied value: the panel's border was (-2, 2, 1, 0).
    EXPECT_EQ(pressed->border, Box(1, 1, 1, 1));
    EXPECT_EQ(pressed->states.at("deep")->textcolor, Color(0, 255, 0));
    // A nested state copies its direct parent. "border" sorts before "states" in "pressed" as
    // well, so "deep" gets the border of "pressed" and not the panel's.
    EXPECT_EQ(pressed->states.at("deep")->border, Box(1, 1, 1, 1));

    const auto plain = t.gui->getStyle("plain");
    // A style given as null counts as one without keys: it exists, with all defaults.
    EXPECT_EQ(plain->skinColor, Unset);
    EXPECT_EQ(plain->padding, Box());
    // The same shared object every time.
    EXPECT_EQ(t.gui->getStyle("panel"), panel);
}

TEST(Skin, UnknownNamesAreLoggedEachTime)
{
    // The context is made before the capture starts, so the exact list of messages below holds the
    // lookups alone.
    Toolkit t;
    testsupport::LogCapture log;
    const auto a = t.gui->getStyle("nonesuch");
    const auto b = t.gui->getStyle("nonesuch");
    // Two lookups give two objects, so a caller that changes the style it got for an unknown name
    // does not affect the next one.
    EXPECT_NE(a, b);
    EXPECT_EQ(a->skinColor, Unset);
    EXPECT_EQ(a->padding, Box());
    EXPECT_EQ(t.gui->getColor("nocolour"), Unset);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"Unknown style: nonesuch", "Unknown style: nonesuch",
                                                     "Unknown color: nocolour"}));
    EXPECT_EQ(log.count(spdlog::level::err), 3u);
    // The fallback is not stored under the name, which is why the second lookup logs again.
    EXPECT_EQ(t.gui->styles().count("nonesuch"), 0u);
}

TEST(Skin, FontsByEntryByFileAndByDefault)
{
    Toolkit t(R"({
        "fonts": {"big": {"file": "OpenSans-Regular.ttf", "size": 30.7}},
        "styles": {"a": {"font": "big"}, "b": {"font": "arial.ttf"}, "c": {"font": "missing.ttf"}, "d": {}}
        })");
    ImageFont* big = t.gui->fonts().at("big");
    // The size 30.7 is truncated, not rounded to 31.
    EXPECT_EQ(big->pixelSize(), 30);
    EXPECT_EQ(t.gui->getStyle("a")->font, big);
    // A name that is no entry is tried as a font file at 12 pixels and kept under its name.
    ImageFont* named = t.gui->getStyle("b")->font;
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->pixelSize(), 12);
    EXPECT_EQ(t.gui->fonts().at("arial.ttf"), named);
    // One that cannot be loaded gives the default font and is not kept.
    ASSERT_NE(t.gui->defaultFont(), nullptr);
    EXPECT_EQ(t.gui->defaultFont()->pixelSize(), 18);
    EXPECT_EQ(t.gui->getStyle("c")->font, t.gui->defaultFont());
    EXPECT_EQ(t.gui->fonts().count("missing.ttf"), 0u);
    // A style without a "font" key has no font at all. The default font stands in just for a font
    // that was named and could not be loaded, as in "c".
    EXPECT_EQ(t.gui->getStyle("d")->font, nullptr);
}

// A value of the wrong type (or a font that cannot be loaded) is left out: what it would set
// keeps its default, the rest of the skin is read, and the log names the file and the entry. The
// context is made either way, so the live view that owns it still draws.
TEST(Skin, WrongValueTypesKeepTheirDefaultsAndAreLoggedWithTheFile)
{
    // The checks that capture this by reference are stored in the cases and run later in this
    // test, so it has to live as long as they do.
    const Color dark(0x2a, 0x2a, 0x2a);
    struct Case {
        const char* skin;
        const char* entry; // named in the log line
        std::function<void(GuiContext&)> check;
    };
    // Many cases put a valid entry next to the bad one, often one that sorts after it, so the
    // check also proves that reading went on past the error.
    const Case cases[] = {
        {R"([1, 2])", "the skin", [](GuiContext& g) { EXPECT_TRUE(g.styles().empty()); }},
        {R"({"styles": {"label": [], "other": {"skinColor": "2a2a2a"}}})", "the style 'label'",
         [&](GuiContext& g) {
             ASSERT_EQ(g.styles().count("label"), 1u); // the default style, not an unknown one
             // A style of the wrong type still gets an entry with all defaults, so looking it up
             // does not log it as unknown.
             EXPECT_EQ(g.styles().at("label")->skinColor, Unset);
             EXPECT_EQ(g.getStyle("other")->skinColor, dark);
         }},
        {R"({"styles": {"label": {"padding": 5, "skinColor": "2a2a2a"}}})", "\"padding\" of the style 'label'",
         [&](GuiContext& g) {
             EXPECT_EQ(g.getStyle("label")->padding, Box());
             EXPECT_EQ(g.getStyle("label")->skinColor, dark);
         }},
        {R"({"styles": {"label": {"padding": [1, "2", 3, 4], "border": [-1, -1, 1, 1]}}})",
         "\"padding\" of the style 'label'",
         [](GuiContext& g) {
             // One wrong element refuses the whole box: the result is (0, 0, 0, 0) and not (1, 0,
             // 3, 4).
             EXPECT_EQ(g.getStyle("label")->padding, Box());
             EXPECT_EQ(g.getStyle("label")->border, Box(-1, -1, 1, 1));
         }},
        {R"({"styles": {"label": {"textcolor": 255, "skinColor": "2a2a2a"}}})", "\"textcolor\" of the style 'label'",
         [&](GuiContext& g) {
             EXPECT_EQ(g.getStyle("label")->textcolor, Unset);
             EXPECT_EQ(g.getStyle("label")->skinColor, dark);
         }},
        {R"({"styles": {"label": {"font": 12}}})", "\"font\" of the style 'label'",
         [](GuiContext& g) { EXPECT_EQ(g.getStyle("label")->font, nullptr); }},
        {R"({"styles": {"label": {"states": [], "textcolor": "2a2a2a"}}})", "\"states\" of the style 'label'",
         [&](GuiContext& g) {
             EXPECT_TRUE(g.getStyle("label")->states.empty());
             EXPECT_EQ(g.getStyle("label")->textcolor, dark);
         }},
        {R"({"styles": {"label": {"states": {"hover": 1, "pressed": {"skinColor": "2a2a2a"}}}}})",
         "the state 'hover' of the style 'label'",
         [&](GuiContext& g) {
             // A state of the wrong type gets no entry, unlike a style, which keeps a default one.
             EXPECT_EQ(g.getStyle("label")->states.count("hover"), 0u);
             EXPECT_EQ(g.getStyle("label")->states.at("pressed")->skinColor, dark);
         }},
        {R"({"colors": {"text": null, "zdark": "2a2a2a"}})", "the colour 'text'",
         [&](GuiContext& g) {
             // For a colour null is a wrong type and leaves no entry, whereas a null style is
             // accepted as an empty one.
             EXPECT_EQ(g.colors().count("text"), 0u);
             EXPECT_EQ(g.colors().at("zdark"), dark);
         }},
        {R"({"colors": [], "styles": {"label": {"skinColor": "2a2a2a"}}})", "\"colors\"",
         [&](GuiContext& g) { EXPECT_EQ(g.getStyle("label")->skinColor, dark); }},
        {R"({"fonts": {"f": {"file": "arial.ttf", "size": "18"}, "g": {"file": "arial.ttf", "size": 18}}})",
         "the font 'f' \"size\"",
         [](GuiContext& g) {
             // The size "18" is a string and is not converted, although its text is a number; the
             // same font with the number 18 loads as "g".
             EXPECT_EQ(g.fonts().count("f"), 0u);
             EXPECT_EQ(g.fonts().count("g"), 1u);
         }},
        {R"({"fonts": {"f": {"file": 1, "size": 18}}})", "the font 'f' \"file\"",
         [](GuiContext& g) { EXPECT_EQ(g.fonts().count("f"), 0u); }},
        {R"({"fonts": {"f": {"size": 18}}})", "the font 'f'", [](GuiContext& g) { EXPECT_EQ(g.fonts().count("f"), 0u); }},
        {R"({"fonts": {"f": {"file": "arial.ttf", "size": 0}}})", "the font 'f' \"size\"",
         [](GuiContext& g) { EXPECT_EQ(g.fonts().count("f"), 0u); }},
        {R"({"fonts": {"f": {"file": "nofont.ttf", "size": 18}}, "styles": {"label": {"font": "f"}}})",
         "the font 'f' cannot be loaded",
         [](GuiContext& g) {
             EXPECT_EQ(g.fonts().count("f"), 0u);
             EXPECT_EQ(g.getStyle("label")->font, g.defaultFont()); // the name tried as a file, then the default
         }},
        {R"({"fonts": {"f": {"file": "../arial.ttf", "size": 18}}})", "the font 'f' cannot be loaded",
         [](GuiContext& g) { EXPECT_EQ(g.fonts().count("f"), 0u); }},
    };
    for (const auto& c : cases) {
        // The checks run inside shared lambdas and a shared loop body, so the trace is what tells
        // which skin failed.
        SCOPED_TRACE(c.skin);
        SkinFile file(c.skin);
        // Has to come before the context, whose constructor writes the messages that are checked.
        testsupport::LogCapture log;
        auto driver = std::make_shared<gxtest::RecordingDriver>();
        Graphics g(driver, std::make_shared<gxtest::InputContext>(320, 240));
        // Declared after the Graphics it is built on, so it is destroyed first, while that object
        // still exists.
        std::unique_ptr<GuiContext> gui;
        ASSERT_NO_THROW(gui = std::make_unique<GuiContext>(g, file.path()));
        // The expected line holds the full path in UTF-8, converted because path() returns a wide
        // string, followed by the entry at fault.
        const std::string named = "The skin file '" + helper::wide_to_utf8(file.path()) + "': " + c.entry;
        EXPECT_TRUE(log.contains(named)) << testing::PrintToString(log.texts());
        c.check(*gui);
        // And a label made with it draws.
        const auto label = createLabel(gui.get(), 10, 10, 100, 30, L"still works");
        // Drops what was recorded up to here, so a fillRect found below comes from this label.
        driver->calls.clear();
        label->draw(g);
        // Even a label left with a default style paints something, since unset colours are opaque
        // white.
        EXPECT_FALSE(driver->named("fillRect").empty());
    }
}

TEST(Skin, MissingOrBrokenSkinIsLoggedAndTheContextGoesOn)
{
    // An empty file gives the same message as a missing one; text that is there but cannot be read
    // gives the parse message.
    struct Case {
        const char* skin; // nullptr: no file at all
        const char* logged;
    } cases[] = {
        {nullptr, "Failed to load 'windows10.json' file"},
        {"", "Failed to load 'windows10.json' file"},
        {"{\"styles\": {", "Failed to parse 'windows10.json'"},
        // Too large for a double: the JSON library's out-of-range error, not its parse error.
        {"{\"colors\": {\"a\": 1e999}}", "Failed to parse 'windows10.json'"},
    };
    for (const auto& c : cases) {
        testsupport::TempDir dir("dodadar-skin");
        const auto path = dir / "windows10.json";
        if (c.skin)
            testsupport::write_file_bytes(path, c.skin);
        testsupport::LogCapture log;
        auto driver = std::make_shared<gxtest::RecordingDriver>();
        Graphics g(driver, std::make_shared<gxtest::InputContext>(320, 240));
        // Lives outside the block below and, being weak, does not keep the label alive, so it can
        // show whether anything else still does.
        std::weak_ptr<Control> kept;
        {
            GuiContext gui(g, helper::from_path(path));
            EXPECT_TRUE(log.contains(c.logged)) << (c.skin ? c.skin : "(no file)");
            // Counted before the label is made: there are no styles now, so any style lookup from
            // here on logs an error of its own.
            EXPECT_EQ(log.count(spdlog::level::err), 1u);
            EXPECT_TRUE(gui.styles().empty());
            EXPECT_TRUE(gui.colors().empty());
            ASSERT_NE(gui.root(), nullptr);
            const auto label = createLabel(&gui, 10, 10, 100, 30, L"still works");
            label->draw(g);
            gui.processEvents(g);
            // The block's own reference to the label goes before the context does, as locals are
            // destroyed in reverse order. What remains is the context's tree, which has to let go
            // of the label.
            kept = label;
        }
        // The context took its tree apart when it went.
        EXPECT_TRUE(kept.expired());
    }
}

TEST(Skin, MissingCursorAndDefaultFontAreLogged)
{
    // A data directory without "cursor.png" and "arial.ttf".
    testsupport::TempDir data("dodadar-data");
    // Must be in force before the Toolkit is made, because the cursor and the default font are
    // loaded with the context. It is declared after the temporary folder, so the old directory is
    // back before that folder is removed.
    gxtest::ScopedDataDirectory scoped(data.path());
    testsupport::LogCapture log;
    Toolkit t;
    EXPECT_EQ(t.gui->cursorImage(), nullptr);
    EXPECT_EQ(t.gui->defaultFont(), nullptr);
    // One error for the cursor and one for the font; the plain label skin names no font that could
    // add a third.
    EXPECT_EQ(log.count(spdlog::level::err), 2u);
    EXPECT_TRUE(log.contains("cursor"));
    EXPECT_TRUE(log.contains("arial.ttf"));

    // A label without any font draws its box and no text.
    const auto label = createLabel(t.gui.get(), 10, 10, 100, 30, L"text");
    label->style()->skinColor = Color(1, 2, 3);
    // The plain label skin has no insets, so only the content area is left to fill: one fillRect
    // for each of the two draws.
    label->style()->backgroundColor.a = 0;
    t.driver->calls.clear();
    label->draw(*t.g);
    // Draws once more as multi-line text, which has to cope without a font too.
    label->multiLine = true;
    label->draw(*t.g);
    EXPECT_EQ(t.driver->named("fillRect").size(), 2u);
    // Glyphs reach the driver as drawImageRect calls, so none means that no text was drawn.
    EXPECT_TRUE(t.driver->named("drawImageRect").empty());
}

TEST(Skin, ShippedSkin)
{
    testsupport::LogCapture log;
    auto driver = std::make_shared<gxtest::RecordingDriver>();
    Graphics g(driver, std::make_shared<gxtest::InputContext>(320, 240));
    // No path is passed here, so the context picks its skin itself.
    GuiContext gui(g);
    // front() is evaluated only when the expectation fails, that is, when the list is not empty.
    EXPECT_TRUE(log.texts().empty()) << log.texts().front();
    ASSERT_NE(gui.cursorImage(), nullptr);
    EXPECT_GT(gui.cursorImage()->size().x, 0);
    ASSERT_NE(gui.defaultFont(), nullptr);

    EXPECT_EQ(gui.getColor("selected"), Color(0, 0x7a, 0xcc));
    const auto label = gui.getStyle("label");
    ASSERT_NE(label->font, nullptr);
    EXPECT_EQ(label->backgroundColor, Color(0x25, 0x25, 0x26));
    EXPECT_EQ(label->borderColor, Color(0x3f, 0x3f, 0x46));
    EXPECT_EQ(label->margin, Box());
    // Every colour is readable (none fell back to white), and states restate the text colour.
    for (const auto& [name, colour] : gui.colors())
        EXPECT_NE(colour, Unset) << name;
    for (const auto& [name, state] : label->states)
        EXPECT_NE(state->textcolor, Unset) << name;
    // Repeats the check from above because the lookups since then would have logged any name the
    // skin lacks.
    EXPECT_TRUE(log.texts().empty());
}

TEST(Skin, NumbersReadTheSameUnderAGermanLocale)
{
    // German writes a decimal comma, while the numbers in the skin use a point. The locale has to
    // be set before the Toolkit reads the skin.
    testsupport::ScopedLocale german("de_DE.UTF-8");
    // Without this, a machine that lacks the locale would run the test under another one and prove
    // nothing.
    ASSERT_TRUE(german.ok());
    Toolkit t(R"({"fonts": {"f": {"file": "arial.ttf", "size": 14.9}}, "colors": {"c": " f-1+a"},
                  "styles": {"s": {"padding": [-2.9, 2.5, 1e1, -0.5]}}})");
    // Truncation works towards zero on both sides, so -2.9 gives -2 and -0.5 gives 0; 1e1 is
    // accepted as 10.
    EXPECT_EQ(t.gui->getStyle("s")->padding, Box(-2, 2, 10, 0));
    EXPECT_EQ(t.gui->fonts().at("f")->pixelSize(), 14);
    // The pieces are " f", "-1" and "+a": 15, then minus one, whose low byte is 255, then 10.
    EXPECT_EQ(t.gui->getColor("c"), Color(0x0f, 0xff, 0x0a));
}
