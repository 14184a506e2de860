#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace helper {

// Splits at every delimiter: "a,,b" gives "a", "" and "b"; "a," gives "a" and ""; "" gives one
// empty piece.
std::vector<std::string> split(std::string_view text, char delimiter);

// True when the whole text is one floating-point number in the C locale's notation ("3.5",
// "-2", "1e5", ".5", "1."); blanks, an empty text or any trailing character give false.
bool is_float(std::string_view text);

// Number parsing with the C library's rules under the C locale, whatever the user's locale:
// leading blanks and a sign are accepted and conversion stops at the first character that does
// not fit; *used (when given) receives the number of characters used (0 when there was none).
double parse_double_c(const char* text, size_t* used = nullptr);
float parse_float_c(const char* text, size_t* used = nullptr);
long long parse_integer_c(const char* text, size_t* used = nullptr);

} // namespace helper
