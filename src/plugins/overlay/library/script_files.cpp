#include "plugins/overlay/library/script_files.h"

#include "plugins/overlay/host/script_call_record.h"
#include "plugins/overlay/host/script_commands.h"
#include "plugins/overlay/host/script_time_limit.h"
#include "plugins/overlay/library/script_file_reads.h"
#include "plugins/overlay/library/script_named_files.h"

#include <lua.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace app::ScriptFiles {

namespace {

// The C library's modes, as the io library takes them: r, w or a, then + and b's.
bool openFlags(const char* mode, int& flags)
{
    const char kind = *mode;
    if (kind != 'r' && kind != 'w' && kind != 'a')
        return false;
    ++mode;
    const bool update = *mode == '+';
    if (update)
        ++mode;
    if (std::strspn(mode, "b") != std::strlen(mode))
        return false;
    flags = update ? O_RDWR : kind == 'r' ? O_RDONLY : O_WRONLY;
    if (kind == 'w')
        flags |= O_CREAT | O_TRUNC;
    if (kind == 'a')
        flags |= O_CREAT | O_APPEND;
    return true;
}

using ScriptNamedFiles::Failure;

// Opens a regular file without waiting; nullptr with the failure otherwise.
FILE* openRegular(const char* name, const char* mode, int flags, Failure& failure)
{
    const int fd = ScriptNamedFiles::openRegular(name, flags, failure);
    if (fd < 0)
        return nullptr;
    FILE* file = ::fdopen(fd, mode);
    if (!file) {
        const int code = errno;
        failure = {std::strerror(code), code};
        ::close(fd);
    }
    return file;
}

// A file of the script's.
int closeStream(lua_State* L)
{
    auto* stream = static_cast<luaL_Stream*>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
    const int result = std::fclose(stream->f);
    --callRecord(L).openFiles;
    return luaL_fileresult(L, result == 0, nullptr);
}

// A file the script has dropped counts until the collector finalizes it, which may be long after
// (the collector runs as the script allocates): a script that opens a file at every render and
// leaves it to the collector (io.open(f):read('l')) would meet the bound most of the time. So at
// the bound the script's garbage is collected in full, which closes the files it no longer
// holds, before a refusal: in the script's time, like the call that asked (a collection that
// ends past the time limit stops the script).
bool holdsAllItMay(lua_State* L)
{
    ScriptCallRecord& record = callRecord(L);
    if (record.openFiles < MaxOpenFiles)
        return false;
    lua_gc(L, LUA_GCCOLLECT);
    ScriptTimeLimit::stopWhenUp(L);
    if (record.openFiles < MaxOpenFiles)
        return false;
    record.openRefused = true;
    return true;
}

// The stream is open: it counts among the script's files until it is closed.
void adopt(lua_State* L, luaL_Stream* stream)
{
    stream->closef = &closeStream;
    ++callRecord(L).openFiles;
}

// A new file handle of the io library, not yet open.
luaL_Stream* newStream(lua_State* L)
{
    auto* stream = static_cast<luaL_Stream*>(lua_newuserdatauv(L, sizeof(luaL_Stream), 0));
    stream->f = nullptr;
    stream->closef = nullptr;
    luaL_setmetatable(L, LUA_FILEHANDLE);
    return stream;
}

// Pushes the file handle; or, when it cannot be opened, nothing, with the failure.
bool pushOpened(lua_State* L, const char* name, const char* mode, Failure& failure)
{
    int flags = 0;
    if (!openFlags(mode, flags))
        luaL_argerror(L, 2, "invalid mode");
    if (holdsAllItMay(L)) {
        failure = {std::strerror(EMFILE), EMFILE};
        return false;
    }
    luaL_Stream* stream = newStream(L);
    stream->f = openRegular(name, mode, flags, failure);
    if (!stream->f) {
        lua_pop(L, 1);
        return false;
    }
    adopt(L, stream);
    return true;
}

// The handle of the file named by the argument, or the script error the library raises for one
// it cannot open.
void openOrRaise(lua_State* L, int arg, const char* mode)
{
    const char* name = ScriptNamedFiles::name(L, arg);
    Failure failure;
    if (!pushOpened(L, name, mode, failure))
        luaL_error(L, "cannot open file '%s' (%s)", name, failure.reason.c_str());
}

int open(lua_State* L)
{
    const char* name = ScriptNamedFiles::name(L, 1);
    const char* mode = luaL_optstring(L, 2, "r");
    Failure failure;
    if (pushOpened(L, name, mode, failure))
        return 1;
    luaL_pushfail(L);
    lua_pushfstring(L, "%s: %s", name, failure.reason.c_str());
    lua_pushinteger(L, failure.code);
    return 3;
}

// io.tmpfile, as the library makes it, counted among the script's files.
int tmpfile(lua_State* L)
{
    if (holdsAllItMay(L)) {
        errno = EMFILE;
        return luaL_fileresult(L, 0, nullptr);
    }
    luaL_Stream* stream = newStream(L);
    stream->f = std::tmpfile();
    if (!stream->f) {
        const int code = errno;
        lua_pop(L, 1);
        errno = code;
        return luaL_fileresult(L, 0, nullptr);
    }
    ::fcntl(::fileno(stream->f), F_SETFD, FD_CLOEXEC);
    adopt(L, stream);
    return 1;
}

// A file handle of io.popen: the library's, with the command's process id after it.
struct PipeStream {
    luaL_Stream stream;
    pid_t command;
};

// Closes the pipe without waiting: data not yet taken is dropped, and the command, which sees its
// pipe closed, is left to the reaper (ScriptCommands).
void letGo(PipeStream* pipe)
{
    const int fd = ::fileno(pipe->stream.f);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::fclose(pipe->stream.f);
    ScriptCommands::endAway(pipe->command);
}

// A pipe of io.popen closed by the script (close, io.close, the end of a to-be-closed variable):
// it waits for the command and answers as os.execute does. Closed with the interpreter, or on the
// way out of a callback whose time is up, it waits for nothing.
int closePipe(lua_State* L)
{
    auto* pipe = static_cast<PipeStream*>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
    --callRecord(L).openFiles;
    if (callRecord(L).closing || ScriptTimeLimit::timeIsUp(L)) {
        letGo(pipe);
        return luaL_fileresult(L, 1, nullptr);
    }
    errno = 0;
    std::fclose(pipe->stream.f);
    return luaL_execresult(L, ScriptCommands::waitFor(pipe->command));
}

// The collector's end of a file (the library's, upvalue 1). A pipe the script no longer holds is
// let go: the collector runs inside whatever the script does, which did not ask for the command's
// end.
int collectFile(lua_State* L)
{
    auto* stream = static_cast<luaL_Stream*>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
    if (stream->closef != &closePipe)
        return lua_tocfunction(L, lua_upvalueindex(1))(L);
    stream->closef = nullptr;
    --callRecord(L).openFiles;
    letGo(reinterpret_cast<PipeStream*>(stream));
    return 0;
}

// io.popen, as the library's, its command in a process group of its own (ScriptCommands), its
// pipe counted among the script's files: each is a descriptor of the program's, with a process
// behind it.
int openPipe(lua_State* L)
{
    const char* command = luaL_checkstring(L, 1);
    const char* mode = luaL_optstring(L, 2, "r");
    luaL_argcheck(L, (mode[0] == 'r' || mode[0] == 'w') && mode[1] == '\0', 2, "invalid mode");
    if (holdsAllItMay(L)) {
        errno = EMFILE;
        return luaL_fileresult(L, 0, command);
    }
    auto* pipe = static_cast<PipeStream*>(lua_newuserdatauv(L, sizeof(PipeStream), 0));
    pipe->stream.f = nullptr;
    pipe->stream.closef = nullptr;
    pipe->command = -1;
    luaL_setmetatable(L, LUA_FILEHANDLE);
    // What the program wrote comes before what the command writes where both write. The
    // library flushes every file of the program here, those of other scripts too: a pipe that
    // another script filled for a command that does not read would hold this one.
    std::fflush(stdout);
    int end = -1;
    const pid_t started = ScriptCommands::start(command, mode[0] == 'r', end);
    if (started < 0)
        return luaL_fileresult(L, 0, command);
    pipe->stream.f = ::fdopen(end, mode);
    if (!pipe->stream.f) {
        const int code = errno;
        ::close(end);
        ScriptCommands::endAway(started);
        errno = code;
        return luaL_fileresult(L, 0, command);
    }
    pipe->command = started;
    pipe->stream.closef = &closePipe;
    ++callRecord(L).openFiles;
    return 1;
}

// The stand-in for standard input answers a close as the library's standard files do, and stays
// open: the io library clears a file's close function before it calls it.
int keepStandardFile(lua_State* L)
{
    auto* stream = static_cast<luaL_Stream*>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
    stream->closef = &keepStandardFile;
    luaL_pushfail(L);
    lua_pushliteral(L, "cannot close standard file");
    return 2;
}

// What the stand-in for standard input reads, closed with the interpreter: a value in the
// registry (where the script can neither remove it nor reach its finalizer) that the collector
// finalizes at the interpreter's close.
constexpr const char* StandardInputKeeper = "ScriptStandardInput";
constexpr const char* KeptStandardInput = "ScriptStandardInputFile";

int closeKept(lua_State* L)
{
    auto** file = static_cast<FILE**>(luaL_checkudata(L, 1, StandardInputKeeper));
    if (*file)
        std::fclose(*file);
    *file = nullptr;
    return 0;
}

void keepUntilClose(lua_State* L, FILE* file)
{
    auto** kept = static_cast<FILE**>(lua_newuserdatauv(L, sizeof(FILE*), 0));
    *kept = file;
    if (luaL_newmetatable(L, StandardInputKeeper)) {
        lua_pushcfunction(L, &closeKept);
        lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, KeptStandardInput);
}

// debug.debug as the library's ends when standard input ends: at once.
int debugAtEndOfInput(lua_State*)
{
    return 0;
}

// io.lines: a named file is opened here and read with its own lines, closed at the end, as the
// library does; without a name, the lines of the default input (the library's io.input,
// upvalue 1). The formats are refused past the library's count, after the file is opened, as
// the library refuses them, and handed to the file's lines where they are, not copied: as many
// as the library takes may be more than the room left on the stack.
int lines(lua_State* L)
{
    const bool named = !lua_isnoneornil(L, 1);
    if (lua_gettop(L) == 0)
        lua_pushnil(L);
    if (named) {
        openOrRaise(L, 1, "r");
    } else {
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_call(L, 0, 1);
    }
    lua_replace(L, 1);
    const int arguments = lua_gettop(L);
    luaL_argcheck(L, arguments - 1 <= ScriptFileReads::MaxLinesFormats, ScriptFileReads::MaxLinesFormats + 2,
                  "too many arguments");
    // A named file is returned after the iterator: it stays below the call.
    const int file = named ? 2 : 1;
    if (named) {
        lua_pushvalue(L, 1);
        lua_insert(L, 1);
    }
    luaL_getmetafield(L, file, "__index");
    lua_getfield(L, -1, "lines");
    lua_remove(L, -2);
    lua_insert(L, file);
    lua_call(L, arguments, 1);
    if (!named)
        return 1;
    ScriptFileReads::closeAtEnd(L, -1);
    lua_pushnil(L);
    lua_pushnil(L);
    lua_pushvalue(L, 1);
    return 4;
}

// io.input and io.output: the library's (upvalue 1), with a named file opened here (mode upvalue 2),
// whatever form its name has.
int defaultFile(lua_State* L)
{
    if (ScriptNamedFiles::isName(L, 1)) {
        openOrRaise(L, 1, lua_tostring(L, lua_upvalueindex(2)));
        lua_replace(L, 1);
    }
    return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

void wrap(lua_State* L, int library, const char* name, lua_CFunction wrapper, const char* mode = nullptr)
{
    if (lua_getfield(L, library, name) == LUA_TFUNCTION && lua_tocfunction(L, -1)) {
        if (mode)
            lua_pushstring(L, mode);
        lua_pushcclosure(L, wrapper, mode ? 2 : 1);
        lua_setfield(L, library, name);
    } else {
        lua_pop(L, 1);
    }
}

} // namespace

void install(lua_State* L)
{
    if (lua_getglobal(L, "io") != LUA_TTABLE) {
        lua_pop(L, 1);
        return;
    }
    const int library = lua_gettop(L);
    // Standard input: an empty file, also as the default input (set with the library's own
    // io.input, before the program's clock runs for the script). It counts among the script's
    // files for as long as the script runs.
    if (FILE* empty = std::fopen("/dev/null", "re")) {
        keepUntilClose(L, empty);
        luaL_Stream* stream = newStream(L);
        stream->f = empty;
        ++callRecord(L).openFiles;
        stream->closef = &keepStandardFile;
        lua_pushvalue(L, -1);
        lua_setfield(L, library, "stdin");
        lua_getfield(L, library, "input");
        lua_insert(L, -2);
        lua_call(L, 1, 0);
    }
    lua_pushcfunction(L, &open);
    lua_setfield(L, library, "open");
    lua_pushcfunction(L, &tmpfile);
    lua_setfield(L, library, "tmpfile");
    // The default input of io.lines is the one the library's io.input answers.
    if (lua_getfield(L, library, "input") == LUA_TFUNCTION) {
        lua_pushcclosure(L, &lines, 1);
        lua_setfield(L, library, "lines");
    } else {
        lua_pop(L, 1);
    }
    lua_pushcfunction(L, &openPipe);
    lua_setfield(L, library, "popen");
    if (luaL_getmetatable(L, LUA_FILEHANDLE) == LUA_TTABLE && lua_getfield(L, -1, "__gc") == LUA_TFUNCTION &&
        lua_tocfunction(L, -1)) {
        lua_pushcclosure(L, &collectFile, 1);
        lua_setfield(L, -2, "__gc");
    }
    lua_settop(L, library);
    wrap(L, library, "input", &defaultFile, "r");
    wrap(L, library, "output", &defaultFile, "w");
    lua_settop(L, library - 1);

    // debug.debug reads the program's own standard input: for a script it ends there, as at
    // the end of input.
    if (lua_getglobal(L, LUA_DBLIBNAME) == LUA_TTABLE) {
        lua_pushcfunction(L, &debugAtEndOfInput);
        lua_setfield(L, -2, "debug");
    }
    lua_pop(L, 1);
}

} // namespace app::ScriptFiles
