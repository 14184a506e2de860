#pragma once

// Finishes the files of ended recordings on a thread of its own. Finishing an H.264 recording
// copies it into an ordinary MP4, which takes seconds for a long one (many more on a slow USB
// disk); the window must go on painting and answering meanwhile, and a new recording may start.
// Closing a device waits for the files of that device still being finished, closing the program
// for all.
//
// Threads: every operation may be called from any thread; the work runs on the finisher's own,
// one file after the other, with no lock of the caller's held.

#include "imagesource/device_id.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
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

    // Runs `work`, which finishes the file at `path` that the device recorded, on the
    // finisher's thread after the work handed over before it. The work catches what it throws;
    // what escapes is logged.
    void add(std::wstring path, cvn_imagesource::DeviceID device, std::function<void()> work);

    // The files a question is about: those at the path and of the device, each where it is
    // given; every file when neither is.
    struct Files {
        std::wstring path;
        std::optional<cvn_imagesource::DeviceID> device;
    };
    // Whether any of those files is still to be finished.
    bool busy(const Files& which = {}) const;
    // Waits until busy(which) is false, at most for `limit`; true when it is.
    bool wait(const Files& which, std::chrono::milliseconds limit) const;

private:
    struct Job {
        std::wstring path;
        cvn_imagesource::DeviceID device;
        std::function<void()> work;
    };

    void run();
    bool busyLocked(const Files& which) const;
    static bool matches(const Job& job, const Files& which);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<Job> queue_;
    // The file being finished now (its work already taken out); set while working_ is.
    Job running_;
    bool working_ = false;
    bool ending_ = false;
    std::thread thread_;
};

} // namespace app
