#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gx/controls/control.h"

namespace cvngx {

class ImageFont;

// A box painted with its style and a text in it: one line (cut to the label's width, or the
// label growing to the text with autoSize) or several (split at line feeds, or wrapped to the
// inner width), placed by one of nine alignments:
//
//   0 bottom centre  1 bottom left  2 bottom right
//   3 middle centre  4 middle left  5 middle right
//   6 top centre     7 top left     8 top right
//
// A draggable label follows the pointer while the left button holds it. Owners usually keep
// their labels hidden in the tree and call draw themselves each frame.
class Label : public Control {
public:
    using Ptr = std::shared_ptr<Label>;
    // The record is always the all-zero one.
    using DragHandler = std::function<void(const Ptr&, const event_args&)>;

    // Takes the skin's "label" style (shared).
    Label(GuiContext* context, int32_t x, int32_t y, int32_t width, int32_t height, std::wstring text,
          Control::Ptr parent);
    ~Label() override;

    void setAutoSize(bool on) { autoSize_ = on; }
    // Dragging first, then the control's own handling.
    void onEvent(event_args& e) override;
    // Paints the box and the text at the label's position. Leaves blend mode, colour, alpha
    // and font of the graphics as it set them. Does not look at visibility.
    void draw(Graphics& g) override;

    bool multiLine = false;
    // With multiLine: lines from the text's line feeds instead of wrapping.
    bool splitLines = false;
    bool draggable = false;
    bool isDragging() const { return dragging_; }

    std::vector<DragHandler> onDragMove;
    std::vector<DragHandler> onDragStart;
    std::vector<DragHandler> onDragEnd;

private:
    // The label's rectangle less margin, border and padding, in position coordinates.
    Rect innerBox() const;
    ImageFont* drawingFont() const;
    void drawOneLine(Graphics& g, ImageFont* font);
    void drawLines(Graphics& g, ImageFont* font);
    void callDrag(const std::vector<DragHandler>& handlers);

    bool dragging_ = false;
    Vec2i lastMouse_;
};

} // namespace cvngx
