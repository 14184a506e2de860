/*
 * Reads numbers, colours and text from parsed JSON, checking the range of a floating-point number
 * before it becomes an integer, because an out-of-range conversion is undefined.
 */
#include "plugins/measure/core/json_values.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace Dodadar::json_values {

const nlohmann::json& member(const nlohmann::json& object, const char* key)
{
    // Static, because the function returns a reference that must outlive the call.
    static const nlohmann::json null;
    if (!object.is_object())
        return null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

double number(const nlohmann::json& value)
{
    // The library refuses to read a boolean as a double, so it is converted here.
    if (value.is_boolean())
        return value.get<bool>() ? 1.0 : 0.0;
    return value.get<double>();
}

int32_t int32(const nlohmann::json& value)
{
    constexpr int64_t lo = std::numeric_limits<int32_t>::min();
    constexpr int64_t hi = std::numeric_limits<int32_t>::max();
    // Tested first because the library also counts unsigned values as integers: read as int64_t,
    // 18446744073709551615 would turn into -1 and escape the clamp.
    if (value.is_number_unsigned()) {
        const uint64_t v = value.get<uint64_t>();
        return v > static_cast<uint64_t>(hi) ? static_cast<int32_t>(hi) : static_cast<int32_t>(v);
    }
    if (value.is_number_integer()) {
        const int64_t v = value.get<int64_t>();
        return static_cast<int32_t>(v < lo ? lo : v > hi ? hi : v);
    }
    const double v = number(value);
    if (!std::isfinite(v))
        throw std::runtime_error("measure file: a number is not finite");
    // Both limits are exact in double; 3e9 gives 2147483647 and -2.7 gives -2.
    if (v <= static_cast<double>(lo))
        return static_cast<int32_t>(lo);
    if (v >= static_cast<double>(hi))
        return static_cast<int32_t>(hi);
    return static_cast<int32_t>(v);
}

uint32_t word32(const nlohmann::json& value)
{
    if (value.is_number_unsigned())
        return static_cast<uint32_t>(value.get<uint64_t>());
    if (value.is_number_integer())
        return static_cast<uint32_t>(value.get<int64_t>());
    const double v = number(value);
    // 2^63: beyond it no 64-bit integer holds the number.
    if (!std::isfinite(v) || std::fabs(v) >= 9223372036854775808.0)
        throw std::runtime_error("measure file: a colour is out of range");
    // Goes through int64_t, since converting a negative double straight to unsigned is undefined;
    // -1.0 gives 0xFFFFFFFF.
    return static_cast<uint32_t>(static_cast<int64_t>(v));
}

std::string text(const nlohmann::json& value)
{
    return value.get<std::string>();
}

} // namespace Dodadar::json_values
