#pragma once

#include "gx/types/rect.h"
#include "ui/controller/window_settings.h"

#include <vector>

// Where the main window may be placed. The window is frameless: its own title bar is the only
// handle the user has, so a rectangle saved on a screen that is gone (or a part of the desktop
// that is gone) would leave it out of reach at every start, and every close would save that
// place again.

// How much of the window must lie on one screen for it to keep its saved place.
inline constexpr int window_visible_width = 100;
inline constexpr int window_visible_height = 50;

// The saved rectangle checked against the screens' available areas (desktop coordinates,
// without panels and docks): a window of which less than 100 x 50 pixels would lie on any one
// screen gets the default place; a window wider or higher than the available area of the screen
// it lies on most is reduced to that area's size and keeps its place (a window at (-8, -8) that
// is mostly on the screen stays there). The default place itself is kept on the first screen.
// Without areas the rectangle stays as it is. The language is left alone.
WindowSettings place_on_screens(WindowSettings settings, const std::vector<cvngx::Rect>& areas);
