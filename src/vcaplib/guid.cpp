/*
 * Converts GUIDs to registry-form text and back, and gives media subtypes their short names,
 * falling back to the registry form when a subtype is neither a listed RGB one nor a
 * four-character code.
 */
#include "vcaplib/guid.h"

#include <cstdio>

namespace VcapLib {

std::string subtype_name(const GUID& subtype)
{
    struct Named {
        GUID subtype;
        const char* name;
    };
    // Searched before the four-character test because RGB64 also has that pattern: its code is
    // RGB6, and that is the name it would get below.
    static constexpr Named rgb[] = {
        {MediaSubtype::RGB32, "RGB32"}, {MediaSubtype::RGB24, "RGB24"}, {MediaSubtype::RGB565, "RGB565"},
        {MediaSubtype::RGB555, "RGB555"}, {MediaSubtype::RGB8, "RGB8"}, {MediaSubtype::RGB64, "RGB64"},
    };
    for (const auto& n : rgb)
        if (n.subtype == subtype)
            return n.name;
    if (is_fourcc_subtype(subtype)) {
        std::string code;
        // The first character sits in the lowest byte: 0x20363159 gives 'Y', '1', '6', ' ', and
        // trimming the blank leaves "Y16".
        for (int i = 0; i < 4; ++i)
            code += static_cast<char>((subtype.Data1 >> (8 * i)) & 0xff);
        while (!code.empty() && code.back() == ' ')
            code.pop_back();
        return code;
    }
    return to_string(subtype);
}

std::string to_string(const GUID& g)
{
    // The text takes 38 characters plus the terminating zero, so 40 bytes hold it.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

std::optional<GUID> guid_from_text(std::string_view text)
{
    // Positions of the 32 hexadecimal digits in "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
    if (text.size() != 38 || text.front() != '{' || text.back() != '}' || text[9] != '-' || text[14] != '-' ||
        text[19] != '-' || text[24] != '-')
        return std::nullopt;
    uint8_t bytes[16];
    size_t pos = 1;
    for (auto& byte : bytes) {
        // Steps over a hyphen, whose place was checked above; hyphens fall only between whole
        // bytes.
        if (pos == 9 || pos == 14 || pos == 19 || pos == 24)
            ++pos;
        int value = 0;
        for (int half = 0; half < 2; ++half, ++pos) {
            const char c = text[pos];
            int digit = 0;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return std::nullopt;
            // The first digit is the high half: "7f" gives 7 * 16 + 15 = 127.
            value = value * 16 + digit;
        }
        byte = static_cast<uint8_t>(value);
    }
    GUID g;
    // The bytes are in written order, most significant first, so shifts build the numbers the same
    // way on any machine.
    g.Data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
              static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    g.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    g.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = bytes[8 + i];
    return g;
}

} // namespace VcapLib
