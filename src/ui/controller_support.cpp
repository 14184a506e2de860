/*
 * Looks up translated texts by key and fills an argument into them.
 */
#include "ui/controller_support.h"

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
    // The pattern is known only at run time, so a bad one shows up as a format_error here and not
    // when compiling. Braces inside the argument are inserted as they are.
    const std::wstring pattern = text(key);
    try {
        return helper::utf8_to_wide(
            fmt::format(fmt::runtime(helper::wide_to_utf8(pattern)), helper::wide_to_utf8(argument)));
    } catch (const fmt::format_error& e) {
        spdlog::warn("The text of '{}' is not a valid format: {}", key, e.what());
        return pattern;
    }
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
