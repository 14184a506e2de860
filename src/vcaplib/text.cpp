/*
 * Converts between UTF-8 and wide text without ever reporting an error: what cannot be converted
 * becomes U+FFFD. Both directions treat one wchar_t as one whole code point, as on Linux, and know
 * no surrogate pairs.
 */
#include "vcaplib/text.h"

#include <cstdint>

namespace VcapLib::text {

std::wstring widen(std::string_view s)
{
    std::wstring out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<uint8_t>(s[i]);
        int extra = 0;
        uint32_t cp = 0;
        // The smallest value that needs this many bytes. It exposes overlong forms: C0 80 decodes
        // to 0, below 0x80, and is refused.
        uint32_t min = 0;
        if (b < 0x80) {
            out += static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        if ((b & 0xe0) == 0xc0) {
            extra = 1, cp = b & 0x1f, min = 0x80;
        } else if ((b & 0xf0) == 0xe0) {
            extra = 2, cp = b & 0x0f, min = 0x800;
        } else if ((b & 0xf8) == 0xf0) {
            extra = 3, cp = b & 0x07, min = 0x10000;
        } else {
            out += L'\uFFFD';
            ++i;
            continue;
        }
        size_t j = i + 1;
        for (; j < s.size() && j <= i + static_cast<size_t>(extra); ++j) {
            const auto c = static_cast<uint8_t>(s[j]);
            // The byte that breaks a sequence is not consumed, so it is decoded afresh. E2 82 41
            // gives one U+FFFD for the first two bytes and then "A".
            if ((c & 0xc0) != 0x80)
                break;
            cp = (cp << 6) | (c & 0x3f);
        }
        if (j != i + 1 + static_cast<size_t>(extra) || cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
            out += L'\uFFFD';
            i = j > i + 1 ? j : i + 1;
            continue;
        }
        out += static_cast<wchar_t>(cp);
        i = j;
    }
    return out;
}

std::string narrow(std::wstring_view w)
{
    std::string out;
    out.reserve(w.size());
    for (wchar_t wc : w) {
        auto cp = static_cast<uint32_t>(wc);
        // Surrogates and values beyond Unicode have no UTF-8 form. The rest is split into groups
        // of six bits: U+20AC becomes E2 82 AC.
        if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            cp = 0xfffd;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xc0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xe0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        }
    }
    return out;
}

} // namespace VcapLib::text
