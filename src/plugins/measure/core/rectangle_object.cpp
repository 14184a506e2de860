#include "plugins/measure/core/rectangle_object.h"

#include <utility>

namespace Dodadar {

namespace {

std::vector<cvngx::Vec2f> expand(std::vector<cvngx::Vec2f> points)
{
    if (points.size() != 2)
        return {};
    return RectangleObject::corners(points[0], points[1]);
}

float cross(cvngx::Vec2f a, cvngx::Vec2f b)
{
    return a.x * b.y - a.y * b.x;
}

} // namespace

RectangleObject::RectangleObject(ITransformContext* context, std::vector<cvngx::Vec2f> points)
    : VertexObject(context, TypeRectangle, expand(std::move(points)))
{
    closed_ = true;
}

std::vector<cvngx::Vec2f> RectangleObject::corners(cvngx::Vec2f a, cvngx::Vec2f b)
{
    return {a, {b.x, a.y}, b, {a.x, b.y}};
}

void RectangleObject::moveVertex(cvngx::Vec2f point)
{
    if (points_.size() != 4 || activeVertex_ < 0 || activeVertex_ >= 4) {
        VertexObject::moveVertex(point);
        return;
    }
    const size_t i = static_cast<size_t>(activeVertex_);
    const size_t j = (i + 1) % 4;
    const size_t k = (i + 2) % 4; // the opposite corner, which stays
    const size_t l = (i + 3) % 4;
    const cvngx::Vec2f n = clampToImage(point);
    const cvngx::Vec2f p = points_[i];
    const cvngx::Vec2f a = points_[j];
    const cvngx::Vec2f o = points_[k];

    // The new corner j lies where the line through N along the side P→A meets the line through
    // O along the side O→A; it is found on the latter, so the fixed corner's side stays exact.
    const cvngx::Vec2f along = a - p;
    const cvngx::Vec2f across = a - o;
    const float denominator = cross(across, along);
    // Parallel sides (a rectangle already flat) have no meeting point: the drag is refused
    // rather than throwing the corner to the origin.
    if (denominator == 0.f)
        return;
    const float s = cross(n - o, along) / denominator;
    const cvngx::Vec2f x(o.x + s * across.x, o.y + s * across.y);
    const cvngx::Vec2f m = n - x + o;
    // A step that would flatten the rectangle is refused.
    if (distance(x, m) * distance(n, x) < 1.f)
        return;
    points_[i] = n;
    points_[j] = x;
    points_[l] = m;
    VertexObject::moveVertex(point);
}

float RectangleObject::width() const
{
    if (points_.size() != 4)
        return 0.f;
    return convert(distance(points_[1], points_[0]) / dotsPerUnit());
}

float RectangleObject::height() const
{
    if (points_.size() != 4)
        return 0.f;
    return convert(distance(points_[2], points_[1]) / dotsPerUnit());
}

float RectangleObject::area() const
{
    if (points_.size() != 4)
        return 0.f;
    const float d = dotsPerUnit();
    return convert(distance(points_[2], points_[1]) * distance(points_[1], points_[0]) / (d * d));
}

} // namespace Dodadar
