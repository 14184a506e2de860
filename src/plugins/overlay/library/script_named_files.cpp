/*
 * Reads file names from script arguments and opens regular files by them. openRegular checks
 * twice, by name through mayOpen and then on the descriptor, and both report through Failure.
 */
#include "plugins/overlay/library/script_named_files.h"

#include "helper/read_file.h"

#include <lua.hpp>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace app::ScriptNamedFiles {

namespace {

Failure systemFailure()
{
    // Copied first, since strerror may itself change errno.
    const int code = errno;
    return {std::strerror(code), code};
}

Failure refusal(mode_t mode)
{
    return {helper::not_a_regular_file(mode), S_ISDIR(mode) ? EISDIR : EINVAL};
}

} // namespace

bool isName(lua_State* L, int arg)
{
    return lua_isstring(L, arg) != 0;
}

const char* name(lua_State* L, int arg)
{
    return luaL_checkstring(L, arg);
}

const char* optionalName(lua_State* L, int arg)
{
    return lua_isnoneornil(L, arg) ? nullptr : name(L, arg);
}

bool mayOpen(const char* name, Failure& failure)
{
    struct stat st {};
    // A failed stat passes, so that open can create the file or report the error itself.
    if (::stat(name, &st) == 0 && !S_ISREG(st.st_mode)) {
        failure = refusal(st.st_mode);
        return false;
    }
    return true;
}

int openRegular(const char* name, int flags, Failure& failure)
{
    // Refused before it is opened, so that opening it for writing does not touch it either.
    if (!mayOpen(name, failure))
        return -1;
    int fd = -1;
    do {
        // O_NONBLOCK keeps open from waiting on a named pipe put there after the check; it is
        // cleared once the file proves regular. The mode matters only when the flags create a
        // file.
        fd = ::open(name, flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        failure = systemFailure();
        return -1;
    }
    // It may have been replaced in between.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        failure = S_ISREG(st.st_mode) ? systemFailure() : refusal(st.st_mode);
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The caller owns the descriptor and must close it.
    return fd;
}

} // namespace app::ScriptNamedFiles
