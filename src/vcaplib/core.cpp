#include "vcaplib/core.h"

#include "vcaplib/grabber.h"
#include "vcaplib/log.h"
#include "vcaplib/sim/backend.h"
#include "vcaplib/v4l2/backend.h"
#include "vcaplib/wait_points.h"

#include <algorithm>
#include <exception>

namespace VcapLib::detail {

std::shared_ptr<LibraryCore> LibraryCore::instance()
{
    static EndOfNotifications end;
    // Grabbers hold the core too, so it lives until the last of them is gone, whatever the
    // order in which static objects are destroyed at exit.
    static const std::shared_ptr<LibraryCore> core = [] {
        auto made = std::make_shared<LibraryCore>();
        made->start_notifications();
        end.queue = made->notifications_;
        return made;
    }();
    return core;
}

void LibraryCore::Notifications::stop_and_join()
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    cv.notify_all();
    // On its own thread (the core's last owner let go inside a notification) it ends when the
    // task returns; whoever stops it from outside waits for that.
    if (std::this_thread::get_id() == id)
        return;
    std::lock_guard lock(join_mutex);
    if (thread.joinable())
        thread.join();
}

LibraryCore::Notifications::~Notifications()
{
    // Only the thread's own last reference can find it still running (a core made without the
    // static end, which joins first): it ends on its own.
    if (thread.joinable())
        thread.detach();
}

LibraryCore::EndOfNotifications::~EndOfNotifications()
{
    if (queue)
        queue->stop_and_join();
}

LibraryCore::LibraryCore()
{
    // Real cameras' back-ends come first; the simulated cameras are always listed last.
    backends_.push_back(v4l2::make_system_backend());
    auto simulated = std::make_unique<sim::SimBackend>();
    simulation_ = simulated.get();
    backends_.push_back(std::move(simulated));
}

void LibraryCore::start_notifications()
{
    {
        // The thread waits for this lock before it looks at its queue: its id is set by then.
        std::lock_guard lock(notifications_->mutex);
        std::lock_guard join(notifications_->join_mutex);
        notifications_->thread = std::thread(run_notifications, notifications_, weak_from_this());
        notifications_->id = notifications_->thread.get_id();
    }
    for (auto& b : backends_)
        b->set_list_changed_handler([this] { post([this] { dispatch(nullptr, GrabberListener::eDEVICELISTCHANGED); }); });
}

LibraryCore::~LibraryCore()
{
    for (auto& b : backends_)
        b->set_list_changed_handler(nullptr);
    notifications_->stop_and_join();
}

std::vector<std::shared_ptr<const backend::DeviceInfo>> LibraryCore::devices()
{
    std::vector<std::shared_ptr<const backend::DeviceInfo>> all;
    for (auto& b : backends_)
        for (auto& info : b->devices())
            all.push_back(std::make_shared<const backend::DeviceInfo>(std::move(info)));
    return all;
}

std::shared_ptr<backend::DeviceHandle> LibraryCore::open(const std::string& id)
{
    for (auto& b : backends_)
        if (auto handle = b->open(id))
            return handle;
    return nullptr;
}

void LibraryCore::post(std::function<void()> task)
{
    {
        std::lock_guard lock(notifications_->mutex);
        if (notifications_->stopping)
            return;
        notifications_->tasks.push_back(std::move(task));
    }
    notifications_->cv.notify_one();
}

bool LibraryCore::on_notification_thread() const
{
    return std::this_thread::get_id() == notifications_->id;
}

void LibraryCore::run_notifications(const std::shared_ptr<Notifications>& queue, const std::weak_ptr<LibraryCore>& core)
{
    std::unique_lock lock(queue->mutex);
    for (;;) {
        queue->cv.wait(lock, [&] { return queue->stopping || !queue->tasks.empty(); });
        if (queue->stopping)
            return;
        auto task = std::move(queue->tasks.front());
        queue->tasks.pop_front();
        lock.unlock();
        {
            // The core outlives the task, even when the task lets its last grabber go. Nobody
            // owns it any more when it is being destroyed on another thread, which then waits
            // for this one: the task is dropped.
            const auto keep = core.lock();
            try {
                if (keep)
                    task();
            } catch (const std::exception& e) {
                log(LogLevel::error, std::string("notification failed: ") + e.what());
            } catch (...) {
                log(LogLevel::error, "notification failed with an unknown exception");
            }
            // Whatever the task held (a grabber's state among it) goes before the queue is locked.
            task = nullptr;
            // When this was the core's last owner, the core is destroyed here and stops the
            // queue; nothing below reads the core.
        }
        lock.lock();
    }
}

void LibraryCore::add_listener(GrabberImpl* key, Grabber* owner, GrabberListener* listener, unsigned mask)
{
    std::lock_guard lock(registry_mutex_);
    for (auto& e : entries_) {
        if (e.key == key && e.listener == listener) {
            e.mask |= mask;
            return;
        }
    }
    entries_.push_back(Entry{key, owner, listener, mask});
}

void LibraryCore::remove_listener(GrabberImpl* key, GrabberListener* listener, unsigned mask)
{
    std::unique_lock lock(registry_mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->key == key && it->listener == listener) {
            it->mask &= ~mask;
            if (it->mask == 0)
                entries_.erase(it);
            break;
        }
    }
    if (on_notification_thread())
        return; // a listener removing itself (or another) from inside a notification
    const auto not_calling = [&] { return !(calling_key_ == key && calling_listener_ == listener); };
    if (!not_calling()) {
        lock.unlock();
        reached(WaitPoint::listener);
        lock.lock();
    }
    registry_cv_.wait(lock, not_calling);
}

void LibraryCore::remove_all(GrabberImpl* key)
{
    std::unique_lock lock(registry_mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.key == key; });
    if (on_notification_thread())
        return;
    const auto not_calling = [&] { return calling_key_ != key; };
    if (!not_calling()) {
        lock.unlock();
        reached(WaitPoint::listener);
        lock.lock();
    }
    registry_cv_.wait(lock, not_calling);
}

void LibraryCore::dispatch(GrabberImpl* key, unsigned event)
{
    std::unique_lock lock(registry_mutex_);
    std::vector<Entry> targets;
    for (const auto& e : entries_)
        if ((key == nullptr || e.key == key) && (e.mask & event))
            targets.push_back(e);
    for (const auto& target : targets) {
        // A listener removed since the list was taken is not called any more.
        const bool still = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
            return e.key == target.key && e.listener == target.listener && (e.mask & event);
        });
        if (!still)
            continue;
        calling_key_ = target.key;
        calling_listener_ = target.listener;
        lock.unlock();
        try {
            if (event == GrabberListener::eDEVICELOST)
                target.listener->deviceLost(*target.owner);
            else
                target.listener->deviceListChanged(*target.owner);
        } catch (const std::exception& e) {
            log(LogLevel::error, std::string("grabber listener failed: ") + e.what());
        } catch (...) {
            log(LogLevel::error, "grabber listener failed with an unknown exception");
        }
        lock.lock();
        calling_key_ = nullptr;
        calling_listener_ = nullptr;
        registry_cv_.notify_all();
    }
}

} // namespace VcapLib::detail
