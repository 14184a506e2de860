#pragma once

#include <cstddef>

struct lua_State;

// The string library as overlay scripts have it: no call of it keeps the script's thread much
// beyond the time limit. The pattern functions (find, match, gmatch, gsub) run on the program's
// own matcher, which looks at the limit while it works, since a pattern can take longer than any
// limit; so do the functions that copy or build in proportion to their arguments (rep, sub,
// upper, lower, reverse: ScriptStringCopies; format: ScriptFormat). No function makes a string
// longer than MaxStringSize, and the functions whose cost their arguments decide (rep, format,
// pack, unpack, packsize) are refused before they start when it would be too high. (Every call
// but of len looks at the limit when it is entered: ScriptCallLimits.)
namespace app::ScriptStringLimits {

inline constexpr size_t MaxStringSize = size_t(64) << 20;

// Replaces the functions of the opened string library of L (which string methods reach too).
void install(lua_State* L);

// The largest string the string library makes now.
size_t maxStringSize();
// Raises the script error for a string of that size when it is over maxStringSize().
void checkSize(lua_State* L, size_t size);

namespace test_seams {
// Another size than MaxStringSize; 0 puts it back. Tests keep it small, so that they do not
// depend on how fast the machine builds long strings.
void set_max_string_size(size_t bytes);
} // namespace test_seams

} // namespace app::ScriptStringLimits
