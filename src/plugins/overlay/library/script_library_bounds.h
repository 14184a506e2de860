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
// names they make. require's search of Lua files keeps to the same bounds.
namespace app::ScriptLibraryBounds {

inline constexpr size_t MaxDateFormat = size_t(4) << 10;
inline constexpr size_t MaxSearchTemplates = 256;
inline constexpr size_t MaxSearchNames = size_t(1) << 20;

// Replaces os.date and package.searchpath of the opened libraries of L.
void install(lua_State* L);

// Whether a search for a name of that length over the path keeps within the bounds.
bool searchWithinBounds(size_t nameLength, std::string_view path);
// Why a search is refused, for its message.
std::string searchRefusal();

} // namespace app::ScriptLibraryBounds
