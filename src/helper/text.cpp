/*
 * Splits text and reads numbers the same way whatever locale the user has set. The number
 * functions hand one shared "C" locale object to the C library's conversions, so the decimal
 * separator is a point in each of them. is_float judges a whole text, while the parse functions
 * convert a prefix and report its length.
 */
#include "helper/text.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace helper {

namespace {

locale_t c_locale()
{
    // Built on the first call and shared from then on, so no caller may free it.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

} // namespace

std::vector<std::string> split(std::string_view text, char delimiter)
{
    std::vector<std::string> pieces;
    size_t pos = 0;
    for (;;) {
        const size_t next = text.find(delimiter, pos);
        if (next == std::string_view::npos) {
            // Added even when empty: for "a," pos is 2, the text's size, and substr gives "".
            pieces.emplace_back(text.substr(pos));
            return pieces;
        }
        pieces.emplace_back(text.substr(pos, next - pos));
        pos = next + 1;
    }
}

bool is_float(std::string_view text)
{
    // Decimal notation only: digits, one sign, a point and an exponent. Words such as inf or
    // nan and hexadecimal floats are not numbers a user types.
    if (text.empty())
        return false;
    for (char c : text) {
        const bool allowed = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
        if (!allowed)
            return false;
    }
    const std::string copy(text);
    char* end = nullptr;
    // strtof_l sets errno only on failure, so an old ERANGE must go first.
    errno = 0;
    const float value = strtof_l(copy.c_str(), &end, c_locale());
    // "1-2" passes the character check, but conversion stops at the second sign.
    if (end != copy.c_str() + copy.size())
        return false;
    // An overflow does not read as a number.
    return !(errno == ERANGE && std::isinf(value));
}

double parse_double_c(const char* text, size_t* used)
{
    char* end = nullptr;
    const double value = strtod_l(text, &end, c_locale());
    if (used)
        *used = static_cast<size_t>(end - text);
    return value;
}

float parse_float_c(const char* text, size_t* used)
{
    char* end = nullptr;
    const float value = strtof_l(text, &end, c_locale());
    if (used)
        *used = static_cast<size_t>(end - text);
    return value;
}

// A value out of range comes back as the nearest long long limit.
long long parse_integer_c(const char* text, size_t* used)
{
    char* end = nullptr;
    const long long value = strtoll_l(text, &end, 10, c_locale());
    if (used)
        *used = static_cast<size_t>(end - text);
    return value;
}

} // namespace helper
