#include "plugins/measure/core/vertex_object.h"

#include "plugins/measure/core/appearance.h"
#include "plugins/measure/core/float_math.h"
#include "plugins/measure/core/json_values.h"
#include "plugins/measure/core/picture_frame.h"
#include "plugins/measure/core/transform_context.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace Dodadar {

namespace {

using nlohmann::json;

cvngx::Rect squareAround(cvngx::Vec2f c, float reach)
{
    return cvngx::Rect(truncToInt(c.x - reach), truncToInt(c.y - reach), truncToInt(c.x + reach),
                       truncToInt(c.y + reach));
}

// Whether segment p1p2 and segment p3p4 cross strictly inside both.
bool segmentsCross(cvngx::Vec2f p1, cvngx::Vec2f p2, cvngx::Vec2f p3, cvngx::Vec2f p4)
{
    const float d = (p4.y - p3.y) * (p2.x - p1.x) - (p4.x - p3.x) * (p2.y - p1.y);
    if (d == 0.f)
        return false;
    const float ua = ((p4.x - p3.x) * (p1.y - p3.y) - (p4.y - p3.y) * (p1.x - p3.x)) / d;
    const float ub = ((p2.x - p1.x) * (p1.y - p3.y) - (p2.y - p1.y) * (p1.x - p3.x)) / d;
    return ua > 0.f && ua < 1.f && ub > 0.f && ub < 1.f;
}

// A JSON number as a finite float; a number a float cannot hold throws.
float finiteFloat(const json& value)
{
    const double v = json_values::number(value);
    if (!std::isfinite(v) || std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max()))
        throw std::runtime_error("measure object: a number is not finite");
    return static_cast<float>(v);
}

json pointsToJson(const std::vector<cvngx::Vec2f>& points)
{
    json list = json::array();
    for (const auto& p : points) {
        json point = json::object();
        // Widened: the shortest text of the double reads back to the same float.
        point["x"] = static_cast<double>(p.x);
        point["y"] = static_cast<double>(p.y);
        list.push_back(std::move(point));
    }
    return list;
}

std::vector<cvngx::Vec2f> pointsFromJson(const json& list)
{
    std::vector<cvngx::Vec2f> points;
    if (list.is_null())
        return points;
    if (!list.is_array())
        throw std::runtime_error("measure object: the points are no list");
    points.reserve(list.size());
    for (const json& p : list)
        points.emplace_back(finiteFloat(json_values::member(p, "x")), finiteFloat(json_values::member(p, "y")));
    return points;
}

} // namespace

