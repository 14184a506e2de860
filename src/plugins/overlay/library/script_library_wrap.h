#pragma once

struct lua_State;
typedef int (*lua_CFunction)(lua_State* L);

namespace app {

// Puts the wrapper in place of the C function `name` of the global library table `library` of
// L, with the library's function as the wrapper's upvalue 1; nothing when there is no such
// function. Whether it was put in place.
bool wrapLibraryFunction(lua_State* L, const char* library, const char* name, lua_CFunction wrapper);

} // namespace app
