/*
 * These tests check the control tree against a live context: hit testing, focus, event routing,
 * layout, anchors, clipped drawing and removal. Each builds a fresh Toolkit, hangs controls under
 * its root through the factory, acts on them and then reads the result from getters, handler lists
 * or an EventLog. The log writes one "name:code" string per event, with "/key" added for key
 * events. Its take() returns the strings and empties the log, so each check sees what happened
 * since the last one.
 */
#include "toolkit_test_support.h"

#include "gx/controls/style.h"

#include <gtest/gtest.h>

#include <functional>

using namespace cvngx;
using gxtest::EventLog;
using gxtest::Toolkit;

namespace {

// A control that notes the events passing through its onEvent, and can swallow them.
class Spy : public Control {
public:
    using Control::Control;
    // The code is noted and the flag set before the base class runs, so Control::onEvent already
    // sees a swallowed event as handled.
    void onEvent(event_args& e) override
    {
        seen.push_back(e.type);
        if (swallow)
            e.handled = true;
        Control::onEvent(e);
    }
    std::vector<int32_t> seen;
    bool swallow = false;
};

// With no parent given, the factory puts the control under the context's root, so coordinates in
// most tests are root coordinates.
std::shared_ptr<Control> add(Toolkit& t, int32_t x, int32_t y, int32_t w, int32_t h,
                             const std::shared_ptr<Control>& parent = nullptr)
{
    return makeControl<Control>(t.gui.get(), x, y, w, h, L"", parent);
}

} // namespace

TEST(Controls, HitTestLeavesLeftAndTopEdgesOutside)
{
    Toolkit t;
    const auto c = add(t, 10, 10, 20, 20);
    ASSERT_EQ(c->parent(), t.gui->root());
    struct Case {
        int32_t x, y;
        // A control at 10 with size 20 is hit where 10 < x <= 30, and likewise for y: 10 misses,
        // 11 and 30 hit, 31 misses.
        bool inside;
    } cases[] = {{10, 15, false}, {11, 15, true}, {30, 30, true}, {31, 30, false}, {20, 10, false}, {20, 11, true},
                 {20, 31, false}};
    for (const auto& p : cases) {
        const auto hit = t.gui->root()->hitTest(p.x, p.y, 0, 0);
        EXPECT_EQ(hit == c, p.inside) << p.x << "," << p.y;
        // A miss yields the root and not null, because every point tried here lies inside the
        // root.
        EXPECT_EQ(hit, p.inside ? c : t.gui->root()) << p.x << "," << p.y;
    }
    // The root's own left and top edges are outside too; an invisible control is never hit.
    EXPECT_EQ(t.gui->root()->hitTest(0, 5, 0, 0), nullptr);
    c->setVisible(false);
    EXPECT_EQ(t.gui->root()->hitTest(15, 15, 0, 0), t.gui->root());
}

TEST(Controls, HitTestOffsetsChildrenByTheContentArea)
{
    Toolkit t;
    const auto panel = add(t, 100, 50, 200, 100);
    auto style = std::make_shared<Style>();
    style->padding = Box(-5, -5, 5, 5);
    // Negative left and top values with positive right and bottom ones move the edges inwards. The
    // content area therefore starts at 100 + 5 + 2 = 107 and 50 + 5 + 2 = 57, and the 10-pixel
    // child is hit from (108, 58) to (117, 67).
    style->border = Box(-2, -2, 2, 2);
    panel->setStyle(style);
    const auto child = add(t, 0, 0, 10, 10, panel);
    // The child's content-relative (0, 0) is the panel's (107, 57).
    EXPECT_EQ(t.gui->root()->hitTest(107, 57, 0, 0), panel);
    EXPECT_EQ(t.gui->root()->hitTest(108, 58, 0, 0), child);
    EXPECT_EQ(t.gui->root()->hitTest(117, 67, 0, 0), child);
    EXPECT_EQ(child->contentOrigin(), Vec2i(107, 57));
}

TEST(Controls, FocusRaisesTheControlAboveItsSiblings)
{
    Toolkit t;
    const auto first = add(t, 10, 10, 50, 50);
    const auto second = add(t, 30, 30, 50, 50);
    // The point lies in both controls; the one added later wins until the focus changes the order.
    EXPECT_EQ(t.gui->root()->hitTest(40, 40, 0, 0), second);

    std::vector<std::string> drawn;
    first->onDraw.push_back([&](const Control::Ptr&, Graphics&) { drawn.push_back("first"); });
    second->onDraw.push_back([&](const Control::Ptr&, Graphics&) { drawn.push_back("second"); });
    first->setFocus(true);
    EXPECT_EQ(t.gui->focused(), first);
    EXPECT_EQ(t.gui->root()->hitTest(40, 40, 0, 0), first);
    t.gui->root()->render(*t.g, 0, 0);
    // Drawing runs from back to front, so the control that is hit first is the one drawn last.
    EXPECT_EQ(drawn, (std::vector<std::string>{"second", "first"}));
}

