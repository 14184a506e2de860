#include "plugins/overlay/library/script_execute.h"

#include "plugins/overlay/host/script_commands.h"

#include <lua.hpp>

#include <cerrno>

#include <unistd.h>

namespace app::ScriptExecute {

namespace {

// As the library's: without a command, whether a shell is there; with one, what luaL_execresult
// makes of the command's status (true or fail, "exit" or "signal", the code).
int execute(lua_State* L)
{
    const char* command = luaL_optstring(L, 1, nullptr);
    if (command == nullptr) {
        lua_pushboolean(L, ::access("/bin/sh", X_OK) == 0);
        return 1;
    }
    const int status = ScriptCommands::run(command);
    // The library reads errno to tell a failure to start from a command's status.
    if (status != -1)
        errno = 0;
    return luaL_execresult(L, status);
}

} // namespace

void install(lua_State* L)
{
    if (lua_getglobal(L, "os") == LUA_TTABLE) {
        lua_pushcfunction(L, &execute);
        lua_setfield(L, -2, "execute");
    }
    lua_pop(L, 1);
}

} // namespace app::ScriptExecute
