/*
 * Draws a text inside a styled box and lets the pointer drag that box about. Each draw picks the
 * font, then takes the one-line or the several-line path; both measure the text first, resize the
 * label if autoSize_ is on, paint the box and put the text on top. That order matters because box
 * and text positions are computed from the size that measuring may just have changed. Alignment
 * numbers are split into a row and a column, which both paths share. Dragging keeps a flag and the
 * last pointer position between events and reports to the handler lists before the base class sees
 * the event.
 */
#include "gx/controls/label.h"

#include "gx/controls/gui_context.h"
#include "gx/controls/style.h"
#include "gx/controls/truncate.h"
#include "gx/graphics.h"
#include "gx/image_font.h"
#include "gx/text_layout.h"

#include <algorithm>

namespace cvngx {

namespace {

enum class Row { Bottom, Middle, Top };
enum class Column { Centre, Left, Right };

// rowOf and columnOf cast without a check, so a number outside 0 to 8 has to be stopped here
// before either is called.
bool validAlignment(int32_t alignment)
{
    return alignment >= 0 && alignment <= 8;
}

// The order of the enumerators carries the meaning: alignment 5 gives 5 / 3 = 1, Middle, and 5 % 3
// = 2, Right.
Row rowOf(int32_t alignment)
{
    return static_cast<Row>(alignment / 3);
}

Column columnOf(int32_t alignment)
{
    return static_cast<Column>(alignment % 3);
}


// The outer extent of the three boxes: what the content area lacks of the label's size.
Vec2i boxesExtent(const Style& s)
{
    // Left and top sides are normally negative, so right minus left adds both: a padding of (-3,
    // -3, 3, 3) takes 6 from each direction. This is the exact counterpart of innerBox, so content
    // size plus this extent gives the outer size.
    return {(s.padding.right - s.padding.left) + (s.border.right - s.border.left) + (s.margin.right - s.margin.left),
            (s.padding.bottom - s.padding.top) + (s.border.bottom - s.border.top) +
                (s.margin.bottom - s.margin.top)};
}

// The longest start of the text no wider than maxWidth. A text's width is the sum of its
// glyphs' truncated advances, so the widths of its starts grow with their length and one pass
// finds the cut that dropping characters from the end one by one would find.
std::wstring fittingStart(ImageFont& font, GraphicsDriver& driver, const std::wstring& text, int32_t maxWidth,
                          float& width)
{
    int64_t sum = 0;
    size_t fits = 0;
    int64_t fitsWidth = 0;
    // A negative width skips the loop and gives an empty text of width 0.
    if (maxWidth >= 0) {
        for (size_t i = 0; i < text.size(); ++i) {
            // A character without a glyph adds no width but stays in the text.
            if (const Glyph* glyph = font.getGlyph(driver, uint32_t(text[i])))
                sum += int32_t(glyph->advance);
            if (sum > maxWidth)
                break;
            fits = i + 1;
            fitsWidth = sum;
        }
    }
    width = float(fitsWidth);
    return text.substr(0, fits);
}

} // namespace

Label::Label(GuiContext* context, int32_t x, int32_t y, int32_t width, int32_t height, std::wstring text,
             Control::Ptr parent)
    : Control(context, x, y, width, height, std::move(text), std::move(parent))
{
    // Without a context there is no skin to share a style from, so the label gets a default style
    // of its own.
    style_ = context ? context->getStyle("label") : std::make_shared<Style>();
    layout();
    autoSize_ = false;
    layout();
}

Label::~Label() = default;

// With x 10, width 100 and side widths of 2, 1 and 3 for margin, border and padding, the inner box
// runs from 16 to 104.
Rect Label::innerBox() const
{
    const Style& s = *style_;
    const Rect outer(position_.x, position_.y, position_.x + size_.x, position_.y + size_.y);
    return inset(inset(inset(outer, s.margin), s.border), s.padding);
}

ImageFont* Label::drawingFont() const
{
    // A style without a font (a default style, one the skin gave none) uses the default font.
    if (style_->font)
        return style_->font;
    return context_ ? context_->defaultFont() : nullptr;
}

void Label::draw(Graphics& g)
{
    ImageFont* font = drawingFont();
    if (multiLine)
        drawLines(g, font);
    else
        drawOneLine(g, font);
}

void Label::drawOneLine(Graphics& g, ImageFont* font)
{
    GraphicsDriver& driver = *g.driver();
    std::wstring shown;
    float textWidth = 0;
    float lineHeight = 0;
    if (font) {
        lineHeight = float(font->lineHeight());
        if (autoSize_) {
            shown = text_;
            textWidth = font->textSize(driver, shown).x;
            // Must come before the outer and inner rectangles are computed, as both read size_. A
            // text 40.7 wide gives a width of 42; the column Left starts the text 2 pixels in.
            setSize({truncateToInt(textWidth) + 2, size_.y});
        } else {
            // Cut from the end, without an ellipsis; the label's own text stays whole.
            shown = fittingStart(*font, driver, text_, size_.x, textWidth);
        }
    }

    g.setBlendMode(BlendMode_Alpha);
    Rect outer(position_.x, position_.y, position_.x + size_.x, position_.y + size_.y);
    // The style shrinks the rectangle it is given down to the content area, so outer no longer
    // holds the label's bounds after this call.
    style_->draw(g, outer, style_->opacity);

    const Rect in = innerBox();
    // The inner top left corner stands when the alignment is out of range.
    int32_t x = in.left;
    int32_t y = in.top;
    if (validAlignment(alignment_)) {
        switch (rowOf(alignment_)) {
        case Row::Bottom:
            y = truncateToInt(float(in.bottom) - lineHeight);
            break;
        case Row::Middle:
            // The halving of the box is in whole pixels: top 10, bottom 31 and a line height of 16
            // give 10 + 10 - 8 = 12.
            y = truncateToInt(float(in.top + (in.bottom - in.top) / 2) - lineHeight / 2);
            break;
        case Row::Top:
            y = in.top;
            break;
        }
        switch (columnOf(alignment_)) {
        case Column::Centre:
            x = truncateToInt(float(in.left + (in.right - in.left) / 2) - textWidth / 2);
            break;
        case Column::Left:
            x = in.left + 2;
            break;
        case Column::Right:
            x = truncateToInt(float(in.right) - textWidth);
            break;
        }
    }

    // Painting the box leaves its own colour and alpha behind, so the text's are set after it.
    g.setColor(style_->textcolor);
    g.setAlpha(style_->opacity);
    g.setFont(font);
    if (font)
        g.drawText(shown, x, y);
}

void Label::drawLines(Graphics& g, ImageFont* font)
{
    GraphicsDriver& driver = *g.driver();
    Rect in = innerBox();
    std::vector<std::wstring> lines;
    Vec2f block;
    const float lineHeight = font ? float(font->lineHeight()) : 0.0f;
    if (font) {
        if (splitLines) {
            lines = splitText(text_, L'\n');
            for (const auto& line : lines)
                block.x = std::max(block.x, font->textSize(driver, line).x);
            // From two lines on, the height counts a tenth of extra spacing for every line, the
            // last included: three lines of height 20 make 66, matching the step of 22 used when
            // drawing them.
            block.y = float(lines.size()) * lineHeight * (lines.size() >= 2 ? 1.1f : 1.0f);
        } else {
            // An inner width of 0 leaves lines empty: nothing to draw.
            block = font->measureText(driver, text_, in.right - in.left, 0, lines);
        }
    }
    // Wrapping has already used the inner width from before this resize; the new width counts for
    // wrapping from the next draw on.
    if (autoSize_) {
        const Vec2i extent = boxesExtent(*style_);
        setSize({truncateToInt(block.x) + extent.x, truncateToInt(block.y) + extent.y});
        in = innerBox();
    }

    g.setBlendMode(BlendMode_Alpha);
    Rect outer(position_.x, position_.y, position_.x + size_.x, position_.y + size_.y);
    style_->draw(g, outer, style_->opacity);

    g.setColor(style_->textcolor);
    g.setAlpha(style_->opacity);
    g.setFont(font);
    if (!font)
        return;

    const bool valid = validAlignment(alignment_);
    float y = 0;
    if (valid) {
        switch (rowOf(alignment_)) {
        case Row::Bottom:
            y = float(in.bottom) - block.y;
            break;
        case Row::Middle:
            y = float(in.top + (in.bottom - in.top) / 2) - block.y / 2;
            break;
        case Row::Top:
            y = float(in.top);
            break;
        }
    }
    for (const auto& line : lines) {
        // Each line is measured again because it is aligned by its own width, not by that of the
        // block.
        const float w = font->textSize(driver, line).x;
        float x = 0;
        if (valid) {
            switch (columnOf(alignment_)) {
            case Column::Centre:
                x = float(in.left + (in.right - in.left) / 2) - w / 2;
                break;
            case Column::Left:
                x = float(in.left);
                break;
            case Column::Right:
                x = float(in.right) - w;
                break;
            }
        }
        g.drawText(line, x, y);
        y += lineHeight * 1.1f;
    }
}

void Label::callDrag(const std::vector<DragHandler>& handlers)
{
    // The shared pointer keeps the label alive while the handlers run; with none to be had, no
    // handler is called. The list is walked in place, so a handler must not add to it or remove
    // from it.
    const auto me = std::static_pointer_cast<Label>(self());
    if (!me)
        return;
    const event_args zero = zeroEvent();
    for (const auto& handler : handlers)
        handler(me, zero);
}

void Label::onEvent(event_args& e)
{
    if (draggable && e.target.get() == this) {
        const Vec2i pointer(e.mouse.x, e.mouse.y);
        if (!dragging_ && e.type == MouseDown) {
            lastMouse_ = pointer;
            // Set before the handlers run, so isDragging is already true in onDragStart; likewise
            // it is already false in onDragEnd.
            dragging_ = true;
            callDrag(onDragStart);
        } else if (dragging_ && e.type == MouseMove) {
            // Last minus current, hence the negation below: from 100 to 107 gives -7 and moves the
            // label by +7.
            const int32_t dx = lastMouse_.x - pointer.x;
            const int32_t dy = lastMouse_.y - pointer.y;
            // The label follows only while the last pointer position lay within its span; the
            // position moves without a layout.
            const Vec2i origin = contentOrigin();
            // The two axes are tested and moved separately, so one diagonal move can call
            // onDragMove twice, the first time with only x updated.
            if (origin.x <= lastMouse_.x && lastMouse_.x <= origin.x + size_.x) {
                movePositionBy(-dx, 0);
                lastMouse_.x = pointer.x;
                callDrag(onDragMove);
            } else {
                // The position is taken over even when the label stays put, so the skipped
                // distance does not pile up into a jump later.
                lastMouse_.x = pointer.x;
            }
            if (origin.y <= lastMouse_.y && lastMouse_.y <= origin.y + size_.y) {
                movePositionBy(0, -dy);
                lastMouse_.y = pointer.y;
                callDrag(onDragMove);
            } else {
                lastMouse_.y = pointer.y;
            }
        } else if (dragging_ && e.type == MouseUp) {
            dragging_ = false;
            callDrag(onDragEnd);
        } else if (dragging_ && e.type == MouseLeave) {
            // The pointer outran the label: the drag goes on while the button holds it. A leave
            // without a drag under way ends nothing.
            if (e.mouse.left != ButtonPressed) {
                dragging_ = false;
                callDrag(onDragEnd);
            }
        }
    }
    // Runs whether or not the label is draggable, and after the drag handlers.
    Control::onEvent(e);
}

} // namespace cvngx
