#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Dodadar {

class IMeasureObject;

// The CSV text of the objects' measurands: a header line, then per object one line per
// measurand it has, in the order Area, Angle, Width, Height, Perimeter, Diameter, Radius, Length.
// Every field is quoted; values have six decimals (never the user's locale); the unit is the
// symbol, with "²" for areas and "°" alone for angles.
std::string csvText(const std::vector<std::shared_ptr<IMeasureObject>>& objects, const std::string& unitSymbol);

} // namespace Dodadar
