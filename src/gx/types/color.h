#pragma once

#include <cstdint>

namespace cvngx {

// A colour as four bytes in memory: red, green, blue, alpha (255 is opaque). Packed into one
// 32-bit number, red is the low byte: 0xAABBGGRR. The packed form is never converted
// implicitly, because the graphics front-end also takes 0xAARRGGBB numbers and the two must not
// be mixed up silently.
struct Color {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 0;

    constexpr Color() = default;
    constexpr Color(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255)
        : r(red), g(green), b(blue), a(alpha)
    {
    }

    // From the packed 0xAABBGGRR number.
    static constexpr Color fromValue(uint32_t abgr)
    {
        return Color(static_cast<uint8_t>(abgr), static_cast<uint8_t>(abgr >> 8),
                     static_cast<uint8_t>(abgr >> 16), static_cast<uint8_t>(abgr >> 24));
    }

    // The packed 0xAABBGGRR number.
    constexpr uint32_t value() const
    {
        return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
    }

    friend constexpr bool operator==(const Color&, const Color&) = default;
};

static_assert(sizeof(Color) == 4);

} // namespace cvngx
