#include "plugins/overlay/library/script_search_path.h"

#include "plugins/overlay/library/script_named_files.h"

#include <lua.hpp>

#include <algorithm>
#include <string>
#include <string_view>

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

bool readable(const std::string& file)
{
    ScriptNamedFiles::Failure failure;
    const int fd = ScriptNamedFiles::openRegular(file.c_str(), O_RDONLY, failure);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

int search(lua_State* L)
{
    // The last first, as the library's reads them: a call with several wrong arguments names the
    // same one.
    const std::string_view replacement = luaL_optstring(L, 4, LUA_DIRSEP);
    const std::string_view separator = luaL_optstring(L, 3, ".");
    const std::string_view path = ScriptNamedFiles::name(L, 2);
    std::string name = ScriptNamedFiles::name(L, 1);
    if (!separator.empty())
        name = replaced(name, separator, replacement);
    std::string notFound;
    size_t from = 0;
    while (true) {
        const size_t end = std::min(path.find(*LUA_PATH_SEP, from), path.size());
        const std::string file = replaced(path.substr(from, end - from), LUA_PATH_MARK, name);
        if (readable(file)) {
            lua_pushlstring(L, file.data(), file.size());
            return 1;
        }
        notFound.append(notFound.empty() ? "no file '" : "\n\tno file '").append(file).append("'");
        if (end == path.size())
            break;
        from = end + 1;
    }
    luaL_pushfail(L);
    lua_pushlstring(L, notFound.data(), notFound.size());
    return 2;
}

} // namespace app::ScriptSearchPath
