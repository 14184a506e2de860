/*
 * Derives a camera's display name, serial number and id from strings that the caller has already
 * read. The functions keep no state, so equal input gives equal results.
 */
#include "vcaplib/v4l2/identity.h"

#include <charconv>

namespace VcapLib::v4l2 {

std::string clean_name(std::string_view card, std::string_view fallback)
{
    std::string name;
    for (const char c : card) {
        const auto u = static_cast<unsigned char>(c);
        // Compared as unsigned, so UTF-8 bytes from 0x80 up are kept even where char is signed.
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f)
            continue;
        name += c;
    }
    const auto first = name.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string(fallback);
    name.erase(0, first);
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

uint64_t stable_hash(std::string_view text)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::optional<int64_t> serial_number(std::string_view usb_serial, std::string_view port_path, int index)
{
    if (!usb_serial.empty()) {
        uint64_t value = 0;
        // Sixteen digits fill exactly 64 bits, so the conversion cannot overflow. "1A2B" gives
        // 6699; a value with the top bit set comes out negative.
        const bool hex = usb_serial.size() <= 16 && usb_serial.find_first_not_of("0123456789abcdefABCDEF") ==
                                                        std::string_view::npos;
        if (hex) {
            std::from_chars(usb_serial.data(), usb_serial.data() + usb_serial.size(), value, 16);
            return static_cast<int64_t>(value);
        }
        return static_cast<int64_t>(stable_hash(usb_serial));
    }
    if (port_path.empty())
        return std::nullopt;
    std::string where(port_path);
    // Index 0 hashes the bare path, index 1 the path with "-video-index1". device_id differs: it
    // appends the index even when it is 0.
    if (index > 0)
        where += "-video-index" + std::to_string(index);
    return static_cast<int64_t>(stable_hash(where));
}

std::string device_id(std::string_view port_path, int index, std::string_view devnode)
{
    if (port_path.empty())
        return "v4l2:" + std::string(devnode);
    return "v4l2:" + std::string(port_path) + "-video-index" + std::to_string(index);
}

} // namespace VcapLib::v4l2
