#pragma once

#include <cstddef>

struct lua_State;

// What one string.format of an overlay script may make, known before the library makes it: the
// result keeps within the size of strings scripts may make, and the conversions of numbers to
// decimal digits within MaxDigits (a conversion of 1e308 to 99 decimals takes the library tens
// of microseconds, and one format may hold a hundred thousand of them).
namespace app::ScriptFormatBounds {

inline constexpr size_t MaxDigits = size_t(1) << 15;

// Raises the script error for a format call (its arguments on the stack of L) over the bounds.
// An argument of %s that is neither a string nor a number is turned into its string here, as
// the library would turn it, so that its size is known; a call the library refuses on its own
// is left to the library. Everything else is left as it is.
void check(lua_State* L);

} // namespace app::ScriptFormatBounds
