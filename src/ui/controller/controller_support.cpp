/*
 * Looks up translated texts by key and fills in their placeholders; the variants with arguments
 * all end in format_pattern, where a malformed translation is caught and logged, so the caller
 * still gets a text to show.
 */
#include "ui/controller/controller_support.h"

#include "helper/localization.h"
#include "helper/utf8.h"

#include <fmt/format.h>

namespace app::controller {

std::wstring text(const char* key)
{
    return Localization::getString(key);
}

std::wstring formatted(const char* key, const std::wstring& argument)
{
    return format_text(text(key), argument);
}

namespace {

// The pattern formatted with the arguments; the pattern itself when it is no valid format.
template <typename... Arguments>
std::wstring format_pattern(const std::wstring& pattern, const Arguments&... arguments)
{
    // fmt::runtime is needed because a translation is known only at run time and cannot be checked
    // by the compiler. Pattern and arguments are formatted as UTF-8, and only the result is
    // widened again.
    try {
        return helper::utf8_to_wide(
            fmt::format(fmt::runtime(helper::wide_to_utf8(pattern)), helper::wide_to_utf8(arguments)...));
    } catch (const fmt::format_error& e) {
        // A placeholder without an argument, such as "{1}" when one argument was given, lands here
        // too. Surplus arguments are no error: fmt ignores them.
        spdlog::warn("The text '{}' is not a valid format: {}", helper::utf8_for_log(pattern), e.what());
        return pattern;
    }
}

} // namespace

std::wstring format_text(const std::wstring& pattern, const std::wstring& argument)
{
    return format_pattern(pattern, argument);
}

std::wstring format_text(const std::wstring& pattern, const std::wstring& first, const std::wstring& second)
{
    return format_pattern(pattern, first, second);
}

std::wstring formatted(const char* key, const std::wstring& first, const std::wstring& second)
{
    return format_text(text(key), first, second);
}

std::wstring formatted(const char* key, const std::wstring& first, const std::wstring& second,
                       const std::wstring& third)
{
    return format_pattern(text(key), first, second, third);
}

std::wstring formatted(const char* key, const std::wstring& first, const std::wstring& second,
                       const std::wstring& third, const std::wstring& fourth)
{
    return format_pattern(text(key), first, second, third, fourth);
}

std::wstring deviceTab()
{
    return text("Menu/Tab/Device");
}

std::wstring deviceGroup()
{
    return text("Menu/Group/DeviceSettings");
}

} // namespace app::controller
