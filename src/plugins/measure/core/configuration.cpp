/*
 * Registers one magnification's four values as parameters, two of them with ranges, and checks
 * dots-per-unit numbers read from a file.
 */
#include "plugins/measure/core/configuration.h"

#include "plugins/measure/core/units.h"

#include <cmath>

namespace Dodadar {

Configuration::Configuration(const std::wstring& name)
    : Configuration(name, defaultDotsPerUnit, L"cm", defaultDecimalPlanes)
{
}

Configuration::Configuration(const std::wstring& name, float dotsPerUnit, const std::wstring& unit,
                             int32_t decimalPlanes)
    : nameParameter(addStringParameter(L"Name", name)),
      dotsPerUnitParameter(addFloatParameter(L"DotsPerUnit", minDotsPerUnit, maxDotsPerUnit, dotsPerUnit)),
      unitParameter(addStringParameter(L"Unit", unit)),
      decimalPlanesParameter(addIntParameter(L"Decimal Planes", 0, 6, decimalPlanes))
{
}

int Configuration::unit() const
{
    // Looked up from the current text on each call, so an edited unit takes effect at once.
    return unitFromName(unitText());
}

bool Configuration::isValidDotsPerUnit(double value)
{
    // Compared as double, before any narrowing: 1e39 is rejected here, while a float could not
    // hold it.
    return std::isfinite(value) && value >= minDotsPerUnit && value <= maxDotsPerUnit;
}

} // namespace Dodadar
