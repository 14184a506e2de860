/*
 * Gives a new script its starting text and decides whether a typed name may be used for it.
 */
#include "plugins/overlay/new_script_file.h"

namespace app {

std::string_view newScriptTemplate()
{
    // LuaScript looks these globals up by name and logs one it does not find, so even an empty
    // body avoids that report.
    return "function onInitialize()\n"
           "-- initialization code here\n"
           "end\n"
           "\n"
           "function onLoad()\n"
           "-- initialization code here\n"
           "end\n"
           "\n"
           "function onRender()\n"
           "-- rendering code here.\n"
           "end\n"
           "\n"
           "function onClose()\n"
           "-- deinitialization code here\n"
           "end\n";
}

bool isScriptFileName(const std::wstring& name)
{
    // The same test as isSingleComponent in lua_script.cpp: "a/b" fails, "..a" passes.
    return !name.empty() && name != L"." && name != L".." && name.find(L'/') == std::wstring::npos &&
        name.find(L'\0') == std::wstring::npos;
}

} // namespace app
