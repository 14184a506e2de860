/*
 * Follows points through quarter turns and mirrors of the picture. PictureTurn does the turning on
 * the unit square in whole numbers, so chained turns stay exact and can be compared with ==;
 * PictureFrame::map divides by the old size, applies the turn between the two frames and
 * multiplies by the new size.
 */
#include "plugins/measure/core/picture_frame.h"

#include <cmath>

namespace Dodadar {

bool hasArea(cvngx::Vec2f size)
{
    return std::isfinite(size.x) && std::isfinite(size.y) && size.x > 0.f && size.y > 0.f;
}

PictureTurn PictureTurn::clockwise()
{
    return {0, -1, 1, 1, 0, 0};
}

PictureTurn PictureTurn::counterClockwise()
{
    return {0, 1, 0, -1, 0, 1};
}

PictureTurn PictureTurn::mirrorX()
{
    return {-1, 0, 1, 0, 1, 0};
}

PictureTurn PictureTurn::mirrorY()
{
    return {1, 0, 0, 0, -1, 1};
}

PictureTurn PictureTurn::then(const PictureTurn& n) const
{
    // n(this(p)) = N·(A·p + a) + b = (N·A)·p + (N·a + b).
    return {n.xu * xu + n.xv * yu, n.xu * xv + n.xv * yv, n.xu * x0 + n.xv * y0 + n.x0,
            n.yu * xu + n.yv * yu, n.yu * xv + n.yv * yv, n.yu * x0 + n.yv * y0 + n.y0};
}

PictureTurn PictureTurn::inverse() const
{
    // The matrix only swaps and negates axes, so its inverse is its transpose: p = Aᵀ·(q - a).
    return {xu, yu, -(xu * x0 + yu * y0), xv, yv, -(xv * x0 + yv * y0)};
}

cvngx::Vec2f PictureTurn::apply(cvngx::Vec2f p) const
{
    return {static_cast<float>(xu) * p.x + static_cast<float>(xv) * p.y + static_cast<float>(x0),
            static_cast<float>(yu) * p.x + static_cast<float>(yv) * p.y + static_cast<float>(y0)};
}

cvngx::Vec2f PictureFrame::map(cvngx::Vec2f point, const PictureFrame& to) const
{
    if (*this == to || !hasArea(size) || !hasArea(to.size))
        return point;
    // From an unturned 200 x 100 frame to a clockwise 100 x 200 one, (50, 20) becomes (0.25, 0.2),
    // then (0.8, 0.25), then (80, 50).
    const cvngx::Vec2f unit = turn.inverse().then(to.turn).apply({point.x / size.x, point.y / size.y});
    return {unit.x * to.size.x, unit.y * to.size.y};
}

} // namespace Dodadar
