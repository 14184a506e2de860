#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct lua_State;

// Calls of the os and package libraries whose cost their arguments decide, refused before they
// start when it would outlast the time limit by much (the limit stops a script between calls, not
// during one): os.date reads a format of at most MaxDateFormat bytes (each conversion costs the
// C library's strftime), and package.searchpath, which tries to open a file for every template
// of its path, takes at most MaxSearchTemplates templates and MaxSearchNames bytes of the file
// names they make, counted with the name in place (ScriptSearchPath refuses such a search, and
// require's search of Lua files keeps to the same bounds).
namespace app::ScriptLibraryBounds {

inline constexpr size_t MaxDateFormat = size_t(4) << 10;
inline constexpr size_t MaxSearchTemplates = 256;
inline constexpr size_t MaxSearchNames = size_t(1) << 20;

// Replaces os.date of the opened libraries of L.
void install(lua_State* L);

// The most bytes a name may have for the file names of the path, each '?' replaced by it, to keep
// within MaxSearchNames (no bound where the path has no '?'; 0 where the path alone passes it).
size_t searchNameRoom(std::string_view path);
// Whether a search of the name (as the templates take it) over the path keeps within the bounds:
// the templates it makes (those of the path and those that the name's ';' divide) and the bytes
// of their file names.
bool searchWithinBounds(std::string_view name, std::string_view path);
// Why a search is refused, for its message.
std::string searchRefusal();

} // namespace app::ScriptLibraryBounds
