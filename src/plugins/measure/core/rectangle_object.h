#pragma once

#include "plugins/measure/core/measurands.h"
#include "plugins/measure/core/vertex_object.h"

#include <vector>

namespace Dodadar {

// Four corners in order, closed. Dragging a corner keeps the shape a rectangle of the same
// orientation: the opposite corner stays, the two neighbours follow.
class RectangleObject : public VertexObject, public IRectMeasurand, public IAreaMeasurand {
public:
    // Two points A and B are opposite corners: (A.x, A.y), (B.x, A.y), (B.x, B.y), (A.x, B.y).
    // Any other count gives no corners.
    RectangleObject(ITransformContext* context, std::vector<cvngx::Vec2f> points);

    void moveVertex(cvngx::Vec2f point) override;

    float width() const override;
    float height() const override;
    float area() const override;
    bool acceptsPointCount(size_t count) const override { return count == 4; }

    static std::vector<cvngx::Vec2f> corners(cvngx::Vec2f a, cvngx::Vec2f b);
};

} // namespace Dodadar
