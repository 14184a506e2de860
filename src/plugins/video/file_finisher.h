#pragma once

// Finishes the files of ended recordings on threads of its own. Finishing an H.264 recording
// copies it into an ordinary MP4, which takes seconds for a long one (many more on a slow USB
// disk); the window must go on painting and answering meanwhile, and a new recording may start.
// Each device's files are finished on a thread of that device, one after the other, so a slow
// file of one camera never holds another camera's: closing a device waits for the files of that
// device still being finished, closing the program for all.
//
// Threads: every operation may be called from any thread; the work runs on the device's
// finishing thread, with no lock of the caller's held.

#include "imagesource/device_id.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace app {

class FileFinisher {
public:
    FileFinisher() = default;
    // Finishes every file handed over, then ends its threads.
    ~FileFinisher();
    FileFinisher(const FileFinisher&) = delete;
    FileFinisher& operator=(const FileFinisher&) = delete;

    // Runs `work`, which finishes the file at `path` that the device recorded, on the device's
    // finishing thread after the device's work handed over before it. The work catches what it
    // throws; what escapes is logged.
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
        std::function<void()> work;
    };
    // One device's files: those waiting, the one being finished now (its work already taken
    // out; set while working is), and the thread that finishes them.
    struct Lane {
        std::deque<Job> queue;
        Job running;
        bool working = false;
        std::thread thread;
    };

    void run(Lane& lane);
    bool busyLocked(const Files& which) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    // A lane is made for a device's first file and kept to the end (a device is opened again
    // under the same identity); its place in the map never moves.
    std::map<cvn_imagesource::DeviceID, Lane> lanes_;
    bool ending_ = false;
};

} // namespace app
