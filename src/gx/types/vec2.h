#pragma once

namespace cvngx {

// Two components: sizes and whole-pixel positions over int, image origins and sub-pixel
// positions over float.
template <typename T>
struct Vec2 {
    T x{};
    T y{};

    constexpr Vec2() = default;
    constexpr Vec2(T x_, T y_) : x(x_), y(y_) {}

    friend constexpr Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
    friend constexpr bool operator==(const Vec2&, const Vec2&) = default;
};

using Vec2i = Vec2<int>;
using Vec2f = Vec2<float>;

} // namespace cvngx
