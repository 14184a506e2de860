/*
 * Converts between wide strings and UTF-8 by its own bit arithmetic, independent of the locale.
 * Both directions share is_code_point as their range rule. utf8_to_wide and wide_to_utf8 throw at
 * the first malformed unit; the log and message variants put '?' in its place. The path functions
 * pass through UTF-8 text, and to_path and from_path throw as the strict conversions do.
 */
#include "helper/utf8.h"

#include <stdexcept>

namespace helper {

namespace {

[[noreturn]] void bad_conversion()
{
    throw std::range_error("bad conversion");
}

bool is_code_point(char32_t cp)
{
    return cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

// The check comes before any push, so a refused value leaves out unchanged. U+20AC takes the
// three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t cp)
{
    if (!is_code_point(cp))
        bad_conversion();
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace

std::wstring utf8_to_wide(std::string_view text)
{
    static_assert(sizeof(wchar_t) == 4, "wide strings hold one code point per unit");
    std::wstring out;
    // A code point takes at least one byte, so the byte count is always enough room.
    out.reserve(text.size());
    // Unsigned bytes keep the comparisons with 0x80 right where char is signed.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char lead = *p++;
        if (lead < 0x80) {
            out.push_back(static_cast<wchar_t>(lead));
            continue;
        }
        // The lead byte settles how many bytes follow, the value's top bits and the smallest value
        // that needs this length.
        int extra;
        char32_t cp;
        char32_t min;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1, cp = lead & 0x1F, min = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, cp = lead & 0x0F, min = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, cp = lead & 0x07, min = 0x10000;
        } else {
            bad_conversion(); // a continuation byte or an invalid lead byte
        }
        // Must precede the loop, which reads without looking at end.
        if (end - p < extra)
            bad_conversion();
        for (int i = 0; i < extra; ++i) {
            const unsigned char c = *p++;
            if ((c & 0xC0) != 0x80)
                bad_conversion();
            cp = (cp << 6) | (c & 0x3F);
        }
        // C0 80 decodes to 0, below the two-byte minimum 0x80, and ED A0 80 to the surrogate D800;
        // both are refused.
        if (cp < min || !is_code_point(cp))
            bad_conversion();
        out.push_back(static_cast<wchar_t>(cp));
    }
    return out;
}

std::string wide_to_utf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text)
        append_utf8(out, static_cast<char32_t>(c));
    return out;
}

std::string utf8_for_log(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        const auto cp = static_cast<char32_t>(c);
        if (is_code_point(cp))
            append_utf8(out, cp);
        else
            out.push_back('?');
    }
    return out;
}

std::wstring wide_for_message(std::string_view text)
{
    try {
        return utf8_to_wide(text);
    } catch (const std::range_error&) {
        std::wstring ascii;
        ascii.reserve(text.size());
        for (const char c : text)
            ascii.push_back(static_cast<unsigned char>(c) < 0x80 ? static_cast<wchar_t>(c) : L'?');
        return ascii;
    }
}

std::filesystem::path to_path(std::wstring_view path)
{
    const std::string utf8 = wide_to_utf8(path);
    // The char8_t string marks the bytes as UTF-8 for the path constructor.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Linux file names may hold arbitrary bytes; a name that is not UTF-8 throws here.
std::wstring from_path(const std::filesystem::path& path)
{
    return utf8_to_wide(path_utf8(path));
}

std::string path_utf8(const std::filesystem::path& path)
{
    const std::u8string u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

} // namespace helper

std::string utf8_from_wide(std::wstring_view text)
{
    if (text.empty())
        return {};
    return helper::wide_to_utf8(text);
}
