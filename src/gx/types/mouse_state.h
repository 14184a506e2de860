#pragma once

#include <cstdint>

namespace cvngx {

// The pointer over a surface. Button fields are 0 while the button is held and 1 when it is
// up, so a fresh state has all three released.
struct MouseState {
    int32_t x = 0; // device pixels, origin top-left, y downwards
    int32_t y = 0;
    float wheel = 0; // vertical delta of the last wheel event, 120 per notch; reset with the key presses
    int32_t left = 1;
    int32_t right = 1;
    int32_t middle = 1;

    friend constexpr bool operator==(const MouseState&, const MouseState&) = default;
};

inline constexpr int32_t ButtonPressed = 0;
inline constexpr int32_t ButtonReleased = 1;

} // namespace cvngx
