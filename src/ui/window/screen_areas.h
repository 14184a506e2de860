#pragma once

#include "gx/types/rect.h"

#include <vector>

namespace app {

// The available areas of the desktop's screens (without panels and docks), in desktop
// coordinates, the primary screen first. Needs the Qt application; GUI thread.
std::vector<cvngx::Rect> available_screen_areas();

} // namespace app
