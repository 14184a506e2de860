#pragma once

#include "plugins/measure/core/measurands.h"
#include "plugins/measure/core/vertex_object.h"

#include <vector>

// The shapes whose only rule is their measurand: lines, polylines, polygons, angles and the
// calibration line. Rectangles and circles have files of their own.
namespace Dodadar {

// Two vertices: the ends.
class LineObject : public VertexObject, public ILengthMeasurand {
public:
    LineObject(ITransformContext* context, std::vector<cvngx::Vec2f> points);
    float length() const override;
    bool acceptsPointCount(size_t count) const override { return count == 2; }
};

// Two or more vertices in drawing order, open.
class MultilineObject : public VertexObject, public ILengthMeasurand {
public:
    MultilineObject(ITransformContext* context, std::vector<cvngx::Vec2f> points);
    float length() const override;
    bool acceptsPointCount(size_t count) const override { return count >= 2; }
};

// Two or more vertices, closed.
class PolygonObject : public VertexObject, public IPerimeterMeasurand, public IAreaMeasurand {
public:
    PolygonObject(ITransformContext* context, std::vector<cvngx::Vec2f> points);
    float perimeter() const override;
    float area() const override;
    bool acceptsPointCount(size_t count) const override { return count >= 2; }
};

// Three vertices: the end of the first leg, the apex, the end of the second leg.
class AngleObject : public VertexObject, public IArcAngle {
public:
    AngleObject(ITransformContext* context, std::vector<cvngx::Vec2f> points);
    // Degrees between the legs, 0 to 180, whatever the calibration.
    float angle() const override;
    bool acceptsPointCount(size_t count) const override { return count == 3; }

    // The legs' directions in degrees, as atan2 gives them (apex at the origin).
    static float legDirection(cvngx::Vec2f apex, cvngx::Vec2f end);
};

// The line the user lays over a feature of known length while calibrating. Its length is in
// image pixels, it shows no label, and it is never part of the undo history.
class CalibrationObject : public VertexObject, public ILengthMeasurand {
public:
    CalibrationObject(ITransformContext* context, std::vector<cvngx::Vec2f> points);
    float length() const override;
    bool acceptsPointCount(size_t count) const override { return count == 2; }
};

} // namespace Dodadar