float distance(cvngx::Vec2f a, cvngx::Vec2f b)
{
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

VertexObject::VertexObject(ITransformContext* context, int type, std::vector<cvngx::Vec2f> points)
    : MeasureObject(context, type), points_(std::move(points))
{
}

template <typename F>
void VertexObject::forEachEdge(F&& f) const
{
    const size_t n = points_.size();
    if (n < 2)
        return;
    for (size_t i = 0; i + 1 < n; ++i)
        f(i, i + 1);
    if (closed_)
        f(n - 1, 0);
}

bool VertexObject::hitTest(float x, float y, bool includeEdges)
{
    const cvngx::Vec2f cursor(x, y);
    const cvngx::Rect cursorSquare = squareAround(cursor, handleReach);
    for (size_t i = 0; i < points_.size(); ++i) {
        if (cursorSquare.intersects(squareAround(toView(points_[i]), handleReach))) {
            activeVertex_ = static_cast<int32_t>(i);
            return true;
        }
    }
    if (includeEdges) {
        bool hit = false;
        forEachEdge([&](size_t a, size_t b) {
            if (hit)
                return;
            const cvngx::Vec2f p1 = toView(points_[a]);
            const cvngx::Vec2f p2 = toView(points_[b]);
            hit = segmentsCross(p1, p2, {x + edgeProbe, y}, {x - edgeProbe, y}) ||
                  segmentsCross(p1, p2, {x, y + edgeProbe}, {x, y - edgeProbe});
        });
        if (hit) {
            activeVertex_ = edgeHit;
            return true;
        }
    }
    activeVertex_ = -1;
    return false;
}

void VertexObject::move(cvngx::Vec2f delta)
{
    for (auto& p : points_)
        p = p + delta;
    raiseMoved();
    updateGeometry();
    updateLabelPosition();
    raiseMoved();
}

void VertexObject::moveVertex(cvngx::Vec2f point)
{
    if (activeVertex_ >= 0 && static_cast<size_t>(activeVertex_) < points_.size())
        points_[static_cast<size_t>(activeVertex_)] = clampToImage(point);
    raiseVertexMoved();
    updateGeometry();
    // The label keeps its place on the screen while the first vertex moves.
    setLabelPosition(labelViewPosition_);
}

cvngx::Rect VertexObject::imageRect() const
{
    return context_ ? context_->imageRectInView() : cvngx::Rect();
}

cvngx::Vec2f VertexObject::clampToImage(cvngx::Vec2f point) const
{
    const cvngx::Rect r = imageRect();
    cvngx::Vec2f v = toView(point);
    // A vertex dragged past the right edge stops one view pixel beyond it, past the bottom edge
    // on it; stored object files and users' habits rely on this placement.
    if (v.x < static_cast<float>(r.left))
        v.x = static_cast<float>(r.left);
    else if (v.x > static_cast<float>(r.right) - 1.f)
        v.x = static_cast<float>(r.right) + 1.f;
    if (v.y < static_cast<float>(r.top))
        v.y = static_cast<float>(r.top);
    else if (v.y > static_cast<float>(r.bottom) - 1.f)
        v.y = static_cast<float>(r.bottom);
    return toImage(v);
}

void VertexObject::setPoints(std::vector<cvngx::Vec2f> points)
{
    points_ = std::move(points);
}

void VertexObject::toRelative(cvngx::Vec2f size)
{
    // Without an image size there is nothing to be relative to; dividing would store infinite
    // or NaN points that a later format change turns into the vertices.
    if (!hasArea(size))
        return;
    relativePoints_.clear();
    relativePoints_.reserve(points_.size());
    for (const auto& p : points_)
        relativePoints_.emplace_back(p.x / size.x, p.y / size.y);
    relativeSize_ = size;
}

void VertexObject::fromRelative(cvngx::Vec2f size)
{
    // Relative points that do not describe these vertices (none stored yet) would change the
    // shape's vertex count: the vertices stay.
    if (!hasArea(size) || relativePoints_.size() != points_.size())
        return;
    for (size_t i = 0; i < points_.size(); ++i)
        points_[i] = cvngx::Vec2f(relativePoints_[i].x * size.x, relativePoints_[i].y * size.y);
    // The label keeps its place beside the drawing in the picture: its offset from the first
    // vertex is in image pixels, which a new size makes larger or smaller.
    if (hasArea(relativeSize_))
        labelOffset_ =
            cvngx::Vec2f(labelOffset_.x * size.x / relativeSize_.x, labelOffset_.y * size.y / relativeSize_.y);
    relativeSize_ = size;
    afterGeometryChange();
}

void VertexObject::rotateClockwise(cvngx::Vec2f size)
{
    for (auto& p : points_)
        p = cvngx::Vec2f(size.x - p.y, p.x);
    afterGeometryChange();
}

void VertexObject::rotateCounterClockwise(cvngx::Vec2f size)
{
    for (auto& p : points_)
        p = cvngx::Vec2f(p.y, size.y - p.x);
    afterGeometryChange();
}

void VertexObject::flipVertical(cvngx::Vec2f size)
{
    for (auto& p : points_)
        p.y = size.y - p.y;
    afterGeometryChange();
}

void VertexObject::flipHorizontal(cvngx::Vec2f size)
{
    for (auto& p : points_)
        p.x = size.x - p.x;
    afterGeometryChange();
}

void VertexObject::afterGeometryChange()
{
    updateGeometry();
    updateLabelPosition();
}

cvngx::Vec2f VertexObject::clampLabel(cvngx::Vec2f v) const
{
    const cvngx::Vec2i size = label_ ? label_->size() : cvngx::Vec2i();
    const float w = static_cast<float>(size.x);
    const float h = static_cast<float>(size.y);
    const cvngx::Rect r = imageRect();
    // The label may overhang the right and bottom edges by one pixel.
    if (v.x < static_cast<float>(r.left))
        v.x = static_cast<float>(r.left);
    else if (v.x + w > static_cast<float>(r.right))
        v.x = static_cast<float>(r.right) - w + 1.f;
    if (v.y < static_cast<float>(r.top))
        v.y = static_cast<float>(r.top);
    else if (v.y + h > static_cast<float>(r.bottom))
        v.y = static_cast<float>(r.bottom) - h + 1.f;
    return v;
}

void VertexObject::setLabelPosition(cvngx::Vec2f view)
{
    // The label hangs on the first vertex; without one it has no place.
    if (points_.empty())
        return;
    labelOffset_ = toImage(view) - points_.front();
}

void VertexObject::updateLabelPosition()
{
    if (!label_ || points_.empty())
        return;
    const cvngx::Vec2f c = clampLabel(toView(points_.front() + labelOffset_));
    labelPosition_ = toImage(c);
    setLabelPosition(c);
    labelViewPosition_ = c;
}

void VertexObject::resetLabelPosition()
{
    if (!label_ || points_.empty())
        return;
    labelViewPosition_ = clampLabel(toView(points_.front()));
}

void VertexObject::toJson(json& out) const
{
    json appearance = json::object();
    appearance["edgeColor"] = static_cast<int32_t>(wordFromColor(edgeColor_));
    appearance["edgeOverColor"] = static_cast<int32_t>(wordFromColor(edgeOverColor_));
    appearance["edgeSize"] = edgeSize_;
    appearance["lineColor"] = static_cast<int32_t>(wordFromColor(lineColor_));
    appearance["lineWidth"] = static_cast<double>(lineWidth_);

    json object = json::object();
    object["appearance"] = std::move(appearance);
    object["points"] = pointsToJson(points_);
    object["relativePoints"] = pointsToJson(relativePoints_);
    object["type"] = type_;
    out = std::move(object);
}

void VertexObject::fromJson(const json& in)
{
    using namespace json_values;
    // Everything is read and checked before anything changes.
    json_values::int32(member(in, "type"));
    std::vector<cvngx::Vec2f> points = pointsFromJson(member(in, "points"));
    std::vector<cvngx::Vec2f> relative = pointsFromJson(member(in, "relativePoints"));
    const json& appearance = member(in, "appearance");
    const uint32_t edgeColor = word32(member(appearance, "edgeColor"));
    const uint32_t edgeOverColor = word32(member(appearance, "edgeOverColor"));
    const int32_t edgeSize = json_values::int32(member(appearance, "edgeSize"));
    const uint32_t lineColor = word32(member(appearance, "lineColor"));
    const float lineWidth = finiteFloat(member(appearance, "lineWidth"));

    if (!acceptsPointCount(points.size()))
        throw std::runtime_error("measure object: the number of points does not fit the type");
    if (relative.size() != points.size())
        throw std::runtime_error("measure object: the relative points do not match the points");

    points_ = std::move(points);
    relativePoints_ = std::move(relative);
    // Over a picture of unknown size until they are fitted to one.
    relativeSize_ = {};
    edgeColor_ = colorFromWord(edgeColor);
    edgeOverColor_ = colorFromWord(edgeOverColor);
    // Kept within what the appearance allows, as the appearance file's values are.
    const auto [sizeMin, sizeMax] = appearanceRange(L"EdgeSize");
    edgeSize_ = std::clamp(edgeSize, sizeMin, sizeMax);
    lineColor_ = colorFromWord(lineColor);
    const auto [widthMin, widthMax] = appearanceRange(L"LineWidth");
    lineWidth_ = std::clamp(lineWidth, static_cast<float>(widthMin), static_cast<float>(widthMax));
    updateGeometry();
}

} // namespace Dodadar
