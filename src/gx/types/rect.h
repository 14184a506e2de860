#pragma once

#include <algorithm>
#include <cstdint>

namespace cvngx {

// An integer rectangle; right and bottom are exclusive, so a rectangle at (x, y) of size w × h
// is (x, y, x + w, y + h).
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    constexpr Rect() = default;
    constexpr Rect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}

    static constexpr Rect fromSize(int32_t x, int32_t y, int32_t w, int32_t h) { return Rect(x, y, x + w, y + h); }

    constexpr int32_t width() const { return right - left; }
    constexpr int32_t height() const { return bottom - top; }

    // The common part of two rectangles. Rectangles that only touch give a zero-wide or
    // zero-high rectangle on the shared edge; rectangles apart give (0, 0, 0, 0).
    static constexpr Rect intersection(const Rect& a, const Rect& b)
    {
        const Rect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                     std::min(a.bottom, b.bottom));
        if (r.left <= r.right && r.top <= r.bottom)
            return r;
        return Rect();
    }

    // Whether two rectangles overlap or touch (every comparison inclusive).
    static constexpr bool intersects(const Rect& a, const Rect& b)
    {
        return !(b.right < a.left || a.right < b.left || b.bottom < a.top || a.bottom < b.top);
    }
    constexpr bool intersects(const Rect& other) const { return intersects(*this, other); }

    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

} // namespace cvngx
