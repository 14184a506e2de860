#pragma once

#include <cstddef>
#include <string>

struct lua_State;

// How a bound of overlay scripts refuses a call that would take too long or too much: a script
// error that names the function, as the library's own errors of arguments do, and marks the
// entry as stopped by a bound (the log then names the script, and stops count towards
// switching the script off).
namespace app::ScriptRefusal {

// "bad argument #arg to 'name' (reason)", with the name the script called the function by.
[[noreturn]] void argument(lua_State* L, int arg, const std::string& reason);

// A size for messages: "64 MiB", "16 KiB" or "100 bytes".
std::string sizeText(size_t bytes);

} // namespace app::ScriptRefusal
