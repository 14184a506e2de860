#pragma once

// Where the snapping looks: a window of at most 256 x 256 pixels around the cursor in the
// picture as the view shows it, and the oriented copy of just that part of a frame.

#include "imagetypes/image_types.h"
#include "imageutil/image_util.h"

#include <optional>

namespace Dodadar {

// A point in pixels, x to the right, y down.
struct SnapPoint {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const SnapPoint&) const = default;
};

// How the view shows the frame: turned clockwise by rotation degrees (only 90, 180 and 270
// turn) after mirroring in the frame's own axes, as the orientation converters do it.
struct ViewOrientation {
    int rotation = 0;
    bool vflip = false;
    bool hflip = false;
};

// A rectangle of the displayed picture: top-left corner and size in pixels.
struct SnapWindow {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const SnapWindow&) const = default;
};

// Half the window's side. Window point (128, 128) is where the nearest edge point is measured
// from: the cursor, unless the window was cut at the picture's left or top edge.
constexpr int snapWindowReach = 128;

// Width and height of the frame as displayed: swapped at 90 and 270 degrees.
void displayedSize(const cvn_imagesource::image_descriptor& frame, int rotation, int& width, int& height);

// The window around the cursor (a position in the displayed picture of width x height) or
// nothing when the cursor lies outside it or the window would be empty. At the right and
// bottom edges the window stops one pixel short of the picture's last column and row.
std::optional<SnapWindow> snapWindow(SnapPoint cursor, int width, int height);

// Turns and mirrors only the part of the frame that becomes `window` of the displayed picture:
// the same pixels as cutting the window out of the whole frame oriented by
// ImageUtil::convertOrientedBgra. The picture slot is reused as that function does. The result
// views the window in the slot's picture (blue, green, red, a fourth byte; the picture's
// stride), or is empty for a pixel type the converters do not take or a frame without pixels.
// Throws std::invalid_argument for a window that does not lie inside the displayed picture.
std::optional<cvn_imagesource::image_descriptor> orientWindow(const cvn_imagesource::image_descriptor& frame,
    const ViewOrientation& view, const SnapWindow& window, ImageUtil::ImagePtr& picture);

} // namespace Dodadar
