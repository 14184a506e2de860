#pragma once

#include <memory>
#include <string>

namespace Dodadar {

class IMeasureObject;
class ITransformContext;

// "Select", "Line", "Multiline", "Polygon", "Rectangle", "Circle", "Angle", "Annotation",
// "Eraser" for 0 to 8; "Unknown" for any other number (the calibration line's 9 among them).
std::string typeName(int type);

// A new object without vertices of type 1 to 6, bound to the context, for the JSON reader to
// fill; empty for any other type.
std::shared_ptr<IMeasureObject> makeObject(int type, ITransformContext* context);

} // namespace Dodadar
