/*
 * Keeps a tree of boxes, lays them out, draws them and routes events through them. A control takes
 * part only after attach has stored its self reference: without one, layout raises no event, draw
 * and fireEvent return early and hitTest yields null. layout recomputes the content area and
 * raises LayoutChanged; the event climbs to the root through onEvent before fireEvent runs the
 * target's own lists. Drawing walks children_ forwards and hit testing backwards, so the last
 * child is on top and hit first.
 */
#include "gx/controls/control.h"

#include "gx/controls/gui_context.h"
#include "gx/controls/style.h"
#include "gx/controls/truncate.h"
#include "gx/graphics.h"

#include <algorithm>

namespace cvngx {

Control::Control(GuiContext* context, int32_t x, int32_t y, int32_t width, int32_t height, std::wstring text,
                 Ptr parent)
    : context_(context), position_(x, y), floatPosition_(float(x), float(y)), size_(width, height),
      text_(std::move(text)), style_(std::make_shared<Style>()), pendingParent_(std::move(parent))
{
    // The content area matches the size from the start (a control never laid out would draw
    // no children); without an owner yet this raises nothing.
    layout();
}

Control::~Control() = default;

void Control::attach(const Ptr& self, bool isRoot)
{
    // Must precede setParent, which adds self() to the parent's children; with self_ still empty
    // the control would know its parent but not be listed there.
    self_ = self;
    Ptr parent = std::move(pendingParent_);
    pendingParent_.reset();
    if (!parent && !isRoot && context_)
        parent = context_->root();
    setParent(parent);
    onAttached();
}

void Control::detachContext()
{
    // From here on setFocus(true) returns early and remove skips the call to forget.
    context_ = nullptr;
}

event_args Control::zeroEvent()
{
    event_args e(nullptr, 0);
    e.key = KEY_RESERVED;
    return e;
}

void Control::setFocus(bool on)
{
    const Ptr me = self();
    // Losing focus only raises the event; the context's focused reference is not changed here.
    if (!on) {
        event_args e(me, FocusLost);
        raiseEvent(e);
        return;
    }
    if (!context_ || !me || context_->focused() == me)
        return;
    if (const Ptr old = context_->focused())
        old->setFocus(false);
    // Last among its siblings: drawn last and hit first.
    const Ptr p = parent_;
    // Leaving the tree drops the parent's reference and clears parent_, so me keeps the control
    // alive and p remembers where it goes back.
    setParent(nullptr);
    setParent(p);
    context_->setFocused(me);
    event_args e(me, FocusGained);
    raiseEvent(e);
}

void Control::setVisible(bool visible)
{
    visible_ = visible;
}

void Control::setText(const std::wstring& text)
{
    text_ = text;
}

std::wstring Control::text() const
{
    return text_;
}

void Control::setSize(Vec2i size)
{
    const Vec2i old = size_;
    size_ = size;
    layout();
    // For example, a parent growing from 100 to 130 wide gives dw = 30: a child 40 wide anchored
    // left and right becomes 70 wide, one at x = 50 anchored only right moves to 80, and one with
    // neither bit stays put.
    const int32_t dw = size.x - old.x;
    const int32_t dh = size.y - old.y;
    // A copy: a layout handler may change the children.
    const std::vector<Ptr> children = children_;
    for (const Ptr& child : children) {
        Vec2i position = child->position_;
        Vec2i childSize = child->size_;
        const int32_t a = child->anchors_;
        if (a & AnchorBottom) {
            if (a & AnchorTop)
                childSize.y += dh;
            else
                position.y += dh;
        }
        if (a & AnchorRight) {
            if (a & AnchorLeft)
                childSize.x += dw;
            else
                position.x += dw;
        }
        if (position != child->position_) {
            child->position_ = position;
            child->floatPosition_ = {float(position.x), float(position.y)};
            child->layout();
        }
        // Called even when the size is unchanged, so the whole subtree is laid out again; a child
        // that also moved raises LayoutChanged twice.
        child->setSize(childSize);
    }
}

void Control::render(Graphics& g, int32_t x, int32_t y)
{
    if (!visible_)
        return;
    const Rect saved = g.clipRect();
    const Rect area = Rect::intersection(saved, Rect(x, y, x + size_.x, y + size_.y));
    if (area.width() == 0 || area.height() == 0)
        return;
    g.setClip(area.left, area.top, area.width(), area.height());
    // The child translation is not pushed yet: draw handlers work in the parent's content
    // coordinates and have to add the control's own position.
    draw(g);

    const Rect content =
        Rect::intersection(g.clipRect(), Rect(x + contentRect_.left, y + contentRect_.top, x + contentRect_.right,
                                              y + contentRect_.bottom));
    if (content.width() != 0 && content.height() != 0) {
        g.setClip(content.left, content.top, content.width(), content.height());
        g.pushMatrix();
        // The matrix accumulates relative offsets level by level, while x and y carry absolute
        // ones for clipping. A control drawn at x = 100 with its content starting at 5 passes 115
        // to a child at 10.
        g.matrix.translate(float(position_.x + contentRect_.left), float(position_.y + contentRect_.top));
        renderChildren(g, x, y);
        g.popMatrix();
    }
    g.setClip(saved.left, saved.top, saved.width(), saved.height());
}

void Control::renderChildren(Graphics& g, int32_t x, int32_t y)
{
    // The copy keeps the loop valid and the children alive if a draw handler changes the tree.
    const std::vector<Ptr> children = children_;
    for (const Ptr& child : children)
        child->render(g, child->position_.x + contentRect_.left + x, child->position_.y + contentRect_.top + y);
}

void Control::remove()
{
    // Keeps the control alive while its subtree is taken apart.
    const Ptr me = self();
    setParent(nullptr);
    // Each child's remove erases it from children_, so the loop needs its own copy.
    const std::vector<Ptr> children = children_;
    for (const Ptr& child : children)
        child->remove();
    if (context_)
        context_->forget(this);
}

void Control::onEvent(event_args& e)
{
    if (parent_) {
        // The parent may be removed by its handlers; hold it for the call.
        const Ptr parent = parent_;
        parent->onEvent(e);
    }
    // Ancestors run this check too, but only the target passes it. As they have already been
    // called, an override further up can set handled and keep the target's lists from running.
    if (e.target.get() == this && !e.handled)
        fireEvent(e);
}

void Control::fireEvent(event_args& e)
{
    const Ptr me = self();
    if (!me)
        return;
    const auto callMouse = [&](const std::vector<MouseHandler>& list) {
        for (const auto& handler : list)
            handler(me, e.mouse);
    };
    const auto callKey = [&](const std::vector<KeyHandler>& list) {
        for (const auto& handler : list)
            handler(me, e.key);
    };
    const auto callZero = [&](const std::vector<EventHandler>& list) {
        const event_args zero = zeroEvent();
        for (const auto& handler : list)
            handler(me, zero);
    };
    switch (e.type) {
    case MouseEnter:
        callMouse(onMouseEnter);
        break;
    case MouseLeave:
        callMouse(onMouseLeave);
        break;
    case MouseDown:
        callMouse(onMouseDown);
        break;
    case MouseUp:
        callMouse(onMouseUp);
        break;
    case Click:
        callMouse(onClick);
        break;
    case MouseMove:
        callMouse(onMouseMove);
        break;
    case FocusGained:
        callZero(onFocusGained);
        break;
    case FocusLost:
        callZero(onFocusLost);
        break;
    case LayoutChanged:
        callZero(onLayout);
        break;
    // Both directions share one list; handlers receive just the mouse record and tell them apart
    // by its wheel value.
    case WheelAway:
    case WheelTowards:
        callMouse(onWheel);
        break;
    case 12:
    case 16:
    case 17:
        callZero(onOther);
        break;
    case KeyDown:
        callKey(onKeyDown);
        break;
    case KeyUp:
        callKey(onKeyUp);
        break;
    case KeyPress:
        callKey(onKeyPress);
        break;
    case Invoke:
        if (e.action)
            e.action();
        break;
    default:
        break;
    }
}

void Control::draw(Graphics& g)
{
    const Ptr me = self();
    if (!me)
        return;
    for (const auto& handler : onDraw)
        handler(me, g);
    // These still run before renderChildren, so children paint over them.
    for (const auto& handler : onDrawAfter)
        handler(me, g);
}

void Control::onAttached() {}

void Control::setPosition(int32_t x, int32_t y)
{
    if (position_.x == x && position_.y == y)
        return;
    position_ = {x, y};
    floatPosition_ = {float(x), float(y)};
    layout();
}

void Control::setPosition(Vec2i position)
{
    setPosition(position.x, position.y);
}

void Control::setPosition(Vec2f position)
{
    // Compares the exact floats: a move from 10.2 to 10.7 leaves position_ at 10 but is stored and
    // laid out again.
    if (floatPosition_ == position)
        return;
    floatPosition_ = position;
    position_ = {truncateToInt(position.x), truncateToInt(position.y)};
    layout();
}

void Control::movePositionBy(int32_t dx, int32_t dy)
{
    position_.x += dx;
    position_.y += dy;
    floatPosition_.x += float(dx);
    floatPosition_.y += float(dy);
}

void Control::setStyle(std::shared_ptr<Style> style)
{
    // style_ is never left null, because layout dereferences it unchecked.
    style_ = style ? std::move(style) : std::make_shared<Style>();
    layout();
}

// The caller must hold a reference, since the erase may drop the last other one. The new parent
// must not be the control itself or a descendant: onEvent and contentOrigin climb until they meet
// a null parent.
void Control::setParent(const Ptr& parent)
{
    if (parent_) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                      [this](const Ptr& c) { return c.get() == this; }),
                       siblings.end());
    }
    parent_ = parent;
    if (parent_) {
        if (const Ptr me = self())
            parent_->children_.push_back(me);
    }
}

