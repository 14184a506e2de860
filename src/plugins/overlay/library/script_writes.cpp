#include "plugins/overlay/library/script_writes.h"

#include "plugins/overlay/host/script_time_limit.h"
#include "plugins/overlay/host/script_work_meter.h"
#include "plugins/overlay/library/script_library_wrap.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace app::ScriptWrites {

namespace {

// Where one call is in its pieces as far as the time limit goes: before the first, and once it
// has written more than WholeCallBytes, before each further piece or stretch, it looks.
class WholeCall {
public:
    explicit WholeCall(lua_State* L) : L(L) {}

    // Before writing `bytes`: a piece, or a stretch of a long one.
    void before(size_t bytes)
    {
        if (counted == 0 || counted > WholeCallBytes)
            ScriptTimeLimit::check(L);
        counted += bytes + BytesCountedPerPiece;
    }

private:
    lua_State* L;
    size_t counted = 0;
};

// print: each argument as tostring makes it, separated by tabs, then a line end, to the
// program's standard output. A __tostring is the script's own code, which the limit stops
// wherever it is, as under the library's print, even after pieces were written.
int print(lua_State* L)
{
    const int pieces = lua_gettop(L);
    WholeCall call(L);
    for (int piece = 1; piece <= pieces; ++piece) {
        size_t size = 0;
        // The text first: a __tostring that fails leaves the separator unwritten.
        const char* text = luaL_tolstring(L, piece, &size);
        bool separated = piece == 1;
        do {
            const size_t stretch = std::min(size, ScriptWorkMeter::PieceBytes);
            call.before(stretch);
            if (!std::exchange(separated, true))
                std::fwrite("\t", 1, 1, stdout);
            std::fwrite(text, 1, stretch, stdout);
            text += stretch;
            size -= stretch;
        } while (size > 0);
        lua_pop(L, 1);
    }
    std::fwrite("\n", 1, 1, stdout);
    std::fflush(stdout);
    return 0;
}

// Calls the library's write (upvalue 1) with the arguments below `first` (the file of
// file:write) and the piece at that index (none for 0); leaves its results on the stack and
// answers their count.
int callWrite(lua_State* L, int first, int piece)
{
    const int top = lua_gettop(L);
    luaL_checkstack(L, first + 1, "too many arguments");
    lua_pushvalue(L, lua_upvalueindex(1));
    for (int below = 1; below < first; ++below)
        lua_pushvalue(L, below);
    if (piece > 0)
        lua_pushvalue(L, piece);
    lua_call(L, first - 1 + (piece > 0 ? 1 : 0), LUA_MULTRET);
    return lua_gettop(L) - top;
}

// The library's write of the pieces from index `first` on, one call for each.
int writeByPieces(lua_State* L, int first)
{
    const int last = lua_gettop(L);
    if (last <= first)
        return lua_tocfunction(L, lua_upvalueindex(1))(L);
    // Without a piece first: what the library looks at before the pieces (a file that is
    // closed) comes first.
    int results = callWrite(L, first, 0);
    bool failed = false;
    WholeCall call(L);
    for (int piece = first; piece <= last; ++piece) {
        // The library's error for a piece that is neither string nor number, numbered as its
        // own (this function runs in the frame of the script's call).
        size_t size = 0;
        if (lua_type(L, piece) != LUA_TNUMBER)
            luaL_checklstring(L, piece, &size);
        if (failed)
            continue;
        call.before(size);
        lua_pop(L, results);
        results = callWrite(L, first, piece);
        // A file on success; fail, a message and a number otherwise.
        failed = !lua_toboolean(L, -results);
    }
    return results;
}

// file:write (file, ...), the library's (upvalue 1).
int fileWrite(lua_State* L) { return writeByPieces(L, 2); }

// io.write (...), the library's (upvalue 1), to the default output.
int defaultWrite(lua_State* L) { return writeByPieces(L, 1); }

} // namespace

void install(lua_State* L)
{
    const int top = lua_gettop(L);
    lua_pushcfunction(L, &print);
    lua_setglobal(L, "print");
    wrapLibraryFunction(L, LUA_IOLIBNAME, "write", &defaultWrite);
    if (luaL_getmetatable(L, LUA_FILEHANDLE) == LUA_TTABLE && lua_getfield(L, -1, "__index") == LUA_TTABLE &&
        lua_getfield(L, -1, "write") == LUA_TFUNCTION && lua_tocfunction(L, -1)) {
        lua_pushcclosure(L, &fileWrite, 1);
        lua_setfield(L, -2, "write");
    }
    lua_settop(L, top);
}

} // namespace app::ScriptWrites
