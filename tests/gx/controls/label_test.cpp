#include "toolkit_test_support.h"

#include "gx/controls/create_label.h"
#include "gx/controls/style.h"
#include "gx/text_layout.h"

#include <gtest/gtest.h>


using namespace cvngx;
using gxtest::Toolkit;

namespace {

// A toolkit with one label in a private copy of the skin's "label" style (no insets or
// colours but the text's), and what its drawing left in the recording driver.
struct LabelDrawing {
    Toolkit t;
    std::shared_ptr<Label> label;
    ImageFont* font = nullptr;

    LabelDrawing(int32_t x, int32_t y, int32_t w, int32_t h, const std::wstring& text)
    {
        label = createLabel(t.gui.get(), float(x), float(y), w, h, text);
        label->setStyle(label->style()->clone());
        font = t.gui->defaultFont();
    }
    void setPadding(Box padding)
    {
        label->style()->padding = padding;
        label->setStyle(label->style());
    }
    float width(const std::wstring& text) const { return font->textSize(*t.g->driver(), text).x; }
    float lineHeight() const { return float(font->lineHeight()); }

    // Draws the label and returns the glyphs it drew.
    std::vector<gxtest::Call> draw()
    {
        t.driver->calls.clear();
        label->draw(*t.g);
        return t.driver->named("drawImageRect");
    }
    // The pen position Graphics::drawText was given for the text starting with this glyph.
    Vec2i origin(const gxtest::Call& glyph, wchar_t c) const
    {
        return gxtest::textOrigin(glyph, *font, *t.g->driver(), c);
    }
};

} // namespace

TEST(Labels, TakeTheSkinsSharedLabelStyle)
{
    Toolkit t(R"({"styles": {"label": {"padding": [-5, -5, 5, 5]}}})");
    const auto a = createLabel(t.gui.get(), 10.9f, -3.5f, 100, 40, L"a");
    const auto b = createLabel(t.gui.get(), 0, 0, 10, 10, L"b");
    EXPECT_EQ(a->style(), t.gui->getStyle("label"));
    EXPECT_EQ(b->style(), a->style());
    EXPECT_FALSE(a->autoSize());
    EXPECT_EQ(a->contentRect(), Rect(5, 5, 95, 35));
    EXPECT_EQ(a->position(), Vec2i(10, -3)); // whole pixels
    EXPECT_EQ(a->parent(), t.gui->root());
    EXPECT_THROW(createLabel(nullptr, 0, 0, 1, 1, L""), std::invalid_argument);
}

TEST(Labels, OneLineIsCutToTheLabelsWidth)
{
    const std::wstring text = L"ABCDEFGHIJKL";
    LabelDrawing d(0, 0, 40, 30, text);
    // Dropping characters from the end until the text fits the full width.
    std::wstring expected = text;
    while (d.width(expected) > 40)
        expected.pop_back();
    ASSERT_LT(expected.size(), text.size());
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(d.draw().size(), expected.size());
    EXPECT_EQ(d.label->text(), text); // the label's own text stays whole

    // Growing to the text instead: W1 + 2 wide, the height and the text unchanged.
    d.label->setAutoSize(true);
    EXPECT_EQ(d.draw().size(), text.size());
    EXPECT_EQ(d.label->size(), Vec2i(int32_t(d.width(text)) + 2, 30));

    // A label narrower than nothing draws nothing, and the cutting ends.
    d.label->setAutoSize(false);
    d.label->setSize({-5, 30});
    EXPECT_TRUE(d.draw().empty());
}

TEST(Labels, OneLineAlignments)
{
    LabelDrawing d(100, 50, 200, 60, L"Hg");
    d.setPadding(Box(-5, -5, 5, 5));
    const float w = d.width(L"Hg");
    const float h = d.lineHeight();
    // The inner box is (105, 55, 295, 105).
    const int32_t bottom = int32_t(105 - h), middle = int32_t(80 - h / 2), top = 55;
    const int32_t centre = int32_t(200 - w / 2), left = 107, right = int32_t(295 - w);
    struct Case {
        int32_t alignment;
        Vec2i origin;
    } cases[] = {
        {0, {centre, bottom}}, {1, {left, bottom}}, {2, {right, bottom}}, {3, {centre, middle}}, {4, {left, middle}},
        {5, {right, middle}},  {6, {centre, top}},  {7, {left, top}},     {8, {right, top}},     {9, {105, 55}},
        {-1, {105, 55}},
    };
    for (const auto& c : cases) {
        d.label->setAlignment(c.alignment);
        const auto glyphs = d.draw();
        ASSERT_EQ(glyphs.size(), 2u) << c.alignment;
        EXPECT_EQ(d.origin(glyphs[0], L'H'), c.origin) << c.alignment;
    }
}

