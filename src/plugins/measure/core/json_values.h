#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>

// Typed reading of the measurement files' JSON. A number may be written as an integer, an
// unsigned integer, a floating-point number or a boolean (0 or 1); any other JSON type throws the
// library's type error ("type must be number, but is null" for a missing member).
namespace Dodadar::json_values {

// The member, or null when the value is no object or lacks it (reading null then throws).
const nlohmann::json& member(const nlohmann::json& object, const char* key);

double number(const nlohmann::json& value);
// Truncated toward zero and clamped to the 32-bit range (in floating point first, so a huge
// number cannot overflow the conversion); a non-finite number throws std::runtime_error.
int32_t int32(const nlohmann::json& value);
// A colour word: the low 32 bits of the number, so -1 and 4294967295 both read as 0xFFFFFFFF.
// A fraction is cut off; a non-finite number or one beyond 64 bits throws std::runtime_error.
uint32_t word32(const nlohmann::json& value);
std::string text(const nlohmann::json& value);

} // namespace Dodadar::json_values
