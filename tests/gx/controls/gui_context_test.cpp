#include "toolkit_test_support.h"

#include "gx/controls/create_label.h"
#include "gx/controls/style.h"
#include "gx/qt/memory_graphics.h"

#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <thread>

using namespace cvngx;
using gxtest::EventLog;
using gxtest::Toolkit;

namespace {

using Events = std::vector<std::string>;

// Two controls side by side under the root, A at (10, 10) and B at (110, 10), 80 × 40 each,
// with the pointer resting on neither.
struct TwoControls : ::testing::Test {
    Toolkit t;
    std::shared_ptr<Control> a = makeControl<Control>(t.gui.get(), 10, 10, 80, 40, L"A", nullptr);
    std::shared_ptr<Control> b = makeControl<Control>(t.gui.get(), 110, 10, 80, 40, L"B", nullptr);
    EventLog log;

    void SetUp() override
    {
        t.step(300, 300);
        log.watch(a, "A");
        log.watch(b, "B");
    }
    void press(int32_t x, int32_t y)
    {
        t.input->mouse.left = ButtonPressed;
        t.step(x, y);
    }
    void release(int32_t x, int32_t y)
    {
        t.input->mouse.left = ButtonReleased;
        t.step(x, y);
    }
};

// Marks every event it is the target of as handled.
class Swallower : public Control {
public:
    using Control::Control;
    void onEvent(event_args& e) override
    {
        if (e.target.get() == this)
            e.handled = true;
        Control::onEvent(e);
    }
};

// Keeps every record that reaches it (without the target, which would keep the control alive)
// and whether it was the target.
class Recorder : public Control {
public:
    using Control::Control;
    void onEvent(event_args& e) override
    {
        records.push_back(e);
        records.back().target.reset();
        targeted.push_back(e.target.get() == this);
        Control::onEvent(e);
    }
    std::vector<event_args> records;
    std::vector<bool> targeted;
};

} // namespace

TEST_F(TwoControls, GuiContextPressAndReleaseOnOneControl)
{
    t.step(20, 20);
    EXPECT_EQ(log.take(), (Events{"A:6", "A:1"}));
    press(20, 20);
    EXPECT_EQ(log.take(), (Events{"A:7", "A:3"}));
    EXPECT_EQ(t.gui->focused(), a);
    release(20, 20);
    EXPECT_EQ(log.take(), (Events{"A:4", "A:5"}));
    EXPECT_EQ(t.gui->pressed(0), nullptr);
}

TEST_F(TwoControls, GuiContextDragFromOneControlToAnother)
{
    press(20, 20);
    log.take();
    t.step(120, 20);
    EXPECT_EQ(log.take(), (Events{"A:6", "A:2", "B:1", "B:6", "A:2", "B:1"}));
    t.step(120, 20); // held without moving, B already hovered
    EXPECT_TRUE(log.take().empty());
    release(120, 20);
    EXPECT_EQ(log.take(), (Events{"A:2", "B:1"}));
}

TEST_F(TwoControls, GuiContextHoverMoves)
{
    t.step(20, 20);
    log.take();
    t.step(120, 20);
    EXPECT_EQ(log.take(), (Events{"B:6", "A:2", "B:1"}));
    t.step(125, 20);
    EXPECT_EQ(log.take(), (Events{"B:6"}));
    // Leaving the root: the hovered control is left, nothing is entered.
    t.step(700, 20);
    EXPECT_EQ(log.take(), (Events{"B:2"}));
    EXPECT_EQ(t.gui->hovered(), nullptr);
    // Over the root only: no event reaches A or B, the root is hovered.
    t.step(100, 200);
    EXPECT_TRUE(log.take().empty());
    EXPECT_EQ(t.gui->hovered(), t.gui->root());
}

TEST_F(TwoControls, GuiContextButtonsArePressedEachOnTheirControl)
{
    t.input->mouse.right = ButtonPressed;
    t.step(20, 20);
    EXPECT_EQ(t.gui->pressed(1), a);
    t.input->mouse.middle = ButtonPressed;
    t.step(120, 20);
    EXPECT_EQ(t.gui->pressed(2), b);
    log.take();
    t.input->mouse.right = ButtonReleased;
    t.input->mouse.middle = ButtonReleased;
    t.step(120, 20);
    // Right first (pressed on A, released over B), then middle (on B itself).
    EXPECT_EQ(log.take(), (Events{"A:2", "B:1", "B:4", "B:5"}));
}

