#pragma once

#include <cstddef>

struct lua_State;

// What one string.pack, string.unpack or string.packsize of an overlay script may cost, known
// before the library runs it. The library builds a pack's padding before it looks at the size
// of the result ("c200000000" fills 200 MB), so the size of the result is worked out from the
// format first and kept within the size of strings scripts may make; and a format holds at most
// MaxFormat bytes, which bounds the values an unpack pushes and the options the library reads.
namespace app::ScriptPackBounds {

inline constexpr size_t MaxFormat = size_t(16) << 10;

// Raises the script error for a pack call (its arguments on the stack of L) over the bounds; a
// call the library refuses on its own is left to the library.
void checkPack(lua_State* L);
// The same for unpack and packsize: the length of the format.
void checkFormat(lua_State* L);

} // namespace app::ScriptPackBounds
