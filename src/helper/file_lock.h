#pragma once

#include "helper/read_file.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace helper {

// An exclusive advisory lock on a file (flock), as one process holds its settings folder or a
// file it is writing. The system drops the lock with the process, however it ends, so a crash
// never leaves a folder locked; the file is opened close-on-exec, so no program this one starts
// keeps the lock.
class file_lock {
public:
    enum class outcome {
        held,   // this object holds the lock
        in_use, // another open of the file holds it
        failed, // the file cannot be made or opened, or the system has no such lock there
    };

    file_lock() = default;
    file_lock(file_lock&&) noexcept = default;
    file_lock& operator=(file_lock&&) noexcept = default;

    // Creates the file when it is missing and takes the lock. While the lock is in use and
    // keep_waiting answers true, tries again every interval.
    outcome take(const std::filesystem::path& file, const std::function<bool()>& keep_waiting = {},
                 std::chrono::milliseconds interval = std::chrono::milliseconds(50));
    bool held() const { return static_cast<bool>(fd_); }
    // Why the last take failed, as the system tells it.
    const std::string& problem() const { return problem_; }
    // Lets the lock go; the file stays (removing it would let two processes lock two files).
    void release() { fd_ = unique_fd(); }

private:
    unique_fd fd_;
    std::string problem_;
};

// Takes the lock of an open file without waiting: true when it is this descriptor's now, false
// when another open of the file holds it. A file system without such locks counts as free.
bool lock_if_free(int fd);

} // namespace helper
