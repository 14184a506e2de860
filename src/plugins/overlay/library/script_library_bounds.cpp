/*
 * Refuses costly library calls by measuring their arguments before any work starts. The os.date
 * wrapper raises its own error or hands over to the original, while the search functions only
 * compute, leaving the caller to raise searchRefusal's text. searchWithinBounds takes its name
 * limit from searchNameRoom, so the two agree.
 */
#include "plugins/overlay/library/script_library_bounds.h"

#include "plugins/overlay/host/script_refusal.h"
#include "plugins/overlay/library/script_library_wrap.h"

#include <lua.hpp>

#include <algorithm>
#include <limits>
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

} // namespace

size_t searchNameRoom(std::string_view path)
{
    const auto marks = size_t(std::count(path.begin(), path.end(), *LUA_PATH_MARK));
    if (marks == 0)
        return std::numeric_limits<size_t>::max();
    // Dividing avoids a product that could overflow; each '?' stays counted in the path's size, so
    // the room errs slightly low.
    return path.size() > MaxSearchNames ? 0 : (MaxSearchNames - path.size()) / marks;
}

bool searchWithinBounds(std::string_view name, std::string_view path)
{
    // For the name "a;b" and the path "./?.lua;./?.so", 1 + 1 + 2 * 1 gives 4 templates.
    const auto marks = size_t(std::count(path.begin(), path.end(), *LUA_PATH_MARK));
    // The name is put in first: each of its separators divides every template it goes into.
    const size_t templates = size_t(std::count(path.begin(), path.end(), *LUA_PATH_SEP)) + 1 +
        (marks == 0 ? 0 : marks * size_t(std::count(name.begin(), name.end(), *LUA_PATH_SEP)));
    // The path's size is tested separately because searchNameRoom sets no limit without a '?'.
    return templates <= MaxSearchTemplates && path.size() <= MaxSearchNames && name.size() <= searchNameRoom(path);
}

std::string searchRefusal()
{
    return "path too long (at most " + std::to_string(MaxSearchTemplates) + " templates and " +
        ScriptRefusal::sizeText(MaxSearchNames) + " of file names in overlay scripts)";
}

void install(lua_State* L)
{
    wrapLibraryFunction(L, LUA_OSLIBNAME, "date", &date);
}

} // namespace app::ScriptLibraryBounds
