#pragma once

#include <optional>
#include <string>

namespace app::QtView {

// An exposure time as the exposure widget shows it: below a quarter second as a fraction
// "1/N" (N rounded to the nearest integer), otherwise in seconds with six decimals. A time of
// 0 or below is written in seconds too ("0.000000").
std::wstring formatExposure(float seconds);

// What a typed exposure text means.
struct ExposureText {
    enum Kind {
        Value,      // seconds holds the typed time
        Ignored,    // a fraction with the denominator 0
        Unreadable, // no number where one was expected
    };
    Kind kind;
    float seconds;
};

// Reads a typed exposure time, with "." as decimal point whatever the user's locale: "N/D"
// with two integers is N divided by D, anything else is read as one number from its start
// (leading blanks skipped, trailing characters ignored, "2e-3" allowed). A number that does
// not fit (an integer beyond 32 bits, a float beyond its range, "inf", "nan") is unreadable.
ExposureText readExposureText(const std::wstring& text);

} // namespace app::QtView
