#include "vcaplib/guid.h"

#include <cstdio>

namespace VcapLib {

std::string subtype_name(const GUID& subtype)
{
    struct Named {
        GUID subtype;
        const char* name;
    };
    static constexpr Named rgb[] = {
        {MediaSubtype::RGB32, "RGB32"}, {MediaSubtype::RGB24, "RGB24"}, {MediaSubtype::RGB565, "RGB565"},
        {MediaSubtype::RGB555, "RGB555"}, {MediaSubtype::RGB8, "RGB8"}, {MediaSubtype::RGB64, "RGB64"},
    };
    for (const auto& n : rgb)
        if (n.subtype == subtype)
            return n.name;
    if (is_fourcc_subtype(subtype)) {
        std::string code;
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
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

} // namespace VcapLib
