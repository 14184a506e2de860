/*
 * Draws measured objects and tool previews as straight line segments and filled squares. Points
 * are held in image coordinates and pass through DrawTarget::imageToViewGL, so the same code
 * serves a live view and an off-screen image. drawObject chooses by the object's type, sets the
 * outline's width and colour, draws circle or arc first, then the polyline and last the handles.
 * drawPreview shares the polyline and circle code but has neither handles nor selection colour.
 */
#include "plugins/measure/object_drawing.h"

#include "gx/graphics.h"
#include "plugins/measure/core/circle_object.h"
#include "plugins/measure/core/measure_object.h"
#include "plugins/measure/core/shape_objects.h"
#include "plugins/measure/core/transform_context.h"

#include <algorithm>
#include <cmath>

namespace app {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kRadiansPerDegree = 0.017453292f;
constexpr float kArcRadius = 32.f;

bool isSelected(Dodadar::ITransformContext& context, const Dodadar::IMeasureObject* object)
{
    // Compares addresses, so an equal but separate object does not count as selected.
    for (const auto& selected : context.selectedObjects())
        if (selected.get() == object)
            return true;
    return false;
}

void drawPolyline(const DrawTarget& target, const std::vector<cvngx::Vec2f>& points, bool closed)
{
    if (points.size() < 2)
        return;
    cvngx::Vec2f previous = target.imageToViewGL(points.front());
    // The first point is kept in target pixels, so closing the outline needs no second conversion.
    const cvngx::Vec2f first = previous;
    for (size_t i = 1; i < points.size(); ++i) {
        const cvngx::Vec2f next = target.imageToViewGL(points[i]);
        target.graphics.drawLine(previous.x, previous.y, next.x, next.y);
        previous = next;
    }
    if (closed)
        target.graphics.drawLine(previous.x, previous.y, first.x, first.y);
}

void drawCircle(const DrawTarget& target, cvngx::Vec2f centre, float radius)
{
    // The count depends on the radius in image pixels, not on the zoom of the view.
    const int32_t n = circleChordCount(radius);
    const float step = kTwoPi / static_cast<float>(n);
    auto at = [&](float angle) {
        // The rim is computed in image coordinates and each point converted afterwards, so the
        // view's transformation acts on the circle as on any other shape.
        return target.imageToViewGL({centre.x + radius * std::cos(angle), centre.y - radius * std::sin(angle)});
    };
    for (int32_t k = 0; k < n; ++k) {
        // Shifted by half a step so that a chord's middle, not a corner, lies at angle 0. With 12
        // chords the step is 30 degrees and the first runs from -15 to 15; as the count is a
        // multiple of four, all four sides of the circle end in a flat chord.
        const cvngx::Vec2f a = at((static_cast<float>(k) - 0.5f) * step);
        const cvngx::Vec2f b = at((static_cast<float>(k) + 0.5f) * step);
        target.graphics.drawLine(a.x, a.y, b.x, b.y);
    }
}

// Whole chords of one degree; a count that is no number or out of range is clamped first.
int32_t chordCount(float count)
{
    // Negated so that a count that is no number also gives 0 and never reaches the cast.
    if (!(count > 0.f))
        return 0;
    return static_cast<int32_t>(std::min(count, 360.f));
}

void drawArc(const DrawTarget& target, const std::vector<cvngx::Vec2f>& p)
{
    // Only the corner is converted; the radius is added in target pixels, so the arc keeps its
    // size at every zoom.
    const cvngx::Vec2f v = target.imageToViewGL(p[1]);
    const float a1 = Dodadar::AngleObject::legDirection(p[1], p[0]);
    const float a2 = Dodadar::AngleObject::legDirection(p[1], p[2]);
    // Adds 90 degrees to get to the angles of at(), where 0 points up and 90 to the right; the
    // extra 360 keeps fmod from giving a negative result for a negative direction down to -450.
    const float start = std::fmod(a1 + 450.f, 360.f);
    float delta = a2 - a1;
    // The turn from the first leg to the second, brought to a positive value: from 350 to 20 gives
    // -330, which becomes 30.
    if (delta < 0.f)
        delta += 360.f;
    auto at = [&](float degrees) {
        const float t = degrees * kRadiansPerDegree;
        return cvngx::Vec2f{v.x + kArcRadius * std::sin(t), v.y - kArcRadius * std::cos(t)};
    };
    auto chord = [&](float from, float to) {
        const cvngx::Vec2f a = at(from);
        const cvngx::Vec2f b = at(to);
        target.graphics.drawLine(a.x, a.y, b.x, b.y);
    };
    if (delta < 180.f) {
        // Below half a turn the arc goes forward from the first leg. A turn of 30 degrees takes 29
        // chords, so it stops one degree short of the second leg.
        const int32_t k = chordCount(std::ceil(delta - 1.f));
        for (int32_t i = 0; i < k; ++i)
            chord(start + static_cast<float>(i), start + static_cast<float>(i) + 1.f);
    } else {
        // From half a turn on it goes backward round the other side, so the smaller angle is
        // marked. A turn of 270 leaves 90 and takes 89 chords, the first of them from start + 1 to
        // start.
        const int32_t k = chordCount(std::trunc(360.f - delta) - 1.f);
        for (int32_t i = 0; i < k; ++i)
            chord(start - static_cast<float>(i) + 1.f, start - static_cast<float>(i));
    }
}

void drawHandles(const DrawTarget& target, const Dodadar::VertexObject& object)
{
    cvngx::Graphics& g = target.graphics;
    const float s = static_cast<float>(object.edgeSize());
    // Only the active object can have a highlighted vertex; on the others activeVertex() is
    // ignored.
    const bool active = target.context.activeObject().get() == &object;
    const auto& points = object.points();
    for (size_t i = 0; i < points.size(); ++i) {
        const cvngx::Vec2f c = target.imageToViewGL(points[i]);
        g.setColor(0xFF000000u);
        // A black square with a coloured one inset by a pixel on each side: a size of 5 gives 10
        // by 10 black and 8 by 8 in colour, leaving a thin black edge.
        g.fillRect(c.x - s, c.y - s, 2.f * s, 2.f * s);
        const bool over = active && static_cast<int32_t>(i) == object.activeVertex();
        g.setColor(over ? object.edgeOverColor() : object.edgeColor());
        g.fillRect(c.x - s + 1.f, c.y - s + 1.f, 2.f * s - 2.f, 2.f * s - 2.f);
    }
}

void setOutlineStyle(const DrawTarget& target, const Dodadar::VertexObject& object)
{
    target.graphics.setLineWidth(object.lineWidth());
    // Red replaces the object's own colour while it is selected. Must be set before each outline,
    // since drawHandles leaves its fill colour behind.
    target.graphics.setColor(isSelected(target.context, &object) ? cvngx::Color{255, 0, 0, 255} : object.lineColor());
}

void drawGeneral(const DrawTarget& target, const Dodadar::VertexObject& object)
{
    setOutlineStyle(target, object);
    drawPolyline(target, object.points(), object.closed());
    drawHandles(target, object);
}

} // namespace

