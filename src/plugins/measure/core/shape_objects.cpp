/*
 * Computes the measurands of lines, polylines, polygons, angles and the calibration line from the
 * vertices kept in the VertexObject base. Lengths are summed in image pixels and divided by
 * dotsPerUnit(), areas by its square, and the results pass through convert(); the calibration
 * length stays in pixels. An object with too few points, such as one makeObject has just created,
 * measures 0.
 */
#include "plugins/measure/core/shape_objects.h"

#include <cmath>
#include <utility>

namespace Dodadar {

namespace {

constexpr float kDegreesPerRadian = 57.29578f;

float pathLength(const std::vector<cvngx::Vec2f>& p)
{
    float sum = 0.f;
    // Written as i + 1 < size because size() - 1 would wrap around for an empty list.
    for (size_t i = 0; i + 1 < p.size(); ++i)
        sum += distance(p[i], p[i + 1]);
    return sum;
}

} // namespace

LineObject::LineObject(ITransformContext* context, std::vector<cvngx::Vec2f> points)
    : VertexObject(context, TypeLine, std::move(points))
{
}

float LineObject::length() const
{
    if (points_.size() < 2)
        return 0.f;
    return convert(distance(points_[0], points_[1]) / dotsPerUnit());
}

MultilineObject::MultilineObject(ITransformContext* context, std::vector<cvngx::Vec2f> points)
    : VertexObject(context, TypeMultiline, std::move(points))
{
}

float MultilineObject::length() const
{
    if (points_.size() < 2)
        return 0.f;
    return convert(pathLength(points_) / dotsPerUnit());
}

PolygonObject::PolygonObject(ITransformContext* context, std::vector<cvngx::Vec2f> points)
    : VertexObject(context, TypePolygon, std::move(points))
{
    closed_ = true;
}

float PolygonObject::perimeter() const
{
    if (points_.size() < 2)
        return 0.f;
    // pathLength leaves the shape open, so the last edge is added here; a polygon of two points
    // measures twice their distance.
    const float closing = distance(points_.back(), points_.front());
    return convert((pathLength(points_) + closing) / dotsPerUnit());
}

float PolygonObject::area() const
{
    const size_t n = points_.size();
    if (n < 3)
        return 0.f;
    // The shoelace sum, starting with the closing edge.
    float s = points_[n - 1].x * points_[0].y - points_[n - 1].y * points_[0].x;
    // For the square (0,0), (2,0), (2,2), (0,2) the sum is 8, and half of it is the area 4. Its
    // sign depends on the drawing direction, hence the fabs below.
    for (size_t i = 1; i < n; ++i)
        s += points_[i - 1].x * points_[i].y - points_[i - 1].y * points_[i].x;
    const float d = dotsPerUnit();
    return convert(std::fabs(s / 2.f) / (d * d));
}

AngleObject::AngleObject(ITransformContext* context, std::vector<cvngx::Vec2f> points)
    : VertexObject(context, TypeAngle, std::move(points))
{
}

float AngleObject::legDirection(cvngx::Vec2f apex, cvngx::Vec2f end)
{
    return std::atan2(end.y - apex.y, end.x - apex.x) * kDegreesPerRadian;
}

float AngleObject::angle() const
{
    if (points_.size() < 3)
        return 0.f;
    const float a1 = legDirection(points_[1], points_[0]);
    const float a2 = legDirection(points_[1], points_[2]);
    // Directions of -170 and 170 degrees differ by -340, which becomes 20; the other way round,
    // 340 is folded to 20 as well. The order of the legs therefore does not matter.
    float delta = a1 - a2;
    if (delta < 0.f)
        delta += 360.f;
    return convert(delta > 180.f ? 360.f - delta : delta);
}

CalibrationObject::CalibrationObject(ITransformContext* context, std::vector<cvngx::Vec2f> points)
    : VertexObject(context, TypeCalibration, std::move(points))
{
    showLabel_ = false;
}

float CalibrationObject::length() const
{
    if (points_.size() < 2)
        return 0.f;
    // Unlike LineObject::length(), this does not divide by dotsPerUnit(), so the calibration in
    // force has no influence on it.
    return distance(points_[0], points_[1]);
}

} // namespace Dodadar
