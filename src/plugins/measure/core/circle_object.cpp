/*
 * Keeps a circle's radius in image pixels, worked out from its two vertices, and turns it into
 * calibrated units only when a measurand is read, so a changed calibration needs no geometry
 * update.
 */
#include "plugins/measure/core/circle_object.h"

#include <cmath>
#include <utility>

namespace Dodadar {

CircleObject::CircleObject(ITransformContext* context, std::vector<cvngx::Vec2f> points)
    : VertexObject(context, TypeCircle, std::move(points))
{
    updateGeometry();
}

void CircleObject::updateGeometry()
{
    if (points_.size() == 2)
        radius_ = distance(points_[0], points_[1]);
}

bool CircleObject::hitTest(float x, float y, bool includeEdges)
{
    // False limits this first test to the vertex handles.
    if (VertexObject::hitTest(x, y, false))
        return true;
    if (includeEdges && !points_.empty()) {
        const cvngx::Vec2f cursor = toImage(cvngx::Vec2f(x, y));
        // With a radius of 50, a cursor 46 from the centre hits and one at 45 does not.
        if (std::fabs(distance(cursor, points_[0]) - radius_) < rimReach) {
            activeVertex_ = edgeHit;
            return true;
        }
    }
    activeVertex_ = -1;
    return false;
}

float CircleObject::radius() const
{
    return radius_ / dotsPerUnit();
}

float CircleObject::perimeter() const
{
    return (pi + pi) * radius_ / dotsPerUnit();
}

float CircleObject::diameter() const
{
    return (radius_ + radius_) / dotsPerUnit();
}

float CircleObject::area() const
{
    const float d = dotsPerUnit();
    return radius_ * radius_ * pi / (d * d);
}

} // namespace Dodadar
