#include "helper/device_file_name.h"

namespace helper {

namespace {

bool replaced(wchar_t c)
{
    switch (c) {
    case L'<':
    case L'>':
    case L':':
    case L'"':
    case L'/':
    case L'\\':
    case L'?':
    case L'*':
        return true;
    default:
        // C0 controls (NUL among them), DEL and the C1 controls: a newline or an escape in a
        // file name misleads every listing that shows it.
        return c < 0x20 || (c >= 0x7F && c <= 0x9F);
    }
}

} // namespace

std::wstring clean_file_base(std::wstring_view display_name)
{
    std::wstring base(display_name);
    for (wchar_t& c : base) {
        if (replaced(c))
            c = L'_';
    }
    return base;
}

} // namespace helper
