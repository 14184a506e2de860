#pragma once

// Text conversions of the library. Names from devices are UTF-8; the library hands out wide
// texts. A byte sequence that is not UTF-8 becomes U+FFFD rather than failing, since a device
// name must never make a list or an open fail.

#include <string>
#include <string_view>

namespace VcapLib::text {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

} // namespace VcapLib::text
