#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "gx/types/keys.h"
#include "gx/types/mouse_state.h"

namespace cvngx {

class Control;

// The record the control toolkit dispatches to controls. A copy shares the target and copies
// the action.
struct event_args {
    int32_t type = 0; // the toolkit's event code
    std::shared_ptr<Control> target;
    Keys key = NoKey;
    MouseState mouse;
    bool handled = false;
    std::function<void()> action; // run for the toolkit's invoke event, empty otherwise

    event_args(std::shared_ptr<Control> target_, const MouseState& mouse_, int32_t type_)
        : type(type_), target(std::move(target_)), mouse(mouse_)
    {
    }
    // Without a mouse event the mouse fields are all zero (buttons included).
    event_args(std::shared_ptr<Control> target_, int32_t type_)
        : type(type_), target(std::move(target_)), mouse{0, 0, 0.0f, 0, 0, 0}
    {
    }
};

} // namespace cvngx
