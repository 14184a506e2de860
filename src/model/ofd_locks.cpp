/*
 * Wraps fcntl locks that belong to the open file description, with offsets counted from the start
 * of the file.
 */
#include "model/ofd_locks.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include <fcntl.h>

namespace app::ofd_locks {

int set(int fd, short type, off_t start, off_t length)
{
    // Zeroing also clears l_pid, which the OFD commands require to be 0.
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        // Only an interrupted call is repeated; a conflicting lock comes back as EAGAIN or EACCES.
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

bool held_elsewhere(int fd, off_t start, off_t length)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0)
        return false;
    // The kernel overwrites l_type: F_UNLCK means nothing conflicts.
    return lock.l_type != F_UNLCK;
}

void tell_unsupported_once(const std::string& where, int error)
{
    static std::atomic<bool> told{false};
    // One flag serves every path, so later folders stay unlogged.
    if (!told.exchange(true))
        spdlog::warn("The file system of '{}' keeps no locks ({}); another instance of the program does not see "
                     "what this one records or takes there",
                     where, std::generic_category().message(error));
}

} // namespace app::ofd_locks
