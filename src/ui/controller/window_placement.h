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
// The title bar is the window's top strip; so much of it must lie on one screen for the user to
// grab it. 20 of its 30 pixels: a window maximised at (-8, -8) keeps its place.
inline constexpr int title_bar_height = 30;
inline constexpr int title_bar_grip_width = 100;
inline constexpr int title_bar_grip_height = 20;

// The saved rectangle checked against the screens' available areas (desktop coordinates,
// without panels and docks): a window of which less than 100 x 50 pixels would lie on any one
// screen gets the default place; a window wider or higher than the available area of the screen
// it lies on most is reduced to that area's size and keeps its place (a window at (-8, -8) that
// is mostly on the screen stays there). A window whose title bar would lie out of reach (less than
// 100 x 20 pixels of its top strip on any one screen, as after a screen above was unplugged) is
// moved down into the area that holds most of it, and across as well when that is not enough,
// keeping its size. The default place itself is kept on the first screen.
// Without areas the rectangle stays as it is. The language is left alone. A window moved is
// logged as a warning when `log_moves` is set.
WindowSettings place_on_screens(WindowSettings settings, const std::vector<cvngx::Rect>& areas, bool log_moves = true);
