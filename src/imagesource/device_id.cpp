#include "imagesource/device_id.h"

#include <algorithm>

namespace cvn_imagesource {

std::wstring DeviceID::display_name() const
{
    if (serial.empty())
        return name;
    return name + L" (" + serial + L")";
}

bool DeviceID::operator==(const DeviceID& other) const
{
    return name == other.name && serial == other.serial;
}

bool DeviceID::operator<(const DeviceID& other) const
{
    // wchar_t is signed; compare as unsigned code points so the order never depends on that.
    const std::wstring a = display_name();
    const std::wstring b = other.display_name();
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](wchar_t x, wchar_t y) {
        return static_cast<uint32_t>(x) < static_cast<uint32_t>(y);
    });
}

} // namespace cvn_imagesource
