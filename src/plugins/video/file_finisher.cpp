/*
 * Runs finishing work on one thread per device, fed through the queue of that device's lane. add
 * queues a job and starts the thread on first use, run takes the jobs in order, and busy and wait
 * look at both the queues and the running jobs. One mutex guards all lanes, and one condition
 * variable announces new and finished work alike, so each waiter checks its own condition again.
 */
#include "plugins/video/file_finisher.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace app {

FileFinisher::~FileFinisher()
{
    // Moved out under the lock but joined without it, because run needs the mutex to empty its
    // queue.
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
        for (auto& [device, lane] : lanes_) {
            if (lane.thread.joinable())
                threads.push_back(std::move(lane.thread));
        }
    }
    changed_.notify_all();
    for (auto& thread : threads) {
        // Released by its own work (which holds nothing of it): the thread ends by itself once
        // its queue is empty.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
}

void FileFinisher::add(std::wstring path, cvn_imagesource::DeviceID device, std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        Lane& lane = lanes_[device];
        lane.queue.push_back({std::move(path), std::move(work)});
        if (!lane.thread.joinable())
            lane.thread = std::thread([this, &lane] { run(lane); });
    }
    changed_.notify_all();
}

void FileFinisher::run(Lane& lane)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return ending_ || !lane.queue.empty(); });
        if (lane.queue.empty())
            return; // ending, and nothing left to finish
        // Taken out of the job first, so that running keeps the path for busyLocked while the work
        // itself can be destroyed before the lane stops counting as busy.
        std::function<void()> work = std::move(lane.queue.front().work);
        lane.running = std::move(lane.queue.front());
        lane.queue.pop_front();
        lane.working = true;
        lock.unlock();
        try {
            work();
        } catch (const std::exception& e) {
            spdlog::error("FileFinisher: {}", e.what());
        } catch (...) {
            spdlog::error("FileFinisher: an unknown error");
        }
        // The file is released before anyone hears that it is finished.
        work = nullptr;
        lock.lock();
        lane.working = false;
        lane.running = {};
        changed_.notify_all();
    }
}

bool FileFinisher::busyLocked(const Files& which) const
{
    const auto matches = [&](const Job& job) { return which.path.empty() || job.path == which.path; };
    const auto laneBusy = [&](const Lane& lane) {
        return (lane.working && matches(lane.running)) || std::any_of(lane.queue.begin(), lane.queue.end(), matches);
    };
    // A device that never had a lane is not busy; find is used so that asking makes none.
    if (which.device) {
        const auto it = lanes_.find(*which.device);
        return it != lanes_.end() && laneBusy(it->second);
    }
    return std::any_of(lanes_.begin(), lanes_.end(), [&](const auto& entry) { return laneBusy(entry.second); });
}

bool FileFinisher::busy(const Files& which) const
{
    std::lock_guard lock(mutex_);
    return busyLocked(which);
}

bool FileFinisher::wait(const Files& which, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return !busyLocked(which); });
}

} // namespace app
