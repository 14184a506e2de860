/*
 * Takes exclusive locks with non-blocking flock calls; any waiting happens in the retry loop of
 * take, which the caller's function can end.
 */
#include "helper/file_lock.h"

#include <cerrno>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace helper {

namespace {

// 0 when locked, otherwise the error number.
int try_lock(int fd)
{
    // A call interrupted by a signal is repeated, so EINTR never reaches the callers.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

} // namespace

file_lock::outcome file_lock::take(const fs::path& file, const std::function<bool()>& keep_waiting,
                                   std::chrono::milliseconds interval)
{
    // The old lock goes first: flock treats two opens of one file as rivals, even within one
    // process.
    fd_ = unique_fd();
    problem_.clear();
    int raw = -1;
    do {
        // A symbolic link as the last part of the path fails to open, and take answers failed.
        raw = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0644);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) {
        problem_ = std::generic_category().message(errno);
        return outcome::failed;
    }
    unique_fd fd(raw);
    for (;;) {
        const int error = try_lock(fd.get());
        if (error == 0) {
            fd_ = std::move(fd);
            return outcome::held;
        }
        if (error != EWOULDBLOCK) {
            problem_ = std::generic_category().message(error);
            return outcome::failed;
        }
        // Without a function there is just one attempt.
        if (!keep_waiting || !keep_waiting())
            return outcome::in_use;
        std::this_thread::sleep_for(interval);
    }
}

bool lock_if_free(int fd)
{
    const int error = try_lock(fd);
    return error != EWOULDBLOCK;
}

} // namespace helper