cvngx::Vec2f DrawTarget::imageToViewGL(cvngx::Vec2f image) const
{
    return onScreen ? context.imageToView(image) : image;
}

int32_t circleChordCount(float radius)
{
    // Clamped as a float before the cast, as a huge value would not fit an integer. A radius of
    // 51.3 gives 102, and the integer division makes that 100; a radius of 3 gives 6, raised to
    // 12.
    float n = std::trunc(2.f * radius);
    if (!(n >= 12.f))
        n = 12.f;
    n = std::min(n, 1024.f);
    return static_cast<int32_t>(n) / 4 * 4;
}

void drawObject(const DrawTarget& target, const Dodadar::VertexObject& object)
{
    const size_t count = object.points().size();
    switch (object.type()) {
    case Dodadar::TypeLine:
        if (count == 2)
            drawGeneral(target, object);
        break;
    case Dodadar::TypeRectangle:
        if (count == 4)
            drawGeneral(target, object);
        break;
    case Dodadar::TypeCircle:
        if (count >= 2) {
            // The cast relies on type() reporting TypeCircle for CircleObject only.
            const auto& circle = static_cast<const Dodadar::CircleObject&>(object);
            setOutlineStyle(target, object);
            drawCircle(target, object.points().front(), circle.radiusPixels());
        }
        // The radius and the handles, over the rim.
        drawGeneral(target, object);
        break;
    case Dodadar::TypeAngle:
        if (count >= 3) {
            setOutlineStyle(target, object);
            drawArc(target, object.points());
            drawGeneral(target, object);
        }
        break;
    default:
        // Other types take any number of points from two on; closed() decides whether the last is
        // joined to the first.
        if (count >= 2)
            drawGeneral(target, object);
        break;
    }
}

void drawPreview(const DrawTarget& target, int toolType, const std::vector<cvngx::Vec2f>& points)
{
    target.graphics.setColor(cvngx::Color{255, 255, 255, 255});
    switch (toolType) {
    case Dodadar::TypeLine:
        if (points.size() == 2)
            drawPolyline(target, points, false);
        break;
    case Dodadar::TypeMultiline:
    case Dodadar::TypePolygon:
    case Dodadar::TypeAngle:
        drawPolyline(target, points, false);
        break;
    case Dodadar::TypeRectangle:
        // Two opposite corners are completed to four: (10, 20) and (50, 60) add (50, 20) and (10,
        // 60).
        if (points.size() == 2) {
            const cvngx::Vec2f a = points[0];
            const cvngx::Vec2f b = points[1];
            drawPolyline(target, {a, {b.x, a.y}, b, {a.x, b.y}}, true);
        }
        break;
    case Dodadar::TypeCircle:
        if (points.size() == 2)
            drawCircle(target, points[0], Dodadar::distance(points[0], points[1]));
        break;
    default:
        break;
    }
}

} // namespace app
