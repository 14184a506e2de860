/*
 * Cuts a script's path down to the name it goes by.
 */
#include "plugins/overlay/script_entry.h"

std::wstring scriptFileName(const std::wstring& path)
{
    const size_t slash = path.rfind(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring scriptName(const std::wstring& path)
{
    std::wstring name = scriptFileName(path);
    if (name == L"." || name == L"..")
        return name;
    // Only the last dot counts: "a.b.lua" gives "a.b", and ".lua" stays ".lua".
    const size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos && dot != 0)
        name.resize(dot);
    return name;
}
