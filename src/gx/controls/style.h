#pragma once

#include <map>
#include <memory>
#include <string>

#include "gx/types/color.h"
#include "gx/types/rect.h"

namespace cvngx {

class Graphics;
class ImageFont;

// An inset box: four numbers (left, top, right, bottom) subtracted from a rectangle component
// by component, so n pixels on every side are written (-n, -n, n, n).
using Box = Rect;

// The rectangle less the box: (left - box.left, top - box.top, right - box.right,
// bottom - box.bottom).
constexpr Rect inset(const Rect& r, const Box& box)
{
    return Rect(r.left - box.left, r.top - box.top, r.right - box.right, r.bottom - box.bottom);
}

// The colour every new style starts with, and the value of a colour that could not be read:
// all four bytes 255.
inline constexpr Color UnsetColor{255, 255, 255, 255};

// What a control looks like: its three inset boxes (margin outermost, then border, then
// padding), four colours, a font and an opacity. Styles are shared: every control that asks the
// GUI context for a name gets the same object, so code that needs a variant clones it first.
class Style {
public:
    // Named variants read from the skin; nothing chooses one when drawing.
    std::map<std::string, std::shared_ptr<Style>> states;
    // Multiplies the alpha of everything the style draws (fading labels).
    float opacity = 1.0f;
    Box padding;
    Box border;
    Box margin;
    Color borderColor = UnsetColor;
    Color backgroundColor = UnsetColor;
    Color skinColor = UnsetColor;
    Color textcolor = UnsetColor;
    // A font of the Graphics' cache (not owned), or none.
    ImageFont* font = nullptr;

    // A copy with the same boxes, colours, font and cloned states, and opacity 1.
    std::shared_ptr<Style> clone() const;
    // The named state; a missing one is first made as a clone of this style.
    std::shared_ptr<Style> state(const std::string& name);
    // Paints the box of a control whose outer rectangle is r: the border ring, the background
    // ring between border and content, and the content area in the skin colour, each only when
    // its colour is not transparent; opacityFactor scales their alpha. r holds the content area
    // afterwards; the graphics keep the colour and alpha of the last step.
    void draw(Graphics& g, Rect& r, float opacityFactor) const;
};

} // namespace cvngx
