#include "plugins/overlay/library/script_file_reads.h"

#include "plugins/overlay/host/script_refusal.h"
#include "plugins/overlay/host/script_time_limit.h"

#include <lua.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace app::ScriptFileReads {

namespace {

// The longest numeral the library reads for the format "n" (after the white space before it).
constexpr off_t MaxNumeral = 200;

// Looks ahead in the file without moving it: the offset just past the first byte at or after
// `from` for which `found` holds; `end` when none does before it, or the end of the file.
template <typename Found>
off_t scan(int fd, off_t from, off_t end, Found found)
{
    std::string buffer;
    size_t piece = size_t(4) << 10;
    while (from < end) {
        buffer.resize(size_t(std::min(off_t(piece), end - from)));
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), from);
        // The end of the file, or an error that the read itself meets there.
        if (got <= 0)
            return from;
        for (ssize_t i = 0; i < got; ++i)
            if (found(static_cast<unsigned char>(buffer[size_t(i)])))
                return from + i + 1;
        from += got;
        piece = std::min(piece * 2, size_t(1) << 20);
    }
    return end;
}

[[noreturn]] void refuse(lua_State* L, int arg)
{
    ScriptRefusal::argument(L, arg, "read too large (at most " + ScriptRefusal::sizeText(MaxRead) +
                                        " in one call in overlay scripts)");
}

// Refuses a read of the file (a file handle at the index) with the formats first to last (none:
// a line) that would take more than MaxRead bytes. Only regular files with more than that left
// to read are looked at; a read the library refuses is left to the library.
void checkRead(lua_State* L, int file, int first, int last)
{
    auto* stream = static_cast<luaL_Stream*>(luaL_testudata(L, file, LUA_FILEHANDLE));
    if (!stream || !stream->closef || !stream->f)
        return;
    const int fd = ::fileno(stream->f);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= off_t(MaxRead))
        return;
    const off_t at = ::ftello(stream->f);
    if (at < 0 || st.st_size - at <= off_t(MaxRead))
        return;
    // Where each format would leave the file, at the furthest (the library stops at the first
    // format that reads nothing).
    const off_t beyond = at + off_t(MaxRead) + 1;
    off_t position = at;
    for (int arg = first; arg <= std::max(first, last); ++arg) {
        char kind = 'l';
        if (arg <= last && lua_type(L, arg) == LUA_TNUMBER) {
            int isInteger = 0;
            const lua_Integer count = lua_tointegerx(L, arg, &isInteger);
            if (!isInteger || count < 0)
                return;
            position = lua_Unsigned(count) >= lua_Unsigned(beyond - position) ? beyond : position + off_t(count);
        } else {
            if (arg <= last) {
                const char* format = lua_tostring(L, arg);
                if (!format)
                    return;
                kind = format[0] == '*' ? format[1] : format[0];
            }
            switch (kind) {
            case 'n':
                position = std::min(beyond, scan(fd, position, beyond, [](int c) { return !std::isspace(c); }) +
                                                MaxNumeral);
                break;
            case 'l':
            case 'L':
                position = scan(fd, position, beyond, [](int c) { return c == '\n'; });
                break;
            case 'a':
                position = st.st_size;
                break;
            default:
                return;
            }
        }
        if (position >= beyond)
            refuse(L, arg);
    }
}

// file:read, the library's (upvalue 1).
int read(lua_State* L)
{
    checkRead(L, 1, 2, lua_gettop(L));
    return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

// io.read, the library's (upvalue 1), over the default input that io.input (upvalue 2) answers.
int readDefault(lua_State* L)
{
    const int formats = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_call(L, 0, 1);
    checkRead(L, formats + 1, 1, formats);
    lua_settop(L, formats);
    return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

// Upvalues of a lines iterator: the library's read, the file, whether the iterator closes the
// file at its end, the count of formats, the formats.
constexpr int LibraryRead = 1;
constexpr int File = 2;
constexpr int ClosesFile = 3;
constexpr int FormatCount = 4;
constexpr int Formats = 5;

// A step of a lines iterator, in the frame and with the messages the library's iterator has.
int readLine(lua_State* L)
{
    ScriptTimeLimit::check(L);
    auto* stream = static_cast<luaL_Stream*>(lua_touserdata(L, lua_upvalueindex(File)));
    if (!stream->closef)
        return luaL_error(L, "file is already closed");
    const int formats = int(lua_tointeger(L, lua_upvalueindex(FormatCount)));
    lua_settop(L, 0);
    luaL_checkstack(L, formats + 1, "too many arguments");
    lua_pushvalue(L, lua_upvalueindex(File));
    for (int i = 0; i < formats; ++i)
        lua_pushvalue(L, lua_upvalueindex(Formats + i));
    checkRead(L, 1, 2, formats + 1);
    const int results = lua_tocfunction(L, lua_upvalueindex(LibraryRead))(L);
    if (lua_toboolean(L, -results))
        return results;
    // Nothing read: an error with its message, or the end of the file.
    if (results > 1)
        return luaL_error(L, "%s", lua_tostring(L, -results + 1));
    if (lua_toboolean(L, lua_upvalueindex(ClosesFile))) {
        lua_settop(L, 0);
        lua_pushvalue(L, lua_upvalueindex(File));
        const lua_CFunction close = stream->closef;
        stream->closef = nullptr;
        close(L);
    }
    return 0;
}

// file:lines, with the library's read (upvalue 1) under the bound.
int lines(lua_State* L)
{
    const auto* stream = static_cast<const luaL_Stream*>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
    if (!stream->closef)
        return luaL_error(L, "attempt to use a closed file");
    const int formats = lua_gettop(L) - 1;
    luaL_argcheck(L, formats <= MaxLinesFormats, MaxLinesFormats + 2, "too many arguments");
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, LibraryRead);
    lua_pushboolean(L, 0);
    lua_insert(L, ClosesFile);
    lua_pushinteger(L, formats);
    lua_insert(L, FormatCount);
    lua_pushcclosure(L, &readLine, Formats - 1 + formats);
    return 1;
}

} // namespace

void closeAtEnd(lua_State* L, int iterator)
{
    iterator = lua_absindex(L, iterator);
    lua_pushboolean(L, 1);
    lua_setupvalue(L, iterator, ClosesFile);
}

void install(lua_State* L)
{
    const int top = lua_gettop(L);
    if (luaL_getmetatable(L, LUA_FILEHANDLE) == LUA_TTABLE && lua_getfield(L, -1, "__index") == LUA_TTABLE) {
        const int methods = lua_gettop(L);
        if (lua_getfield(L, methods, "read") == LUA_TFUNCTION && lua_tocfunction(L, -1)) {
            lua_pushvalue(L, -1);
            lua_pushcclosure(L, &read, 1);
            lua_setfield(L, methods, "read");
            lua_pushcclosure(L, &lines, 1);
            lua_setfield(L, methods, "lines");
        }
    }
    lua_settop(L, top);
    if (lua_getglobal(L, LUA_IOLIBNAME) == LUA_TTABLE) {
        const int io = lua_gettop(L);
        if (lua_getfield(L, io, "read") == LUA_TFUNCTION && lua_tocfunction(L, -1) &&
            lua_getfield(L, io, "input") == LUA_TFUNCTION) {
            lua_pushcclosure(L, &readDefault, 2);
            lua_setfield(L, io, "read");
        }
    }
    lua_settop(L, top);
}

} // namespace app::ScriptFileReads
