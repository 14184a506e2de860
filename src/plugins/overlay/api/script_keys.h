#pragma once

#include "gx/types/keys.h"

#include <array>

namespace app {

// A key code as scripts see it: a global of that name holding the code, which KeyDown takes.
struct ScriptKey {
    const char* name;
    cvngx::Keys code;
};

// The 98 KEY_ globals in the order they are set. The digits are KEY_NUM_1 ... KEY_NUM_0 and
// Delete is KEY_DELETE_ (with the underscore); codes without a name here have no global.
const std::array<ScriptKey, 98>& scriptKeys();

} // namespace app