TEST_F(TwoControls, GuiContextKeysGoOnlyToAVisibleFocusedControl)
{
    t.input->keyDown(KEY_A);
    t.step(300, 300);
    EXPECT_TRUE(log.take().empty());

    a->setFocus(true);
    log.take();
    t.step(300, 300);
    EXPECT_EQ(log.take(), (Events{"A:13/30"}));
    t.step(300, 300); // still held: nothing new
    EXPECT_TRUE(log.take().empty());

    // Two presses between dispatches: 15 twice; 14 only because the key is up now.
    t.input->keyUp(KEY_A);
    t.input->keyDown(KEY_A);
    t.input->keyUp(KEY_A);
    t.step(300, 300);
    EXPECT_EQ(log.take(), (Events{"A:14/30", "A:15/30", "A:15/30"}));
    // The surface's owner resets the counts, not the dispatch.
    t.step(300, 300);
    EXPECT_EQ(log.take(), (Events{"A:15/30", "A:15/30"}));
    t.input->resetKeyPresses();

    a->setVisible(false);
    t.input->keyDown(KEY_B);
    t.step(300, 300);
    EXPECT_TRUE(log.take().empty());
    a->setVisible(true);
    t.step(300, 300);
    EXPECT_EQ(log.take(), (Events{"A:13/48"}));
}

TEST(GuiContext, KeyEventsCarryTheKeyAndAZeroMouse)
{
    Toolkit t;
    auto spy = makeControl<Recorder>(t.gui.get(), 10, 10, 50, 50, L"", nullptr);
    spy->setFocus(true);
    t.input->mouse.right = ButtonPressed;
    t.input->keyDown(KEY_Q);
    t.input->keyUp(KEY_Q);
    t.step(20, 20);
    std::vector<int32_t> keyCodes;
    for (size_t i = 0; i < spy->records.size(); ++i) {
        const event_args& e = spy->records[i];
        if (e.type >= Control::KeyDown && e.type <= Control::KeyPress) {
            keyCodes.push_back(e.type);
            EXPECT_EQ(e.key, KEY_Q);
            EXPECT_EQ(e.mouse, (MouseState{0, 0, 0.0f, 0, 0, 0}));
        } else if (e.type >= Control::MouseEnter && e.type <= Control::MouseMove) {
            // Mouse events carry the pointer and key 240.
            EXPECT_EQ(e.key, NoKey);
            EXPECT_EQ(e.mouse.x, 20);
            EXPECT_EQ(e.mouse.right, ButtonPressed);
        }
        EXPECT_TRUE(spy->targeted[i]);
    }
    // Held and released before the dispatch: no change of the held state, one press.
    EXPECT_EQ(keyCodes, (std::vector<int32_t>{Control::KeyPress}));
}

TEST_F(TwoControls, GuiContextWheelGoesToTheHitControlThenTheFocus)
{
    b->setFocus(true);
    t.step(20, 20);
    log.take();
    t.input->mouse.wheel = 120;
    t.step(20, 20);
    EXPECT_EQ(log.take(), (Events{"A:10", "B:10"}));
    t.input->mouse.wheel = -240;
    t.step(120, 20);
    EXPECT_EQ(log.take(), (Events{"B:6", "A:2", "B:1", "B:11"})); // over the focused control itself: once
    for (const float fraction : {0.5f, -0.99f, 0.0f}) {
        t.input->mouse.wheel = fraction;
        t.step(120, 20);
        EXPECT_TRUE(log.take().empty()) << fraction;
    }
    t.input->mouse.wheel = 1.0f;
    t.step(120, 20);
    EXPECT_EQ(log.take(), (Events{"B:10"}));
}

TEST(GuiContext, WheelHandledByTheHitControlStaysThere)
{
    Toolkit t;
    auto swallower = makeControl<Swallower>(t.gui.get(), 10, 10, 50, 50, L"", nullptr);
    auto focused = makeControl<Control>(t.gui.get(), 100, 10, 50, 50, L"", nullptr);
    int wheels = 0;
    focused->onWheel.push_back([&](const Control::Ptr&, const MouseState&) { ++wheels; });
    focused->setFocus(true);
    t.input->mouse.wheel = 120;
    t.step(20, 20);
    EXPECT_EQ(wheels, 0);
    t.step(300, 300); // over the root, which does not swallow
    EXPECT_EQ(wheels, 1);
}

TEST(GuiContext, RootFollowsTheSurfaceSize)
{
    Toolkit t("{}", 320, 240);
    EXPECT_EQ(t.gui->root()->size(), Vec2i(320, 240));
    EXPECT_EQ(t.gui->root()->text(), L"Root");
    EXPECT_EQ(t.gui->root()->parent(), nullptr);
    const auto far = makeControl<Control>(t.gui.get(), 400, 300, 50, 50, L"", nullptr);
    t.step(420, 320);
    EXPECT_EQ(t.gui->hovered(), nullptr);
    t.input->resize(800, 600);
    t.step(420, 320);
    EXPECT_EQ(t.gui->root()->size(), Vec2i(800, 600));
    EXPECT_EQ(t.gui->hovered(), far);
}

