#include "plugins/overlay/library/script_library_bounds.h"

#include "plugins/overlay/host/script_refusal.h"
#include "plugins/overlay/library/script_library_wrap.h"

#include <lua.hpp>

#include <algorithm>
#include <string>
#include <string_view>

namespace app::ScriptLibraryBounds {

namespace {

// os.date, the library's (upvalue 1).
int date(lua_State* L)
{
    if (const auto format = argumentText(L, 1); format && format->size() > MaxDateFormat)
        ScriptRefusal::argument(L, 1, "format too long (at most " + ScriptRefusal::sizeText(MaxDateFormat) +
                                          " in overlay scripts)");
    return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

// package.searchpath, the library's (upvalue 1).
int searchpath(lua_State* L)
{
    // A number for the name is its text, as long as the library makes it.
    const auto name = argumentText(L, 1);
    const auto path = argumentText(L, 2);
    if (name && path && !searchWithinBounds(name->size(), *path))
        ScriptRefusal::argument(L, 2, searchRefusal());
    return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

} // namespace

bool searchWithinBounds(size_t nameLength, std::string_view path)
{
    const size_t templates = size_t(std::count(path.begin(), path.end(), *LUA_PATH_SEP)) + 1;
    // Every mark of the path is replaced by the name.
    const size_t marks = size_t(std::count(path.begin(), path.end(), *LUA_PATH_MARK));
    return templates <= MaxSearchTemplates && path.size() <= MaxSearchNames &&
        (marks == 0 || nameLength <= (MaxSearchNames - path.size()) / marks);
}

std::string searchRefusal()
{
    return "path too long (at most " + std::to_string(MaxSearchTemplates) + " templates and " +
        ScriptRefusal::sizeText(MaxSearchNames) + " of file names in overlay scripts)";
}

void install(lua_State* L)
{
    wrapLibraryFunction(L, LUA_OSLIBNAME, "date", &date);
    wrapLibraryFunction(L, LUA_LOADLIBNAME, "searchpath", &searchpath);
}

} // namespace app::ScriptLibraryBounds
