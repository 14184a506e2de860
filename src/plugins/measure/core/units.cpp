/*
 * Looks up names, symbols and metre factors of length units in one constant table indexed by unit
 * number; converting between two units goes through metres, toMetres first and then fromMetres.
 */
#include "plugins/measure/core/units.h"

#include <array>

namespace Dodadar {

namespace {

// A row's position in the table is its unit number, so the rows must stay in the order of enum
// Unit.
struct UnitRow {
    const wchar_t* name;
    const wchar_t* symbol;
    double metres;
};

// The mile is 1609.34 m here, not the statute 1609.344 m: calibrations users already hold were
// converted with this figure.
constexpr std::array<UnitRow, unitCount> kUnits{{
    {L"Centimeter", L"cm", 0.01},
    {L"Decimeter", L"dm", 0.1},
    {L"Foot", L"ft", 0.3048},
    {L"Inch", L"in", 0.0254},
    {L"Kilometer", L"km", 1000.0},
    {L"Meter", L"m", 1.0},
    {L"Microinch", L"\u00B5in", 2.54e-8},
    {L"Micrometer", L"\u00B5m", 1e-6},
    {L"Mil", L"mil", 2.54e-5},
    {L"Mile", L"mi", 1609.34},
    {L"Millimeter", L"mm", 0.001},
    {L"Nanometer", L"nm", 1e-9},
    {L"Yard", L"yd", 0.9144},
}};

const UnitRow* row(int unit)
{
    if (unit < 0 || unit >= unitCount)
        return nullptr;
    return &kUnits[static_cast<size_t>(unit)];
}

} // namespace

std::wstring unitName(int unit)
{
    const UnitRow* r = row(unit);
    return r ? r->name : L"Unknown";
}

int unitFromName(const std::wstring& name)
{
    for (int i = 0; i < unitCount; ++i) {
        if (name == kUnits[static_cast<size_t>(i)].name)
            return i;
    }
    // The "Unknown" from unitName matches no row either, so an invalid number turned into a name
    // reads back as Centimeter.
    return Centimeter;
}

std::wstring unitSymbol(int unit)
{
    const UnitRow* r = row(unit);
    return r ? r->symbol : L"Unknown";
}

std::vector<std::wstring> unitNames()
{
    std::vector<std::wstring> names;
    names.reserve(kUnits.size());
    for (const auto& r : kUnits)
        names.emplace_back(r.name);
    return names;
}

double toMetres(double value, int unit)
{
    const UnitRow* r = row(unit);
    return r ? value * r->metres : value;
}

// 12 inches to centimetres: toMetres gives 12 × 0.0254 = 0.3048, and dividing by 0.01 here gives
// 30.48.
double fromMetres(double metres, int unit)
{
    const UnitRow* r = row(unit);
    return r ? metres / r->metres : metres;
}

} // namespace Dodadar
