#pragma once

#include "gx/types/rect.h"
#include "plugins/measure/core/measure_object.h"

#include <vector>

namespace Dodadar {

// An object defined by its vertices in image pixels (origin at the top-left of the image as
// displayed, x to the right, y down). Hit testing, moving, turning, relative points, label
// placement and the JSON form are shared by every shape.
class VertexObject : public MeasureObject {
public:
    // activeVertex after a hit on an edge (or a circle's rim) rather than on a vertex.
    static constexpr int32_t edgeHit = 999;
    // Half the side of the square around the cursor and around each vertex, in view pixels.
    static constexpr float handleReach = 4.f;
    // Half the length of the probes that find an edge, in view pixels.
    static constexpr float edgeProbe = 10.f;

    bool hitTest(float x, float y, bool includeEdges) override;
    void move(cvngx::Vec2f delta) override;
    void moveVertex(cvngx::Vec2f point) override;

    void toJson(nlohmann::json& out) const override;
    void fromJson(const nlohmann::json& in) override;

    void toRelative(cvngx::Vec2f size) override;
    void fromRelative(cvngx::Vec2f size) override;
    void rotateClockwise(cvngx::Vec2f size) override;
    void rotateCounterClockwise(cvngx::Vec2f size) override;
    void flipVertical(cvngx::Vec2f size) override;
    void flipHorizontal(cvngx::Vec2f size) override;

    void updateLabelPosition() override;
    void resetLabelPosition() override;
    void setLabelPosition(cvngx::Vec2f view) override;

    // Replaces the vertices, nothing else.
    virtual void setPoints(std::vector<cvngx::Vec2f> points);
    // Values derived from the vertices (a circle's radius).
    virtual void updateGeometry() {}
    // The image point moved into the image's area in the view (one view pixel beyond the right
    // edge at most).
    virtual cvngx::Vec2f clampToImage(cvngx::Vec2f point) const;
    // Whether the type can have this many vertices (the JSON reader refuses other counts).
    virtual bool acceptsPointCount(size_t count) const = 0;

    const std::vector<cvngx::Vec2f>& points() const { return points_; }
    const std::vector<cvngx::Vec2f>& relativePoints() const { return relativePoints_; }
    bool closed() const { return closed_; }
    int32_t activeVertex() const { return activeVertex_; }

protected:
    VertexObject(ITransformContext* context, int type, std::vector<cvngx::Vec2f> points);

    // Edges as index pairs: consecutive vertices, and last to first when closed.
    template <typename F>
    void forEachEdge(F&& f) const;
    // Called by every turn, flip and fromRelative after the vertices changed.
    void afterGeometryChange();
    // The view point kept inside the image's area for a label of the label's size.
    cvngx::Vec2f clampLabel(cvngx::Vec2f view) const;
    cvngx::Rect imageRect() const;

    bool closed_ = false;
    std::vector<cvngx::Vec2f> relativePoints_;
    // The picture size the relative points are over; (0, 0) until known.
    cvngx::Vec2f relativeSize_;
    std::vector<cvngx::Vec2f> points_;
    int32_t activeVertex_ = -1;
};

// Euclidean distance in single precision.
float distance(cvngx::Vec2f a, cvngx::Vec2f b);

} // namespace Dodadar
