#pragma once

#include <optional>
#include <string_view>

struct lua_State;
typedef int (*lua_CFunction)(lua_State* L);

namespace app {

// Puts the wrapper in place of the C function `name` of the global library table `library` of
// L, with the library's function as the wrapper's upvalue 1; nothing when there is no such
// function. Whether it was put in place.
bool wrapLibraryFunction(lua_State* L, const char* library, const char* name, lua_CFunction wrapper);

// The text of argument `arg` as the library's functions read a string argument: a string, or a
// number turned into its text (in place, as the library turns it); nothing for another value,
// which the library refuses. A look at an argument before the library's function runs reads it
// this way, so that it sees what the function will use.
std::optional<std::string_view> argumentText(lua_State* L, int arg);

} // namespace app