TEST(Controls, FocusEventsAndTheirZeroRecord)
{
    Toolkit t;
    const auto a = add(t, 10, 10, 50, 50);
    const auto b = add(t, 100, 10, 50, 50);
    EventLog log;
    log.watch(a, "A");
    log.watch(b, "B");

    a->setFocus(true);
    // Asking for the focus again while holding it raises no second event.
    a->setFocus(true);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"A:7"}));
    b->setFocus(true);
    // The old holder hears of its loss (8) before the new one hears of its gain (7).
    EXPECT_EQ(log.take(), (std::vector<std::string>{"A:8", "B:7"}));
    // Losing the focus is announced even without having had it; the context keeps its focus.
    a->setFocus(false);
    // The entries are read in place because take() would clear the records too, and those are
    // examined next.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"A:8"}));
    EXPECT_EQ(t.gui->focused(), b);

    // The focus lists see an all-zero record, not the event itself.
    ASSERT_EQ(log.records.size(), 1u);
    const event_args& r = log.records[0];
    EXPECT_EQ(r.type, 0);
    EXPECT_EQ(r.target, nullptr);
    EXPECT_EQ(r.key, KEY_RESERVED);
    EXPECT_EQ(r.mouse, (MouseState{0, 0, 0.0f, 0, 0, 0}));
    EXPECT_FALSE(r.handled);
}

TEST(Controls, EventsPassThroughTheParentsFirst)
{
    Toolkit t;
    auto parent = makeControl<Spy>(t.gui.get(), 0, 0, 300, 300, L"", nullptr);
    auto child = makeControl<Spy>(t.gui.get(), 10, 10, 50, 50, L"", parent);
    int clicks = 0;
    child->onClick.push_back([&](const Control::Ptr& c, const MouseState&) {
        EXPECT_EQ(c, child);
        ++clicks;
    });
    parent->onClick.push_back([&](const Control::Ptr&, const MouseState&) { ADD_FAILURE() << "not the target"; });

    event_args click(child, MouseState{}, Control::Click);
    child->raiseEvent(click);
    // The parent sees the click in its onEvent, yet its own onClick list stays silent: the lists
    // run for the target alone.
    EXPECT_EQ(parent->seen, (std::vector<int32_t>{Control::Click}));
    EXPECT_EQ(clicks, 1);

    // A parent that marks the event handled keeps it from the target's lists.
    parent->swallow = true;
    event_args again(child, MouseState{}, Control::Click);
    child->raiseEvent(again);
    // The count is still the 1 from the first click.
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(again.handled);
}

TEST(Controls, FireEventPicksTheListOfTheCode)
{
    Toolkit t;
    const auto c = add(t, 10, 10, 50, 50);
    EventLog log;
    log.watch(c, "C");
    int invoked = 0;
    for (int32_t code = 0; code <= 21; ++code) {
        // The wheel value is negative for code 11 alone, so that the mouse state agrees with the
        // code.
        event_args e(c, MouseState{7, 8, code == 11 ? -120.0f : 120.0f, 1, 1, 1}, code);
        e.key = KEY_A;
        if (code == Control::Invoke)
            e.action = [&] { ++invoked; };
        c->fireEvent(e);
    }
    // The 22 codes leave 17 entries: 0 logs nothing, 1 to 15 log once each, and of 16 to 21 just
    // two log, both as 12. Codes 13 to 15 also show the key, 30 for KEY_A.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"C:1", "C:2", "C:3", "C:4", "C:5", "C:6", "C:7", "C:8", "C:9",
                                                     "C:10", "C:11", "C:12", "C:13/30", "C:14/30", "C:15/30", "C:12",
                                                     "C:12"}));
    EXPECT_EQ(invoked, 1);
    // Mouse lists get the event's mouse state.
    ASSERT_FALSE(log.mice.empty());
    EXPECT_EQ(log.mice.front().x, 7);

    // An empty callable in a list is an error.
    c->onClick.push_back(nullptr);
    event_args click(c, MouseState{}, Control::Click);
    EXPECT_THROW(c->fireEvent(click), std::bad_function_call);
}

