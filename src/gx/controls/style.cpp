#include "gx/controls/style.h"

#include "gx/graphics.h"

namespace cvngx {

namespace {

// The four strips of the ring between r and inset(r, box), each corner covered once.
void fillRing(Graphics& g, const Rect& r, const Box& box)
{
    const int32_t x0 = r.left;
    const int32_t y0 = r.top;
    const int32_t w = r.right - r.left;
    const int32_t h = r.bottom - r.top;
    g.fillRect(x0, y0, -box.left, h - box.bottom);
    g.fillRect(x0 - box.left, y0, w + box.left, -box.top);
    g.fillRect(x0 + w - box.right, y0 - box.top, box.right, h + box.top);
    g.fillRect(x0, y0 + h - box.bottom, w - box.right, box.bottom);
}

void setColorAndAlpha(Graphics& g, Color color, float opacityFactor)
{
    g.setColor(color);
    g.setAlpha(float(color.a) * opacityFactor / 255.0f);
}

} // namespace

std::shared_ptr<Style> Style::clone() const
{
    auto copy = std::make_shared<Style>();
    copy->padding = padding;
    copy->border = border;
    copy->margin = margin;
    copy->borderColor = borderColor;
    copy->backgroundColor = backgroundColor;
    copy->skinColor = skinColor;
    copy->textcolor = textcolor;
    copy->font = font;
    for (const auto& [name, state] : states)
        copy->states.emplace(name, state ? state->clone() : nullptr);
    return copy;
}

std::shared_ptr<Style> Style::state(const std::string& name)
{
    if (const auto it = states.find(name); it != states.end() && it->second)
        return it->second;
    // Cloned before the entry exists, so the new state does not hold an empty copy of itself.
    auto made = clone();
    states[name] = made;
    return made;
}

void Style::draw(Graphics& g, Rect& r, float opacityFactor) const
{
    r = inset(r, margin);
    // A box whose opposite sides cancel out has no ring to draw.
    if (!(border.right == border.left && border.bottom == border.top) && borderColor.a > 0) {
        setColorAndAlpha(g, borderColor, opacityFactor);
        fillRing(g, r, border);
    }
    r = inset(r, border);
    if (backgroundColor.a > 0) {
        setColorAndAlpha(g, backgroundColor, opacityFactor);
        fillRing(g, r, padding);
    }
    r = inset(r, padding);
    if (skinColor.a > 0) {
        setColorAndAlpha(g, skinColor, opacityFactor);
        g.fillRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
}

} // namespace cvngx
