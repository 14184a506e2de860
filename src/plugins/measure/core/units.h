#pragma once

#include <string>
#include <vector>

// The length units a magnification can be calibrated in. Unit numbers are stored nowhere; the
// configuration files keep the unit's name.
namespace Dodadar {

enum Unit : int {
    Centimeter = 0,
    Decimeter = 1,
    Foot = 2,
    Inch = 3,
    Kilometer = 4,
    Meter = 5,
    Microinch = 6,
    Micrometer = 7,
    Mil = 8,
    Mile = 9,
    Millimeter = 10,
    Nanometer = 11,
    Yard = 12,
};

inline constexpr int unitCount = 13;

// "Centimeter" ... "Yard"; "Unknown" for a number outside the table.
std::wstring unitName(int unit);
// The number whose name equals the text exactly (case and all); 0 (Centimeter) for any other
// text, so "meter" and "cm" both mean centimetres.
int unitFromName(const std::wstring& name);
// "cm" ... "yd" (the micro units with U+00B5); "Unknown" for a number outside the table.
std::wstring unitSymbol(int unit);
// The 13 names in unit order.
std::vector<std::wstring> unitNames();

// value × metres per unit; a number outside the table returns the value unchanged.
double toMetres(double value, int unit);
// value ÷ metres per unit; a number outside the table returns the value unchanged.
double fromMetres(double metres, int unit);

} // namespace Dodadar
