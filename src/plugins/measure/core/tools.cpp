/*
 * Gives each drawing tool its type number and its way of turning collected points into an object.
 * The create overrides check the number of points first and return an empty pointer when it does
 * not suit the shape, so callers must test the result. This differs from makeObject, which
 * deliberately builds objects without points for the JSON reader.
 */
#include "plugins/measure/core/tools.h"

#include "plugins/measure/core/circle_object.h"
#include "plugins/measure/core/rectangle_object.h"
#include "plugins/measure/core/shape_objects.h"

#include <utility>

namespace Dodadar {

Tool::Tool(int type) : type_(type) {}

// The default for tools that draw nothing: no object, whatever the points.
std::shared_ptr<IMeasureObject> Tool::create(ITransformContext*, std::vector<cvngx::Vec2f>)
{
    return nullptr;
}

void Tool::mouseMove(const cvngx::MouseState&) {}

SelectTool::SelectTool() : Tool(TypeSelect) {}

EraserTool::EraserTool() : Tool(TypeEraser) {}

LineTool::LineTool() : Tool(TypeLine) {}

std::shared_ptr<IMeasureObject> LineTool::create(ITransformContext* context, std::vector<cvngx::Vec2f> points)
{
    if (points.size() != 2)
        return nullptr;
    return std::make_shared<LineObject>(context, std::move(points));
}

MultilineTool::MultilineTool() : Tool(TypeMultiline)
{
    // A multiline has no fixed number of vertices, so reaching two points does not mean that it is
    // finished.
    setCreateOnEveryPress(false);
}

std::shared_ptr<IMeasureObject> MultilineTool::create(ITransformContext* context, std::vector<cvngx::Vec2f> points)
{
    if (points.size() < 2)
        return nullptr;
    return std::make_shared<MultilineObject>(context, std::move(points));
}

PolygonTool::PolygonTool() : Tool(TypePolygon)
{
    setCreateOnEveryPress(false);
}

std::shared_ptr<IMeasureObject> PolygonTool::create(ITransformContext* context, std::vector<cvngx::Vec2f> points)
{
    // Two points are enough for a polygon here, although its area() stays 0 until there are three.
    if (points.size() < 2)
        return nullptr;
    return std::make_shared<PolygonObject>(context, std::move(points));
}

RectangleTool::RectangleTool() : Tool(TypeRectangle) {}

std::shared_ptr<IMeasureObject> RectangleTool::create(ITransformContext* context, std::vector<cvngx::Vec2f> points)
{
    // The two points are opposite corners, which the RectangleObject constructor expands to four;
    // given any other number it would end up with no corners.
    if (points.size() != 2)
        return nullptr;
    return std::make_shared<RectangleObject>(context, std::move(points));
}

CircleTool::CircleTool() : Tool(TypeCircle) {}

std::shared_ptr<IMeasureObject> CircleTool::create(ITransformContext* context, std::vector<cvngx::Vec2f> points)
{
    if (points.size() != 2)
        return nullptr;
    return std::make_shared<CircleObject>(context, std::move(points));
}

AngleTool::AngleTool() : Tool(TypeAngle) {}

std::shared_ptr<IMeasureObject> AngleTool::create(ITransformContext* context, std::vector<cvngx::Vec2f> points)
{
    // The order of the points carries meaning: AngleObject takes the second as the apex and the
    // first and third as the ends of the legs.
    if (points.size() != 3)
        return nullptr;
    return std::make_shared<AngleObject>(context, std::move(points));
}

} // namespace Dodadar
