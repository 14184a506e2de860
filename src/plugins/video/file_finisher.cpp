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

void FileFinisher::add(std::wstring path, std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({std::move(path), std::move(work)});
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
        Job job = std::move(queue_.front());
        queue_.pop_front();
        running_ = job.path;
        working_ = true;
        lock.unlock();
        try {
            job.work();
        } catch (const std::exception& e) {
            spdlog::error("FileFinisher: {}", e.what());
        } catch (...) {
            spdlog::error("FileFinisher: an unknown error");
        }
        // The file is released before anyone hears that it is finished.
        job.work = nullptr;
        lock.lock();
        working_ = false;
        running_.clear();
        changed_.notify_all();
    }
}

bool FileFinisher::busyLocked(const std::wstring& path) const
{
    if (path.empty())
        return working_ || !queue_.empty();
    if (working_ && running_ == path)
        return true;
    return std::any_of(queue_.begin(), queue_.end(), [&](const Job& job) { return job.path == path; });
}

bool FileFinisher::busy(const std::wstring& path) const
{
    std::lock_guard lock(mutex_);
    return busyLocked(path);
}

bool FileFinisher::wait(const std::wstring& path, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return !busyLocked(path); });
}

} // namespace app
