/*
 * Turns measured objects into CSV text. Each object is asked by cast which measurand interfaces it
 * has, and the values are written as they come, already calibrated, so the unit passed in must be
 * the one the objects are calibrated in. An object without measurands leaves no line.
 */
#include "plugins/measure/core/csv_export.h"

#include "plugins/measure/core/measurands.h"
#include "plugins/measure/core/measure_object.h"
#include "plugins/measure/core/object_types.h"

#include <fmt/format.h>

#include <iterator>

namespace Dodadar {

namespace {

constexpr const char* kHeader = "\"Object Type\",\"Unit of Measurement\",\"ID\",\"Value\",\"Unit\"\n";
constexpr const char* kSquared = "\u00B2";
constexpr const char* kDegrees = "\u00B0";

} // namespace

std::string csvText(const std::vector<std::shared_ptr<IMeasureObject>>& objects, const std::string& unit)
{
    std::string text = kHeader;
    const std::string area = unit + kSquared;
    for (const auto& object : objects) {
        IMeasureObject* o = object.get();
        const std::string type = typeName(o->type());
        const int id = o->id();
        // 2.5 is written as 2.500000; the id repeats on each of an object's lines and ties them
        // together.
        auto row = [&](const char* measurand, float value, const std::string& rowUnit) {
            fmt::format_to(std::back_inserter(text), "\"{}\",\"{}\",\"{}\",\"{:f}\",\"{}\"\n", type, measurand, id,
                           static_cast<double>(value), rowUnit);
        };
        // The casts are independent, not alternatives: a circle passes four of them and writes
        // Area, Perimeter, Diameter and Radius. Their order is the line order.
        if (auto* m = dynamic_cast<IAreaMeasurand*>(o))
            row("Area", m->area(), area);
        if (auto* m = dynamic_cast<IArcAngle*>(o))
            row("Angle", m->angle(), kDegrees);
        if (auto* m = dynamic_cast<IRectMeasurand*>(o)) {
            row("Width", m->width(), unit);
            row("Height", m->height(), unit);
        }
        if (auto* m = dynamic_cast<IPerimeterMeasurand*>(o))
            row("Perimeter", m->perimeter(), unit);
        if (auto* m = dynamic_cast<IDiameterMeasurand*>(o))
            row("Diameter", m->diameter(), unit);
        if (auto* m = dynamic_cast<IRadiusMeasurand*>(o))
            row("Radius", m->radius(), unit);
        if (auto* m = dynamic_cast<ILengthMeasurand*>(o))
            row("Length", m->length(), unit);
    }
    return text;
}

} // namespace Dodadar
