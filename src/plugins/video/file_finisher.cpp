#include "plugins/video/file_finisher.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace app {

FileFinisher::~FileFinisher()
{
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
        thread = std::move(thread_);
    }
    changed_.notify_all();
    if (!thread.joinable())
        return;
    // Released by its own work (which holds nothing of it): the thread ends by itself once the
    // queue is empty.
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

void FileFinisher::add(std::wstring path, cvn_imagesource::DeviceID device, std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({std::move(path), std::move(device), std::move(work)});
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    changed_.notify_all();
}

void FileFinisher::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return ending_ || !queue_.empty(); });
        if (queue_.empty())
            return; // ending, and nothing left to finish
        std::function<void()> work = std::move(queue_.front().work);
        running_ = std::move(queue_.front());
        queue_.pop_front();
        working_ = true;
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
        working_ = false;
        running_ = {};
        changed_.notify_all();
    }
}

bool FileFinisher::matches(const Job& job, const Files& which)
{
    return (which.path.empty() || job.path == which.path) && (!which.device || job.device == *which.device);
}

bool FileFinisher::busyLocked(const Files& which) const
{
    if (working_ && matches(running_, which))
        return true;
    return std::any_of(queue_.begin(), queue_.end(), [&](const Job& job) { return matches(job, which); });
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
