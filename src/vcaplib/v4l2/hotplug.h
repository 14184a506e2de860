#pragma once

// Watches an event source for video nodes coming and going on a thread of its own. A removed
// node is reported at once (an open camera on it is lost); list changes are reported once the
// events have been quiet for the debounce interval, since plugging one camera brings several
// nodes and events in a burst.

#include "vcaplib/v4l2/udev_nodes.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace VcapLib::v4l2 {

class HotplugWatcher {
public:
    struct Handlers {
        std::function<void(const std::string& devnode)> removed;
        std::function<void()> list_changed;
    };

    // The handlers are called on the watcher's thread and must only hand the event on.
    HotplugWatcher(std::unique_ptr<EventSource> source, std::chrono::milliseconds debounce, Handlers handlers);
    // Returns after the thread has ended; no handler is called afterwards.
    ~HotplugWatcher();
    HotplugWatcher(const HotplugWatcher&) = delete;
    HotplugWatcher& operator=(const HotplugWatcher&) = delete;

private:
    void run() noexcept;

    std::unique_ptr<EventSource> source_;
    std::chrono::milliseconds debounce_;
    Handlers handlers_;
    int wake_fd_ = -1;
    std::thread thread_;
};

} // namespace VcapLib::v4l2
