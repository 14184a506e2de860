#pragma once

#include <string>

namespace Dodadar {
class IMeasureObject;
class ITransformContext;
} // namespace Dodadar

namespace app {

// The label text of an object: one line per measurand it offers whose appearance switch is on,
// in the order area, angle, width and height, perimeter, diameter, radius, length; each line
// ends with a line feed. Empty when no line applies.
std::wstring measurandText(const Dodadar::IMeasureObject& object, Dodadar::ITransformContext& context);

} // namespace app
