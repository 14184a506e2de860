#pragma once

// Finishes the files of ended recordings on a thread of its own. Finishing an H.264 recording
// copies it into an ordinary MP4, which takes seconds for a long one (many more on a slow USB
// disk); the window must go on painting and answering meanwhile, and a new recording may start.
// Closing a device or the program waits for the files still being finished.
//
// Threads: every operation may be called from any thread; the work runs on the finisher's own,
// one file after the other, with no lock of the caller's held.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace app {

class FileFinisher {
public:
    FileFinisher() = default;
    // Finishes every file handed over, then ends its thread.
    ~FileFinisher();
    FileFinisher(const FileFinisher&) = delete;
    FileFinisher& operator=(const FileFinisher&) = delete;

    // Runs `work`, which finishes the file at `path`, on the finisher's thread after the work
    // handed over before it. The work catches what it throws; what escapes is logged.
    void add(std::wstring path, std::function<void()> work);

    // Whether the file at the path is still to be finished; with an empty path, whether any is.
    bool busy(const std::wstring& path = {}) const;
    // Waits until busy(path) is false, at most for `limit`; true when it is.
    bool wait(const std::wstring& path, std::chrono::milliseconds limit) const;

private:
    void run();
    bool busyLocked(const std::wstring& path) const;

    struct Job {
        std::wstring path;
        std::function<void()> work;
    };

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<Job> queue_;
    // The path of the file being finished now; empty while none is.
    std::wstring running_;
    bool working_ = false;
    bool ending_ = false;
    std::thread thread_;
};

} // namespace app