TEST(GuiContext, HandlersMayRemoveControlsDuringDispatch)
{
    Toolkit t;
    auto a = makeControl<Control>(t.gui.get(), 10, 10, 50, 50, L"", nullptr);
    const std::weak_ptr<Control> watch = a;
    a->onMouseDown.push_back([](const Control::Ptr& c, const MouseState&) { c->remove(); });
    t.input->mouse.left = ButtonPressed;
    t.step(20, 20);
    a.reset();
    // Removed while pressed and focused: the dispatch's own references go at the next steps.
    t.input->mouse.left = ButtonReleased;
    t.step(30, 30);
    t.step(31, 31);
    EXPECT_EQ(t.gui->focused(), nullptr);
    EXPECT_EQ(t.gui->pressed(0), nullptr);
    EXPECT_TRUE(watch.expired());
}

TEST(GuiContext, ResetTakesTheTreeApartOnce)
{
    Toolkit t(R"({"colors": {"accent": "007acc"}, "styles": {"label": {}}})");
    const auto label = createLabel(t.gui.get(), 10, 10, 100, 30, L"kept by its owner");
    const auto child = makeControl<Control>(t.gui.get(), 1, 1, 5, 5, L"", label);
    label->setFocus(true);
    t.gui->reset();
    EXPECT_EQ(t.gui->root(), nullptr);
    EXPECT_TRUE(t.gui->styles().empty());
    EXPECT_TRUE(t.gui->fonts().empty());
    EXPECT_EQ(t.gui->defaultFont(), nullptr);
    EXPECT_EQ(t.gui->colors().size(), 1u); // the colours stay
    EXPECT_EQ(t.gui->focused(), nullptr);
    EXPECT_EQ(label->parent(), nullptr);
    EXPECT_EQ(child->parent(), nullptr);
    // Labels their owners keep no longer refer to the context.
    EXPECT_EQ(label->context(), nullptr);
    label->setFocus(true);
    label->remove();
    t.gui->reset();
    t.gui->processEvents(*t.g);
}

TEST(GuiContext, DestructorResets)
{
    auto t = std::make_unique<Toolkit>();
    std::weak_ptr<Control> root = t->gui->root();
    const auto label = createLabel(t->gui.get(), 10, 10, 100, 30, L"x");
    t->gui.reset();
    EXPECT_TRUE(root.expired());
    EXPECT_EQ(label->parent(), nullptr);
}

class GuiContextPainted : public gxtest::QtTest {};

// A context over a memory Graphics made, used and destroyed on a worker thread, as frames are
// recorded with labels; several at once, each with its own surface.
TEST_F(GuiContextPainted, WorksOnWorkerThreads)
{
    constexpr int threads = 4;
    std::vector<QImage> images(threads);
    std::vector<std::string> errors(threads);
    std::vector<std::thread> workers;
    const size_t listBefore = controlListSize();
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&, i] {
            try {
                QImage& image = images[size_t(i)];
                image = QImage(200, 80, QImage::Format_ARGB32);
                image.fill(0xFF000000u);
                auto g = app::QtView::createMemoryGraphics(image.bits(), 200, 80, int32_t(image.bytesPerLine()),
                                                           PixelFormat_RGB32, true);
                GuiContext gui(*g);
                for (int n = 0; n < 50; ++n) {
                    const auto label = createLabel(&gui, 10, 10, 150, 40, L"Worker " + std::to_wstring(i));
                    label->draw(*g);
                    gui.processEvents(*g);
                    label->remove();
                }
                g->context()->end();
            } catch (const std::exception& e) {
                errors[size_t(i)] = e.what();
            }
        });
    }
    for (auto& w : workers)
        w.join();
    for (int i = 0; i < threads; ++i) {
        EXPECT_EQ(errors[size_t(i)], "") << i;
        // The skin's border and background, and some text.
        EXPECT_EQ(images[size_t(i)].pixel(10, 10), 0xFF3F3F46u);
        EXPECT_EQ(images[size_t(i)].pixel(13, 13), 0xFF252526u);
        int bright = 0;
        for (int y = 11; y < 49; ++y)
            for (int x = 11; x < 159; ++x)
                bright += qRed(images[size_t(i)].pixel(x, y)) > 0xC0;
        EXPECT_GT(bright, 20) << i;
    }
    // The process-wide list dropped the labels that went: it holds at most the last few.
    EXPECT_LE(controlListSize(), listBefore + threads);
}
