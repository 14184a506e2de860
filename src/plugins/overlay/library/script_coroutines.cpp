#include "plugins/overlay/library/script_coroutines.h"

#include "plugins/overlay/host/script_call_record.h"
#include "plugins/overlay/host/script_time_limit.h"
#include "plugins/overlay/library/script_library_wrap.h"

#include <lua.hpp>

namespace app::ScriptCoroutines {

namespace {

// Closes a coroutine's pending to-be-closed variables; its status, with the error object on its
// top when there was one.
int closeThread(lua_State* co, lua_State* from)
{
#if LUA_VERSION_RELEASE_NUM >= 50406
    return lua_closethread(co, from);
#else
    (void)from;
    return lua_resetthread(co);
#endif
}

void markWhenStopped(lua_State* L, lua_State* co)
{
    const int status = lua_status(co);
    if (status != LUA_OK && status != LUA_YIELD && ScriptTimeLimit::timeIsUp(L))
        markStoppedByTheLimit(co);
}

// Runs the library's resume (at the upvalue) in this call's frame, on the arguments from 1
// (the coroutine first): its results, true or false first, at the top.
int resumeInFrame(lua_State* L, lua_State* co, int libraryResume)
{
    int results = 0;
    {
        const ScriptTimeLimit::Resumed running(L, co);
        results = lua_tocfunction(L, lua_upvalueindex(libraryResume))(L);
    }
    markWhenStopped(L, co);
    return results;
}

// coroutine.resume; upvalue 1 the library's.
int resume(lua_State* L)
{
    lua_State* co = lua_tothread(L, 1);
    if (!co)
        return lua_tocfunction(L, lua_upvalueindex(1))(L);
    return resumeInFrame(L, co, 1);
}

// The function coroutine.wrap makes: upvalue 1 the coroutine, 2 the library's resume. As the
// library's: the results of resume without the first; on an error, the coroutine's pending
// to-be-closed variables close (their error replaces the one that stopped it), and a message
// gets the caller's position in front. A coroutine the limit stopped is left as it is, and so is
// its error.
int resumeWrapped(lua_State* L)
{
    // It is made as the script runs, after every library function got its look at the limit.
    ScriptTimeLimit::check(L);
    lua_State* co = lua_tothread(L, lua_upvalueindex(1));
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    const int results = resumeInFrame(L, co, 2);
    if (lua_toboolean(L, -results))
        return results - 1;
    // Stopped by the limit: its error goes on as it is, naming the line where the script was
    // stopped (not once more for every coroutine it passes).
    if (stoppedByTheLimit(co))
        return lua_error(L);
    int status = lua_status(co);
    if (status != LUA_OK && status != LUA_YIELD && !stoppedByTheLimit(co)) {
        const ScriptTimeLimit::Resumed running(L, co);
        status = closeThread(co, L);
        lua_xmove(co, L, 1);
    }
    if (status != LUA_ERRMEM && lua_type(L, -1) == LUA_TSTRING) {
        luaL_where(L, 1);
        lua_insert(L, -2);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

// coroutine.wrap; upvalue 1 the library's create, 2 its resume.
int wrap(lua_State* L)
{
    // The library's create, in this frame: its refusals name wrap.
    lua_tocfunction(L, lua_upvalueindex(1))(L);
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_pushcclosure(L, &resumeWrapped, 2);
    return 1;
}

// coroutine.close; upvalue 1 the library's.
int close(lua_State* L)
{
    lua_State* co = lua_tothread(L, 1);
    if (!co)
        return lua_tocfunction(L, lua_upvalueindex(1))(L);
    if (stoppedByTheLimit(co)) {
        lua_pushboolean(L, 0);
        lua_pushstring(L, ScriptTimeLimit::TimeoutMessage);
        return 2;
    }
    // Its __close handlers run in the coroutine.
    const ScriptTimeLimit::Resumed running(L, co);
    return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

} // namespace

void install(lua_State* L)
{
    const int top = lua_gettop(L);
    if (lua_getglobal(L, LUA_COLIBNAME) == LUA_TTABLE && lua_getfield(L, -1, "create") == LUA_TFUNCTION &&
        lua_getfield(L, -2, "resume") == LUA_TFUNCTION && lua_tocfunction(L, -1) && lua_tocfunction(L, -2)) {
        lua_pushcclosure(L, &wrap, 2);
        lua_setfield(L, -2, "wrap");
    }
    lua_settop(L, top);
    wrapLibraryFunction(L, LUA_COLIBNAME, "resume", &resume);
    wrapLibraryFunction(L, LUA_COLIBNAME, "close", &close);
}

} // namespace app::ScriptCoroutines