Vec2i Control::contentOrigin() const
{
    Vec2i origin;
    for (const Control* c = this; c; c = c->parent_.get()) {
        origin.x += c->position_.x + c->contentRect_.left;
        origin.y += c->position_.y + c->contentRect_.top;
    }
    return origin;
}

Control::Ptr Control::hitTest(int32_t x, int32_t y, int32_t ox, int32_t oy)
{
    if (!visible_)
        return nullptr;
    // Wide sums: positions far out must not wrap around into the surface.
    const int64_t left = int64_t(ox) + position_.x;
    const int64_t top = int64_t(oy) + position_.y;
    // A box with left = 10 and width 20 takes x from 11 to 30, so a neighbour starting at 30
    // shares no column with it. Children are tested only after this passes, so parts sticking out
    // of the parent cannot be hit.
    if (!(left < x && x <= left + size_.x && top < y && y <= top + size_.y))
        return nullptr;
    const auto childX = int32_t(std::clamp<int64_t>(left + contentRect_.left, INT32_MIN, INT32_MAX));
    const auto childY = int32_t(std::clamp<int64_t>(top + contentRect_.top, INT32_MIN, INT32_MAX));
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        if (Ptr hit = (*it)->hitTest(x, y, childX, childY))
            return hit;
    }
    return self();
}

void Control::layout()
{
    const Style& s = *style_;
    // Padding is applied to the full box first, then border, then margin, each to the rectangle
    // the previous step left.
    contentRect_ = inset(inset(inset(Rect(0, 0, size_.x, size_.y), s.padding), s.border), s.margin);
    if (const Ptr me = self()) {
        event_args e(me, LayoutChanged);
        raiseEvent(e);
    }
}

void Control::raiseEvent(event_args& e)
{
    onEvent(e);
}

} // namespace cvngx
