#include "plugins/measure/core/units.h"

#include <gtest/gtest.h>

#include <string>

using namespace Dodadar;

namespace {

struct UnitRow {
    int unit;
    const wchar_t* name;
    const wchar_t* symbol;
    double metres; // exact SI value (the mile as the program has always used it)
};

const UnitRow kTable[] = {
    {0, L"Centimeter", L"cm", 0.01},          {1, L"Decimeter", L"dm", 0.1},
    {2, L"Foot", L"ft", 0.3048},              {3, L"Inch", L"in", 0.0254},
    {4, L"Kilometer", L"km", 1000.0},         {5, L"Meter", L"m", 1.0},
    {6, L"Microinch", L"\u00B5in", 2.54e-8},  {7, L"Micrometer", L"\u00B5m", 1e-6},
    {8, L"Mil", L"mil", 2.54e-5},             {9, L"Mile", L"mi", 1609.34},
    {10, L"Millimeter", L"mm", 0.001},        {11, L"Nanometer", L"nm", 1e-9},
    {12, L"Yard", L"yd", 0.9144},
};

TEST(MeasureCoreUnits, NamesSymbolsAndSizesMatchTheTable)
{
    ASSERT_EQ(unitNames().size(), std::size(kTable));
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.unit);
        EXPECT_EQ(unitName(row.unit), row.name);
        EXPECT_EQ(unitNames()[static_cast<size_t>(row.unit)], row.name);
        EXPECT_EQ(unitSymbol(row.unit), row.symbol);
        EXPECT_EQ(unitFromName(row.name), row.unit);
        EXPECT_DOUBLE_EQ(toMetres(1.0, row.unit), row.metres);
        EXPECT_DOUBLE_EQ(fromMetres(row.metres, row.unit), 1.0);
        // A value survives the trip through metres.
        EXPECT_DOUBLE_EQ(fromMetres(toMetres(123.25, row.unit), row.unit), 123.25);
    }
    // Not the statute mile's 1609.344: calibrations already converted rely on this figure.
    EXPECT_EQ(toMetres(1.0, Mile), 1609.34);
}

TEST(MeasureCoreUnits, UnknownNumbersAndNames)
{
    for (int unit : {-1, 13, 1000}) {
        EXPECT_EQ(unitName(unit), L"Unknown");
        EXPECT_EQ(unitSymbol(unit), L"Unknown");
        EXPECT_EQ(toMetres(7.5, unit), 7.5);
        EXPECT_EQ(fromMetres(7.5, unit), 7.5);
    }
    // Only the exact name counts; anything else is centimetres.
    EXPECT_EQ(unitFromName(L"meter"), 0);
    EXPECT_EQ(unitFromName(L"cm"), 0);
    EXPECT_EQ(unitFromName(L"Meter "), 0);
    EXPECT_EQ(unitFromName(L""), 0);
}

TEST(MeasureCoreUnits, ChangingTheUnitKeepsTheCalibrationsPhysicalSize)
{
    // 100 dots per millimetre are 0.1 dots per micrometre: divide by the micrometres in a mm.
    const double perUnit = fromMetres(toMetres(1.0, Millimeter), Micrometer);
    EXPECT_NEAR(100.0 / perUnit, 0.1, 1e-12);
    EXPECT_NEAR(100.0 / fromMetres(toMetres(1.0, Centimeter), Millimeter), 10.0, 1e-12);
}

} // namespace
