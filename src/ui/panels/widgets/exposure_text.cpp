/*
 * Translates exposure times between seconds and text: short times are written as fractions, and
 * both fractions and decimals are read back. The reader reports its outcome as a kind, so the
 * caller can tell a usable time from text to reject.
 */
#include "ui/panels/widgets/exposure_text.h"

#include "helper/text.h"
#include "helper/utf8.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace app::QtView {

namespace {

std::optional<int32_t> readInteger(const std::string& text)
{
    size_t used = 0;
    const long long value = helper::parse_integer_c(text.c_str(), &used);
    // A used count of 0 means no number was read; the range check keeps the narrowing cast from
    // changing the value.
    if (used == 0 || value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(value);
}

std::optional<float> readFloat(const std::string& text)
{
    size_t used = 0;
    const float value = helper::parse_float_c(text.c_str(), &used);
    if (used == 0 || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

std::wstring formatExposure(float seconds)
{
    if (seconds > 0.0f && seconds < 0.25f) {
        // Adding 0.5 before truncating rounds to the nearest whole number: 0.008333334 s gives
        // about 120.5, hence "1/120". Zero and negative times take the decimal form.
        const double denominator = std::trunc(1.0 / static_cast<double>(seconds) + 0.5);
        return fmt::format(L"1/{:.0f}", denominator);
    }
    return fmt::format(L"{:.6f}", seconds);
}

ExposureText readExposureText(const std::wstring& text)
{
    std::string utf8;
    try {
        utf8 = helper::wide_to_utf8(text);
    } catch (const std::exception&) {
        return {ExposureText::Unreadable, 0.0f};
    }
    const std::vector<std::string> pieces = helper::split(utf8, '/');
    if (pieces.size() == 2) {
        const auto numerator = readInteger(pieces[0]);
        const auto denominator = readInteger(pieces[1]);
        if (!numerator || !denominator)
            return {ExposureText::Unreadable, 0.0f};
        // Caught before the division, and kept apart from unreadable text.
        if (*denominator == 0)
            return {ExposureText::Ignored, 0.0f};
        // Dividing as floats matters: "1/500" gives 0.002, where integer division would give 0.
        return {ExposureText::Value, static_cast<float>(*numerator) / static_cast<float>(*denominator)};
    }
    const auto seconds = readFloat(pieces.front());
    if (!seconds)
        return {ExposureText::Unreadable, 0.0f};
    return {ExposureText::Value, *seconds};
}

} // namespace app::QtView