TEST(Labels, SeveralLinesSplitAtLineFeeds)
{
    LabelDrawing d(100, 50, 200, 100, L"a\nbb");
    d.setPadding(Box(-5, -5, 5, 5));
    d.label->multiLine = true;
    d.label->splitLines = true;
    const float h = d.lineHeight();
    const float blockHeight = 2.0f * h * 1.1f;
    const float widest = d.width(L"bb");

    // Top left: at the inner box's corner (no 2-pixel indent), lines 1.1 line heights apart.
    d.label->setAlignment(7);
    auto glyphs = d.draw();
    ASSERT_EQ(glyphs.size(), 3u);
    EXPECT_EQ(d.origin(glyphs[0], L'a'), Vec2i(105, 55));
    EXPECT_EQ(d.origin(glyphs[1], L'b').y, int32_t(55.0f + h * 1.1f + 0.5001f));

    // Bottom centre: the block's bottom on the inner box's bottom edge.
    d.label->setAlignment(0);
    glyphs = d.draw();
    const float firstTop = 145.0f - blockHeight;
    EXPECT_EQ(d.origin(glyphs[0], L'a').y, int32_t(firstTop + 0.5001f));
    EXPECT_EQ(d.origin(glyphs[1], L'b').x, int32_t(float(105 + 95) - widest / 2 + 0.5001f));

    // Growing to the block: its size plus the insets.
    d.label->setAutoSize(true);
    d.draw();
    EXPECT_EQ(d.label->size(), Vec2i(int32_t(widest) + 10, int32_t(blockHeight) + 10));

    // One line alone is one line height high.
    d.label->setText(L"a");
    d.draw();
    EXPECT_EQ(d.label->size().y, int32_t(h) + 10);
}

TEST(Labels, SeveralLinesWrappedToTheInnerWidth)
{
    const std::wstring text = L"the quick brown fox jumps over the lazy dog";
    LabelDrawing d(0, 0, 130, 200, text);
    d.setPadding(Box(-5, -5, 5, 5));
    d.label->multiLine = true;
    d.label->setAlignment(7);
    const auto lines = wrapLines(text, 120, [&](const std::wstring& s) { return int32_t(d.width(s)); });
    ASSERT_GE(lines.size(), 3u);
    // Every line drawn, the blanks where it was cut left out; the first at the inner corner.
    const std::vector<gxtest::Call> glyphs = d.draw();
    size_t drawn = 0;
    for (const auto& line : lines)
        drawn += line.size();
    EXPECT_EQ(glyphs.size(), drawn);
    EXPECT_EQ(d.origin(glyphs[0], L't'), Vec2i(5, 5));
    const gxtest::Call& secondLine = glyphs[lines[0].size()];
    EXPECT_EQ(d.origin(secondLine, lines[1][0]), Vec2i(5, int32_t(5.0f + d.lineHeight() * 1.1f + 0.5001f)));

    // The block grows with autoSize to the measured height: lines × (h + 2) − 2.
    d.label->setAutoSize(true);
    d.draw();
    EXPECT_EQ(d.label->size().y, int32_t(lines.size()) * (int32_t(d.lineHeight()) + 2) - 2 + 10);

    // No inner width: no lines and no text.
    d.label->setAutoSize(false);
    d.label->setSize({10, 200});
    EXPECT_TRUE(d.draw().empty());
}

