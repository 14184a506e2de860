#pragma once

// Watches an event source for video nodes coming and going on a thread of its own. A removed
// node is reported at once (an open camera on it is lost); list changes are reported once the
// events have been quiet for the debounce interval, since plugging one camera brings several
// nodes and events in a burst.

#include "vcaplib/v4l2/udev_nodes.h"

#include <poll.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace VcapLib::v4l2 {

// How the watcher waits for its descriptors and for the end of a quiet interval: the system's
// clock polls on the steady clock; tests put a clock in its place that moves only when they
// step it, so that a thread stalled under load cannot split a burst of events.
class WatchClock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~WatchClock() = default;
    virtual time_point now() = 0;
    // poll(2) on the descriptors until one is ready or, when given, the moment has come (then
    // 0). Returns as poll does.
    virtual int wait(pollfd* fds, nfds_t count, std::optional<time_point> until) = 0;
};

// The steady clock and poll's own timeout.
std::shared_ptr<WatchClock> steady_watch_clock();

class HotplugWatcher {
public:
    struct Handlers {
        std::function<void(const std::string& devnode)> removed;
        std::function<void()> list_changed;
    };

    // The handlers are called on the watcher's thread and must only hand the event on. A null
    // clock is the steady one.
    HotplugWatcher(std::unique_ptr<EventSource> source, std::chrono::milliseconds debounce, Handlers handlers,
                   std::shared_ptr<WatchClock> clock = nullptr);
    // Returns after the thread has ended; no handler is called afterwards.
    ~HotplugWatcher();
    HotplugWatcher(const HotplugWatcher&) = delete;
    HotplugWatcher& operator=(const HotplugWatcher&) = delete;

private:
    void run() noexcept;

    std::unique_ptr<EventSource> source_;
    std::chrono::milliseconds debounce_;
    Handlers handlers_;
    std::shared_ptr<WatchClock> clock_;
    int wake_fd_ = -1;
    std::thread thread_;
};

} // namespace VcapLib::v4l2