TEST(Controls, NoHandlersBeforeTheFactoryHasRun)
{
    Toolkit t;
    // Calling make_shared directly skips the factory's attach step, which leaves the control
    // without a parent and its lists unused.
    auto loose = std::make_shared<Control>(t.gui.get(), 0, 0, 10, 10, L"", nullptr);
    int calls = 0;
    loose->onLayout.push_back([&](const Control::Ptr&, const event_args&) { ++calls; });
    loose->onDraw.push_back([&](const Control::Ptr&, Graphics&) { ++calls; });
    loose->setSize({20, 20});
    loose->draw(*t.g);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(loose->parent(), nullptr);
    // Made by the factory, the same control is parented to the root and raises its layout event.
    loose->attach(loose);
    EXPECT_EQ(loose->parent(), t.gui->root());
    loose->setSize({30, 30});
    // The total covers attach() and the second setSize() together, so attaching adds no layout
    // call of its own.
    EXPECT_EQ(calls, 1);
}

TEST(Controls, LayoutSubtractsTheStyleBoxes)
{
    Toolkit t;
    const auto c = add(t, 0, 0, 100, 40);
    EventLog log;
    log.watch(c, "C");
    auto style = std::make_shared<Style>();
    style->padding = Box(-5, -5, 5, 5);
    c->setStyle(style);
    EXPECT_EQ(c->contentRect(), Rect(5, 5, 95, 35));
    // Setting a style lays the control out again, which raises the event 9 even though the size
    // stays the same.
    EXPECT_EQ(log.take(), (std::vector<std::string>{"C:9"}));
    style->border = Box(-2, -2, 2, 2);
    style->margin = Box(-1, -3, 1, 3);
    // The style was edited in place, which the control does not notice. Setting the same size
    // again makes it recompute the content area.
    c->setSize({100, 40});
    // The three boxes add up: 5 + 2 + 1 = 8 pixels on the left and right, 5 + 2 + 3 = 10 at the
    // top and bottom.
    EXPECT_EQ(c->contentRect(), Rect(8, 10, 92, 30));
    // The style is the shared object; a null style stands for a default one.
    EXPECT_EQ(c->style(), style);
    c->setStyle(nullptr);
    ASSERT_NE(c->style(), nullptr);
    EXPECT_EQ(c->contentRect(), Rect(0, 0, 100, 40));
}

TEST(Controls, AnchorsFollowTheParentsSize)
{
    struct Case {
        int32_t anchors;
        Rect expected; // position and size of the child afterwards, as (x, y, w, h)
    } cases[] = {
        {0, {10, 20, 30, 40}},
        {Control::AnchorBottom | Control::AnchorTop, {10, 20, 30, 70}},
        {Control::AnchorBottom, {10, 50, 30, 40}},
        {Control::AnchorRight | Control::AnchorLeft, {10, 20, 80, 40}},
        {Control::AnchorRight, {60, 20, 30, 40}},
        {Control::AnchorRight | Control::AnchorBottom, {60, 50, 30, 40}},
    };
    for (const auto& c : cases) {
        Toolkit t;
        const auto parent = add(t, 0, 0, 200, 100);
        const auto child = add(t, 10, 20, 30, 40, parent);
        child->setAnchors(c.anchors);
        // A grandchild stretched both ways follows its parent's new size in turn.
        const auto grandchild = add(t, 1, 1, 5, 5, child);
        grandchild->setAnchors(15);
        parent->setSize({250, 130});
        EXPECT_EQ(child->position(), Vec2i(c.expected.left, c.expected.top)) << c.anchors;
        EXPECT_EQ(child->size(), Vec2i(c.expected.right, c.expected.bottom)) << c.anchors;
        EXPECT_EQ(child->getPosition(), Vec2f(float(c.expected.left), float(c.expected.top)));
        // The grandchild grows by as much as the child did: when the child widens from 30 to 80,
        // it goes from 5 to 55.
        EXPECT_EQ(grandchild->size(), Vec2i(5 + c.expected.right - 30, 5 + c.expected.bottom - 40)) << c.anchors;
    }
}

TEST(Controls, PositionKeepsAnIntAndAFloatCopy)
{
    Toolkit t;
    const auto c = add(t, 3, 4, 10, 10);
    EventLog log;
    log.watch(c, "C");
    c->setPosition(3, 4);
    EXPECT_TRUE(log.take().empty());
    c->setPosition(Vec2f(-1.75f, 20.5f));
    // The int copy is cut towards zero, so -1.75 becomes -1 and not -2.
    EXPECT_EQ(c->position(), Vec2i(-1, 20));
    EXPECT_EQ(c->getPosition(), Vec2f(-1.75f, 20.5f));
    EXPECT_EQ(log.take(), (std::vector<std::string>{"C:9"}));
    c->setPosition(Vec2i(-1, 20)); // the int copy is unchanged: nothing happens
    EXPECT_EQ(c->getPosition(), Vec2f(-1.75f, 20.5f));
    c->setPosition(Vec2f(1e30f, -1e30f));
    // Values beyond the int range stop at its limits; a plain cast of such a float would be
    // undefined behaviour.
    EXPECT_EQ(c->position(), Vec2i(INT32_MAX, INT32_MIN));
}

