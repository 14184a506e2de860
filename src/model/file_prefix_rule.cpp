#include "model/file_prefix_rule.h"

#include "helper/utf8.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>

namespace app {

namespace {

constexpr std::wstring_view ForbiddenCharacters = L"<>:\"/\\|?*";
constexpr size_t MaximumBytes = 255;

bool isControl(wchar_t c)
{
    return c < 0x20 || c == 0x7F;
}

// CON, PRN, AUX, NUL, COM1..COM9 and LPT1..LPT9, compared without regard to ASCII case.
bool isDeviceName(std::wstring_view name)
{
    static constexpr std::array<std::wstring_view, 4> Plain = {L"CON", L"PRN", L"AUX", L"NUL"};
    std::wstring upper(name);
    for (wchar_t& c : upper) {
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    if (std::find(Plain.begin(), Plain.end(), upper) != Plain.end())
        return true;
    if (upper.size() == 4 && (upper.starts_with(L"COM") || upper.starts_with(L"LPT")))
        return upper[3] >= L'1' && upper[3] <= L'9';
    return false;
}

} // namespace

bool is_usable_file_prefix(const std::wstring& text)
{
    if (text.empty() || text == L"." || text == L"..")
        return false;
    for (const wchar_t c : text) {
        if (isControl(c) || ForbiddenCharacters.find(c) != std::wstring_view::npos)
            return false;
    }
    if (text.back() == L'.' || text.back() == L' ')
        return false;
    if (isDeviceName(std::wstring_view(text).substr(0, text.find(L'.'))))
        return false;
    try {
        return helper::wide_to_utf8(text).size() <= MaximumBytes;
    } catch (const std::range_error&) {
        // A unit that is no code point cannot be written as a file name.
        return false;
    }
}

} // namespace app
