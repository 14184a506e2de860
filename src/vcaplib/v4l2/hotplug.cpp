/*
 * Turns device events into two kinds of callback on one background thread. The constructor starts
 * run(), which sleeps on the stop eventfd and the event source until one is ready or a pending
 * list change falls due. The destructor signals the eventfd and joins, so the thread has ended
 * before the members it uses are destroyed.
 */
#include "vcaplib/v4l2/hotplug.h"

#include "vcaplib/log.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <system_error>

namespace VcapLib::v4l2 {

namespace {

class SteadyWatchClock final : public WatchClock {
public:
    time_point now() override { return std::chrono::steady_clock::now(); }
    int wait(pollfd* fds, nfds_t count, std::optional<time_point> until) override
    {
        int timeout = -1;
        if (until) {
            // Rounded up, since 0.4 ms cut down to 0 would make the loop spin until the moment
            // came. A moment already past is clamped to 0, because poll takes a negative timeout
            // as no limit.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - now());
            timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        return ::poll(fds, count, timeout);
    }
};

} // namespace

std::shared_ptr<WatchClock> steady_watch_clock()
{
    return std::make_shared<SteadyWatchClock>();
}

HotplugWatcher::HotplugWatcher(std::unique_ptr<EventSource> source, std::chrono::milliseconds debounce,
                               Handlers handlers, std::shared_ptr<WatchClock> clock)
    : source_(std::move(source)), debounce_(debounce), handlers_(std::move(handlers)),
      clock_(clock ? std::move(clock) : steady_watch_clock())
{
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0)
        throw std::runtime_error(std::string("cannot watch for cameras: ") + std::generic_category().message(errno));
    // Started last: run() uses the members at once, wake_fd_ included.
    thread_ = std::thread([this] { run(); });
}

HotplugWatcher::~HotplugWatcher()
{
    const uint64_t one = 1;
    // Nothing reads the eventfd back, so it stays readable and run() sees it even if it is busy in
    // a handler now.
    if (::write(wake_fd_, &one, sizeof one) != sizeof one)
        log(LogLevel::error, "cannot stop the camera watcher");
    if (thread_.joinable())
        thread_.join();
    ::close(wake_fd_);
}

void HotplugWatcher::run() noexcept
{
    // A list change waits until the events have been quiet up to this moment.
    std::optional<WatchClock::time_point> due;
    for (;;) {
        try {
            pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {source_->fd(), POLLIN, 0}};
            const int ready = clock_->wait(fds, 2, due);
            if (ready < 0 && errno != EINTR) {
                log(LogLevel::error, std::string("camera watcher stopped: ") + std::generic_category().message(errno));
                return;
            }
            if (fds[0].revents)
                return;
            if (ready > 0 && (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL))) {
                log(LogLevel::warning, "camera watcher stopped: the event source failed");
                return;
            }
            if (ready > 0 && (fds[1].revents & POLLIN)) {
                for (const auto& e : source_->receive()) {
                    if (e.action == "remove" && !e.devnode.empty() && handlers_.removed)
                        handlers_.removed(e.devnode);
                    // Each event moves the moment on: with a 500 ms debounce, events at 0 and 300
                    // ms give one list change at 800 ms.
                    due = clock_->now() + debounce_;
                }
            }
            if (due && clock_->now() >= *due) {
                // Cleared before the call, so a handler that throws is not called again on the
                // next pass.
                due.reset();
                if (handlers_.list_changed)
                    handlers_.list_changed();
            }
        } catch (const std::exception& e) {
            log(LogLevel::error, std::string("camera watcher: ") + e.what());
        } catch (...) {
            log(LogLevel::error, "camera watcher: unknown exception");
        }
    }
}

} // namespace VcapLib::v4l2