TEST(Controls, RenderClipsToTheControlAndRestoresTheClip)
{
    Toolkit t;
    const auto panel = add(t, 100, 50, 200, 100);
    auto style = std::make_shared<Style>();
    style->padding = Box(-5, -5, 5, 5);
    panel->setStyle(style);
    const auto child = add(t, 10, 10, 50, 20, panel);
    // Its left edge is at 100 + 5 + 145 = 250 in absolute pixels.
    const auto outside = add(t, 145, 0, 30, 30, panel); // starts where the clip ends

    std::vector<Rect> clips;
    std::vector<Matrix> matrices;
    panel->onDraw.push_back([&](const Control::Ptr&, Graphics& g) { clips.push_back(g.clipRect()); });
    child->onDraw.push_back([&](const Control::Ptr&, Graphics& g) {
        clips.push_back(g.clipRect());
        matrices.push_back(g.matrix);
    });
    outside->onDraw.push_back([&](const Control::Ptr&, Graphics&) { ADD_FAILURE() << "outside the clip"; });

    t.g->setClip(0, 0, 250, 480);
    t.gui->root()->render(*t.g, 0, 0);
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0], Rect(100, 50, 250, 150)); // the panel cut by the clip
    // The panel's content starts at (105, 55), so the child at (10, 10) with size 50 × 20 covers
    // 115 to 165 and 65 to 85.
    EXPECT_EQ(clips[1], Rect(115, 65, 165, 85));  // the child, in absolute pixels
    // Children are drawn with the matrix moved to their parent's content area.
    EXPECT_EQ(matrices[0].dx, 105.0f);
    EXPECT_EQ(matrices[0].dy, 55.0f);
    EXPECT_EQ(t.g->clipRect(), Rect(0, 0, 250, 480));
    EXPECT_EQ(t.g->matrixStackSize(), 0u);

    // A control whose rectangle only touches the clip is not drawn at all.
    clips.clear();
    t.g->setClip(0, 0, 100, 480);
    t.gui->root()->render(*t.g, 0, 0);
    EXPECT_TRUE(clips.empty());
    panel->setVisible(false);
    // With the whole surface open again, being invisible is the only thing that keeps the panel
    // and its child from being drawn.
    t.g->setClip(0, 0, 640, 480);
    t.gui->root()->render(*t.g, 0, 0);
    EXPECT_TRUE(clips.empty());
}

TEST(Controls, RemoveTakesTheSubtreeOutOfTreeAndContext)
{
    Toolkit t;
    const auto panel = add(t, 0, 0, 300, 300);
    const auto child = add(t, 10, 10, 50, 50, panel);
    const std::weak_ptr<Control> watch = child;
    t.input->mouse.left = ButtonPressed;
    // One step with the button down over the child makes it focused, pressed and hovered at once,
    // so the context refers to it in three places.
    t.step(20, 20);
    EXPECT_EQ(t.gui->focused(), child);
    EXPECT_EQ(t.gui->pressed(0), child);
    EXPECT_EQ(t.gui->hovered(), child);

    // The context's references are to the child, not to the panel being removed, so removal has to
    // clear them for the whole subtree. The test's own pointers keep both controls alive for the
    // checks.
    panel->remove();
    EXPECT_TRUE(t.gui->root()->children().empty());
    EXPECT_EQ(panel->parent(), nullptr);
    EXPECT_TRUE(panel->children().empty());
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_EQ(t.gui->focused(), nullptr);
    EXPECT_EQ(t.gui->pressed(0), nullptr);
    EXPECT_EQ(t.gui->hovered(), nullptr);
}

TEST(Controls, SetParentMovesTheControl)
{
    Toolkit t;
    const auto a = add(t, 0, 0, 100, 100);
    const auto b = add(t, 100, 0, 100, 100);
    const auto c = add(t, 5, 5, 10, 10, a);
    // The move must also take the control out of the old parent's list, or it would sit in two
    // lists at once.
    c->setParent(b);
    EXPECT_TRUE(a->children().empty());
    ASSERT_EQ(b->children().size(), 1u);
    EXPECT_EQ(b->children()[0], c);
    EXPECT_EQ(c->parent(), b);
    c->setParent(nullptr);
    EXPECT_TRUE(b->children().empty());
}
