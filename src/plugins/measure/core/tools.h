#pragma once

#include "gx/types/mouse_state.h"
#include "gx/types/vec2.h"

#include <memory>
#include <vector>

namespace Dodadar {

class IMeasureObject;
class ITransformContext;

// A drawing tool turns the points the user clicked (image pixels) into an object. The plug-in
// keeps one per ribbon button and collects the points itself; a tool keeps no state between
// calls.
class Tool {
public:
    explicit Tool(int type);
    virtual ~Tool() = default;

    // The object made of the points, or empty when the points do not make one (yet). Takes the
    // points over. The context may be null.
    virtual std::shared_ptr<IMeasureObject> create(ITransformContext* context, std::vector<cvngx::Vec2f> points);
    // Mouse moves while the left button is held; no tool uses them.
    virtual void mouseMove(const cvngx::MouseState& mouse);

    int type() const { return type_; }
    // Whether the plug-in asks for an object after every press, or only after a right-button
    // press that ends a polyline or polygon.
    bool createOnEveryPress() const { return createOnEveryPress_; }
    void setCreateOnEveryPress(bool value) { createOnEveryPress_ = value; }

private:
    int type_;
    bool createOnEveryPress_ = true;
};

class SelectTool : public Tool {
public:
    SelectTool();
};

class EraserTool : public Tool {
public:
    EraserTool();
};

// Exactly 2 points.
class LineTool : public Tool {
public:
    LineTool();
    std::shared_ptr<IMeasureObject> create(ITransformContext* context, std::vector<cvngx::Vec2f> points) override;
};

// 2 or more points, finished by a right-button press.
class MultilineTool : public Tool {
public:
    MultilineTool();
    std::shared_ptr<IMeasureObject> create(ITransformContext* context, std::vector<cvngx::Vec2f> points) override;
};

// 2 or more points, finished by a right-button press.
class PolygonTool : public Tool {
public:
    PolygonTool();
    std::shared_ptr<IMeasureObject> create(ITransformContext* context, std::vector<cvngx::Vec2f> points) override;
};

// Exactly 2 points: opposite corners.
class RectangleTool : public Tool {
public:
    RectangleTool();
    std::shared_ptr<IMeasureObject> create(ITransformContext* context, std::vector<cvngx::Vec2f> points) override;
};

// Exactly 2 points: the centre, then a point on the circle.
class CircleTool : public Tool {
public:
    CircleTool();
    std::shared_ptr<IMeasureObject> create(ITransformContext* context, std::vector<cvngx::Vec2f> points) override;
};

// Exactly 3 points: first leg end, apex, second leg end.
class AngleTool : public Tool {
public:
    AngleTool();
    std::shared_ptr<IMeasureObject> create(ITransformContext* context, std::vector<cvngx::Vec2f> points) override;
};

} // namespace Dodadar