TEST(Labels, DrawSetsBlendModeFirstAndLeavesTheTextState)
{
    LabelDrawing d(10, 10, 100, 30, L"x");
    d.label->style()->skinColor = Color(1, 2, 3, 255);
    d.label->style()->textcolor = Color(200, 100, 50, 255);
    d.label->style()->opacity = 0.5f;
    for (const bool multi : {false, true}) {
        d.label->multiLine = multi;
        d.t.g->setBlendMode(BlendMode_None);
        d.draw();
        const auto& calls = d.t.driver->calls;
        const auto first = [&](const char* op) {
            return std::find_if(calls.begin(), calls.end(), [op](const auto& c) { return c.op == op; });
        };
        const auto blend = first("setBlendMode");
        const auto fill = first("fillRect");
        ASSERT_NE(blend, calls.end());
        ASSERT_NE(fill, calls.end());
        EXPECT_LT(blend - calls.begin(), fill - calls.begin());
        EXPECT_EQ(blend->args, (std::vector<float>{1}));
        EXPECT_EQ(d.t.g->blendMode(), BlendMode_Alpha);
        EXPECT_EQ(d.t.g->color(), Color(200, 100, 50, 127));
        EXPECT_EQ(d.t.g->font(), d.font);
    }
}

namespace {

struct Dragging : ::testing::Test {
    Toolkit t;
    std::shared_ptr<Label> label = createLabel(t.gui.get(), 100, 100, 80, 30, L"drag me");
    int starts = 0, moves = 0, ends = 0;

    void SetUp() override
    {
        label->draggable = true;
        label->onDragStart.push_back([this](const Label::Ptr& l, const event_args& e) {
            EXPECT_EQ(l, label);
            EXPECT_EQ(e.type, 0);
            ++starts;
        });
        label->onDragMove.push_back([this](const Label::Ptr&, const event_args&) { ++moves; });
        label->onDragEnd.push_back([this](const Label::Ptr&, const event_args&) { ++ends; });
        t.step(300, 300);
    }
    void held(int32_t x, int32_t y)
    {
        t.input->mouse.left = ButtonPressed;
        t.step(x, y);
    }
    void released(int32_t x, int32_t y)
    {
        t.input->mouse.left = ButtonReleased;
        t.step(x, y);
    }
};

} // namespace

TEST_F(Dragging, LabelsFollowThePointer)
{
    held(110, 110);
    EXPECT_TRUE(label->isDragging());
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(moves, 2); // the pointer arrived in this step: a move by 0 in each direction
    moves = 0;
    // The move arrives twice (to the pressed and to the hit control); the second moves by 0.
    held(125, 104);
    EXPECT_EQ(label->position(), Vec2i(115, 94));
    EXPECT_EQ(label->getPosition(), Vec2f(115, 94));
    EXPECT_EQ(moves, 4);
    released(125, 104);
    EXPECT_FALSE(label->isDragging());
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(label->position(), Vec2i(115, 94));
}

TEST_F(Dragging, LabelsEndTheDragWhenReleasedOverAnotherControl)
{
    const auto other = makeControl<Control>(t.gui.get(), 300, 90, 100, 50, L"", nullptr);
    int otherUps = 0;
    other->onMouseUp.push_back([&](const Control::Ptr&, const MouseState&) { ++otherUps; });
    // The owner keeps the label left of x = 150, so the pointer leaves it.
    label->onDragMove.push_back([this](const Label::Ptr& l, const event_args&) {
        if (l->position().x > 150)
            l->setPosition(150, l->position().y);
    });
    held(110, 110);
    held(310, 110);
    EXPECT_EQ(label->position().x, 150);
    EXPECT_EQ(t.gui->hovered(), other);
    EXPECT_TRUE(label->isDragging()); // left while the button holds it
    released(310, 110);
    EXPECT_FALSE(label->isDragging());
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(otherUps, 0);
}

TEST_F(Dragging, LabelsThatAreNotDraggableStayPut)
{
    label->draggable = false;
    int downs = 0;
    label->onMouseDown.push_back([&](const Control::Ptr&, const MouseState&) { ++downs; });
    held(110, 110);
    held(150, 120);
    released(150, 120);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(label->position(), Vec2i(100, 100));
    EXPECT_EQ(starts + moves + ends, 0);
}

TEST_F(Dragging, LabelsEndNoDragThatDidNotBegin)
{
    t.step(110, 110);
    t.step(300, 300); // hovered, then left with no button down
    EXPECT_EQ(ends, 0);
    EXPECT_FALSE(label->isDragging());
}
