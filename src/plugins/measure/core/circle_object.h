#pragma once

#include "plugins/measure/core/measurands.h"
#include "plugins/measure/core/vertex_object.h"

#include <vector>

namespace Dodadar {

// Two vertices: the centre, then a point on the circle. Its rim is hit within 5 image pixels;
// the radius line between the two vertices is not an edge.
class CircleObject : public VertexObject,
                     public IRadiusMeasurand,
                     public IPerimeterMeasurand,
                     public IDiameterMeasurand,
                     public IAreaMeasurand {
public:
    static constexpr float pi = 3.1415927f;
    // How far from the rim a hit may lie, in image pixels (strictly less).
    static constexpr float rimReach = 5.f;

    CircleObject(ITransformContext* context, std::vector<cvngx::Vec2f> points);

    bool hitTest(float x, float y, bool includeEdges) override;
    // The radius from exactly two vertices; with any other count it keeps its value.
    void updateGeometry() override;

    // In image pixels.
    float radiusPixels() const { return radius_; }

    float radius() const override;
    float perimeter() const override;
    float diameter() const override;
    float area() const override;
    bool acceptsPointCount(size_t count) const override { return count == 2; }

private:
    float radius_ = 0.f;
};

} // namespace Dodadar
