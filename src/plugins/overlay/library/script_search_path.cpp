#include "plugins/overlay/library/script_search_path.h"

#include "plugins/overlay/host/script_refusal.h"
#include "plugins/overlay/library/script_library_bounds.h"
#include "plugins/overlay/library/script_named_files.h"

#include <lua.hpp>

#include <algorithm>
#include <optional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace app::ScriptSearchPath {

namespace {

// Every occurrence of `what` in the text replaced by `with`, from the left.
std::string replaced(std::string_view text, std::string_view what, std::string_view with)
{
    std::string out;
    size_t from = 0;
    for (size_t at; (at = text.find(what, from)) != std::string_view::npos; from = at + what.size())
        out.append(text.substr(from, at - from)).append(with);
    return out.append(text.substr(from));
}

// The name as the templates take it, every separator replaced; nothing when that would be more
// than `room` bytes. Measured before it is made: a long replacement makes a short name huge.
std::optional<std::string> templateName(std::string_view name, std::string_view separator, std::string_view replacement,
                                        size_t room)
{
    size_t size = name.size();
    if (!separator.empty()) {
        size_t found = 0;
        for (size_t at = name.find(separator); at != std::string_view::npos;
             at = name.find(separator, at + separator.size()))
            ++found;
        // At most the name's length over the replacement's: no overflow.
        size = size - found * separator.size() + found * replacement.size();
    }
    if (size > room)
        return std::nullopt;
    return separator.empty() ? std::string(name) : replaced(name, separator, replacement);
}

bool readable(const std::string& file)
{
    ScriptNamedFiles::Failure failure;
    const int fd = ScriptNamedFiles::openRegular(file.c_str(), O_RDONLY, failure);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// The count of results pushed: the file, or fail and the message; none when the search would pass
// the bounds.
int searchWithin(lua_State* L, std::string_view name, std::string_view path, std::string_view separator,
                 std::string_view replacement)
{
    // A path without a '?' takes no name: it is not made.
    const bool named = path.find(*LUA_PATH_MARK) != std::string_view::npos;
    const auto inTemplates = named
                                 ? templateName(name, separator, replacement, ScriptLibraryBounds::searchNameRoom(path))
                                 : std::optional<std::string>(std::in_place);
    if (!inTemplates || !ScriptLibraryBounds::searchWithinBounds(*inTemplates, path))
        return 0;
    // The name first, then the file names: a ';' of the name divides them, as in the library.
    const std::string files = replaced(path, LUA_PATH_MARK, *inTemplates);
    std::string notFound;
    size_t from = 0;
    while (true) {
        const size_t end = std::min(files.find(*LUA_PATH_SEP, from), files.size());
        const std::string file = files.substr(from, end - from);
        if (readable(file)) {
            lua_pushlstring(L, file.data(), file.size());
            return 1;
        }
        notFound.append(notFound.empty() ? "no file '" : "\n\tno file '").append(file).append("'");
        if (end == files.size())
            break;
        from = end + 1;
    }
    luaL_pushfail(L);
    lua_pushlstring(L, notFound.data(), notFound.size());
    return 2;
}

} // namespace

int search(lua_State* L)
{
    // The last first, as the library's reads them: a call with several wrong arguments names the
    // same one.
    const std::string_view replacement = luaL_optstring(L, 4, LUA_DIRSEP);
    const std::string_view separator = luaL_optstring(L, 3, ".");
    const std::string_view path = ScriptNamedFiles::name(L, 2);
    const std::string_view name = ScriptNamedFiles::name(L, 1);
    const int results = searchWithin(L, name, path, separator, replacement);
    if (results == 0)
        ScriptRefusal::argument(L, 2, ScriptLibraryBounds::searchRefusal());
    return results;
}

int searchWithinBounds(lua_State* L, std::string_view name, std::string_view path)
{
    return searchWithin(L, name, path, ".", LUA_DIRSEP);
}

} // namespace app::ScriptSearchPath
