#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gx/types/event_args.h"
#include "gx/types/keys.h"
#include "gx/types/mouse_state.h"
#include "gx/types/rect.h"
#include "gx/types/vec2.h"

namespace cvngx {

class Graphics;
class GuiContext;
class Style;

// The node of the small retained-mode toolkit drawn over the live image: a box with a position
// (relative to its parent's content area), a size, a style, a text, children in drawing order
// and lists of event handlers. Controls live in shared pointers made by a factory (makeControl,
// GuiContext::createRoot, createLabel); parent and child hold each other, so a control leaves
// its tree only through setParent or remove. GUI thread of its surface only.
class Control {
public:
    // Event codes of event_args::type.
    enum EventCode : int32_t {
        MouseEnter = 1,
        MouseLeave = 2,
        MouseDown = 3,
        MouseUp = 4,
        Click = 5,
        MouseMove = 6,
        FocusGained = 7,
        FocusLost = 8,
        LayoutChanged = 9,
        WheelAway = 10,
        WheelTowards = 11,
        KeyDown = 13,
        KeyUp = 14,
        KeyPress = 15,
        Invoke = 19,
    };

    // Anchor bits: how a child follows a change of its parent's size.
    enum Anchor : int32_t {
        AnchorTop = 1,
        AnchorBottom = 2,
        AnchorLeft = 4,
        AnchorRight = 8,
    };

    using Ptr = std::shared_ptr<Control>;
    using MouseHandler = std::function<void(const Ptr&, const MouseState&)>;
    using KeyHandler = std::function<void(const Ptr&, Keys)>;
    using DrawHandler = std::function<void(const Ptr&, Graphics&)>;
    // The focus, layout and "other" lists get an all-zero record, not the event itself.
    using EventHandler = std::function<void(const Ptr&, const event_args&)>;

    // Stores the geometry and text and makes a default style; the parent is only kept for the
    // factory, which parents the control once it is held in a shared pointer.
    Control(GuiContext* context, int32_t x, int32_t y, int32_t width, int32_t height, std::wstring text,
            Ptr parent);
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    virtual void setFocus(bool on);
    virtual void setVisible(bool visible);
    virtual void setText(const std::wstring& text);
    virtual std::wstring text() const;
    // Lays the control out again and moves or stretches the children by their anchors.
    virtual void setSize(Vec2i size);
    // Draws the control and its children with (x, y) as its absolute top-left, clipped to it.
    virtual void render(Graphics& g, int32_t x, int32_t y);
    // Takes the control and its subtree out of the tree and out of the context's hover, focus
    // and press references.
    virtual void remove();
    // The parent sees the event first (all the way up to the root); then the control's own
    // lists run when it is the target and nobody marked the event handled.
    virtual void onEvent(event_args& e);
    // Calls the list that belongs to the event's code.
    virtual void fireEvent(event_args& e);
    // The draw and draw-after lists.
    virtual void draw(Graphics& g);
    // Called once by the factory after parenting.
    virtual void onAttached();
    virtual void renderChildren(Graphics& g, int32_t x, int32_t y);

    // The int forms do nothing when the position is unchanged.
    void setPosition(int32_t x, int32_t y);
    void setPosition(Vec2i position);
    // Kept as given; the int copy is truncated.
    void setPosition(Vec2f position);
    Vec2f getPosition() const { return floatPosition_; }
    Vec2i position() const { return position_; }
    Vec2i size() const { return size_; }
    // A null style stands for a new default one.
    void setStyle(std::shared_ptr<Style> style);
    // The same object the control draws with: changing it changes the control.
    const std::shared_ptr<Style>& style() const { return style_; }
    bool isVisible() const { return visible_; }
    void setAlignment(int32_t alignment) { alignment_ = alignment; }
    int32_t alignment() const { return alignment_; }
    void setAnchors(int32_t anchors) { anchors_ = anchors; }
    int32_t anchors() const { return anchors_; }
    bool autoSize() const { return autoSize_; }
    GuiContext* context() const { return context_; }

    // Moves the control from its parent's children to the end of the new parent's (none: out
    // of the tree).
    void setParent(const Ptr& parent);
    const Ptr& parent() const { return parent_; }
    const std::vector<Ptr>& children() const { return children_; }
    // The control's own shared reference, empty until a factory made it.
    Ptr self() const { return self_.lock(); }

    // The content area relative to the control's top-left corner.
    Rect contentRect() const { return contentRect_; }
    // The absolute position of the content area.
    Vec2i contentOrigin() const;
    // The topmost visible control under (x, y), this one or a descendant; (ox, oy) is the
    // absolute position of the parent's content area. Left and top edges are outside, right
    // and bottom edges inside.
    Ptr hitTest(int32_t x, int32_t y, int32_t ox, int32_t oy);
    // The content area from the size and the style's margin, border and padding; raises the
    // layout event once the control has a shared owner.
    void layout();
    void raiseEvent(event_args& e);

    // The factory steps for a control that is already in a shared pointer: the self reference,
    // then the parent given at construction (else the context's root, and none for the root
    // itself), then onAttached.
    void attach(const Ptr& self, bool isRoot = false);
    // The context is going away: the control no longer refers to it (its owner may keep it).
    void detachContext();

    std::vector<MouseHandler> onMouseUp;
    std::vector<MouseHandler> onMouseDown;
    std::vector<MouseHandler> onMouseMove;
    std::vector<MouseHandler> onClick;
    std::vector<MouseHandler> onMouseEnter;
    std::vector<MouseHandler> onMouseLeave;
    std::vector<MouseHandler> onWheel;
    std::vector<KeyHandler> onKeyDown;
    std::vector<KeyHandler> onKeyUp;
    std::vector<KeyHandler> onKeyPress;
    std::vector<EventHandler> onFocusGained;
    std::vector<EventHandler> onLayout;
    std::vector<EventHandler> onFocusLost;
    std::vector<EventHandler> onOther;
    std::vector<DrawHandler> onDraw;
    std::vector<DrawHandler> onDrawAfter;

protected:
    // The record the focus, layout and other lists receive: every field zero.
    static event_args zeroEvent();
    // Sets both position copies without a layout (dragging).
    void movePositionBy(int32_t dx, int32_t dy);

    GuiContext* context_;
    Vec2i position_;
    Vec2f floatPosition_;
    Vec2i size_;
    Rect contentRect_;
    std::wstring text_;
    int32_t alignment_ = 3;
    int32_t anchors_ = 0;
    std::shared_ptr<Style> style_;
    bool visible_ = true;
    bool autoSize_ = true;

private:
    std::weak_ptr<Control> self_;
    Ptr parent_;
    std::vector<Ptr> children_;
    Ptr pendingParent_; // the parent given at construction, until the factory takes it
};

// Makes a control of type T in a shared pointer and runs the factory steps: parented to the
// one given at construction, else to the context's root.
template <typename T, typename... Args>
std::shared_ptr<T> makeControl(Args&&... args)
{
    auto control = std::make_shared<T>(std::forward<Args>(args)...);
    control->attach(control);
    return control;
}

} // namespace cvngx
