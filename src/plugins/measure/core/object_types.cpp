/*
 * Maps the numeric object types to their names and to new objects. The objects start without
 * points, because objectsFromText fills them through fromJson right after makeObject.
 */
#include "plugins/measure/core/object_types.h"

#include "plugins/measure/core/circle_object.h"
#include "plugins/measure/core/rectangle_object.h"
#include "plugins/measure/core/shape_objects.h"

#include <array>

namespace Dodadar {

std::string typeName(int type)
{
    // The position in the table is the type number, so the order must follow the numbering: index
    // 4 gives "Rectangle".
    static constexpr std::array<const char*, 9> names{"Select",    "Line",   "Multiline",  "Polygon", "Rectangle",
                                                      "Circle",    "Angle",  "Annotation", "Eraser"};
    // Checked while still signed, since -1 cast to size_t would become a huge index.
    if (type < 0 || type >= static_cast<int>(names.size()))
        return "Unknown";
    return names[static_cast<size_t>(type)];
}

std::shared_ptr<IMeasureObject> makeObject(int type, ITransformContext* context)
{
    switch (type) {
    case TypeLine:
        return std::make_shared<LineObject>(context, std::vector<cvngx::Vec2f>{});
    case TypeMultiline:
        return std::make_shared<MultilineObject>(context, std::vector<cvngx::Vec2f>{});
    case TypePolygon:
        return std::make_shared<PolygonObject>(context, std::vector<cvngx::Vec2f>{});
    case TypeRectangle:
        return std::make_shared<RectangleObject>(context, std::vector<cvngx::Vec2f>{});
    case TypeCircle:
        return std::make_shared<CircleObject>(context, std::vector<cvngx::Vec2f>{});
    case TypeAngle:
        return std::make_shared<AngleObject>(context, std::vector<cvngx::Vec2f>{});
    // objectsFromText turns this empty result into a damaged element.
    default:
        return nullptr;
    }
}

} // namespace Dodadar
