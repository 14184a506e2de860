#pragma once

// The library's process-wide part: the back-ends, the notification thread and the listener
// registry. Grabbers keep it alive through a shared pointer, so it outlives every grabber and
// every listener registered with one.

#include "vcaplib/backend.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace VcapLib {

class Grabber;
class GrabberListener;

namespace sim {
class SimBackend;
}

namespace detail {

struct GrabberImpl;

class LibraryCore : public std::enable_shared_from_this<LibraryCore> {
public:
    static std::shared_ptr<LibraryCore> instance();

    LibraryCore();
    ~LibraryCore();
    LibraryCore(const LibraryCore&) = delete;
    LibraryCore& operator=(const LibraryCore&) = delete;

    // Every attached device: real cameras first, simulated ones last.
    std::vector<std::shared_ptr<const backend::DeviceInfo>> devices();
    std::shared_ptr<backend::DeviceHandle> open(const std::string& id);
    sim::SimBackend& simulation() { return *simulation_; }

    // Runs the task on the notification thread, after the tasks posted before it.
    void post(std::function<void()> task);
    bool on_notification_thread() const;

    // Listeners, keyed by the grabber's inner state (which a pending notification keeps alive,
    // so the key cannot be reused while an event for it is under way).
    void add_listener(GrabberImpl* key, Grabber* owner, GrabberListener* listener, unsigned mask);
    // Clears the mask's bits; when a call to the listener is under way on the notification
    // thread, waits until it has returned (unless called from that thread). None follows.
    void remove_listener(GrabberImpl* key, GrabberListener* listener, unsigned mask);
    void remove_all(GrabberImpl* key);
    // Calls every listener of the grabber (or of every grabber, for a null key) whose mask has
    // the event's bit. Notification thread only.
    void dispatch(GrabberImpl* key, unsigned event);

private:
    // The notification thread and its tasks. The thread holds them too: a task may release the
    // core's last owner (a listener that lets its grabber go at the program's end), and the core
    // is then destroyed on that thread, which must still find its queue afterwards.
    struct Notifications {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<std::function<void()>> tasks;
        bool stopping = false;
        // Set once, before the thread takes its first task.
        std::thread::id id;

        // Stops taking tasks; from any other thread, also waits for the thread to end (its task
        // under way, and with it whatever that task releases, the core among it).
        void stop_and_join();
        ~Notifications();

    private:
        std::mutex join_mutex;
        std::thread thread;
        friend class LibraryCore;
    };
    // The program's end waits for the notification thread: at exit the core's static reference
    // may go while a task holds the core, which is then destroyed on that thread. Made before
    // the core's static reference, so destroyed after it.
    struct EndOfNotifications {
        std::shared_ptr<Notifications> queue;
        ~EndOfNotifications();
    };
    // Starts the notification thread; once, right after the core is made.
    void start_notifications();
    static void run_notifications(const std::shared_ptr<Notifications>& queue, const std::weak_ptr<LibraryCore>& core);

    std::vector<std::unique_ptr<backend::Backend>> backends_;
    sim::SimBackend* simulation_ = nullptr;

    std::shared_ptr<Notifications> notifications_ = std::make_shared<Notifications>();

    struct Entry {
        GrabberImpl* key;
        Grabber* owner;
        GrabberListener* listener;
        unsigned mask;
    };
    std::mutex registry_mutex_;
    std::condition_variable registry_cv_;
    std::vector<Entry> entries_;
    // The listener being called right now (notification thread).
    GrabberImpl* calling_key_ = nullptr;
    GrabberListener* calling_listener_ = nullptr;
};

} // namespace detail
} // namespace VcapLib
