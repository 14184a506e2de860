#pragma once

#include "gx/types/vec2.h"

namespace Dodadar {

// Whether points can be taken relative to the size: finite and positive on both axes. Without a
// format (none known yet, or the device gone) there is nothing to be relative to.
bool hasArea(cvngx::Vec2f size);

// The turns and mirrors a picture's points have followed, as a map of the unit square onto
// itself: a point (u, v) of the picture divided by its size becomes
// (xu·u + xv·v + x0, yu·u + yv·v + y0). Working on the unit square makes it independent of the
// picture's size, which swaps its axes with every quarter turn.
struct PictureTurn {
    int xu = 1, xv = 0, x0 = 0;
    int yu = 0, yv = 1, y0 = 0;

    // (u, v) -> (1 - v, u): a quarter turn clockwise.
    static PictureTurn clockwise();
    // (u, v) -> (v, 1 - u).
    static PictureTurn counterClockwise();
    // (u, v) -> (1 - u, v): mirrored left to right.
    static PictureTurn mirrorX();
    // (u, v) -> (u, 1 - v): mirrored top to bottom.
    static PictureTurn mirrorY();

    // This map followed by the next one.
    PictureTurn then(const PictureTurn& next) const;
    PictureTurn inverse() const;
    cvngx::Vec2f apply(cvngx::Vec2f unit) const;

    friend bool operator==(const PictureTurn&, const PictureTurn&) = default;
};

// The picture that points are kept in: its size as shown and the turns and mirrors the points
// have followed since some fixed start. Points kept across a change of format, device or view
// transform are moved from the frame they were taken in to the frame of now.
struct PictureFrame {
    cvngx::Vec2f size;
    PictureTurn turn;

    // Where the spot of the picture at this frame's point lies in the other frame. A point is
    // kept as it is when the frames are equal, or when either has no area (no format known:
    // there is nothing to be relative to).
    cvngx::Vec2f map(cvngx::Vec2f point, const PictureFrame& to) const;

    friend bool operator==(const PictureFrame&, const PictureFrame&) = default;
};

} // namespace Dodadar
