#include "vcaplib/v4l2/hotplug.h"

#include "vcaplib/log.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <system_error>

namespace VcapLib::v4l2 {

HotplugWatcher::HotplugWatcher(std::unique_ptr<EventSource> source, std::chrono::milliseconds debounce,
                               Handlers handlers)
    : source_(std::move(source)), debounce_(debounce), handlers_(std::move(handlers))
{
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0)
        throw std::runtime_error(std::string("cannot watch for cameras: ") + std::generic_category().message(errno));
    thread_ = std::thread([this] { run(); });
}

HotplugWatcher::~HotplugWatcher()
{
    const uint64_t one = 1;
    if (::write(wake_fd_, &one, sizeof one) != sizeof one)
        log(LogLevel::error, "cannot stop the camera watcher");
    if (thread_.joinable())
        thread_.join();
    ::close(wake_fd_);
}

void HotplugWatcher::run() noexcept
{
    using Clock = std::chrono::steady_clock;
    bool pending = false; // a list change waits for the events to be quiet until due
    Clock::time_point due{};
    for (;;) {
        try {
            int timeout = -1;
            if (pending) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
                timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
            }
            pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {source_->fd(), POLLIN, 0}};
            const int ready = ::poll(fds, 2, timeout);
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
                    pending = true;
                    due = Clock::now() + debounce_;
                }
            }
            if (pending && Clock::now() >= due) {
                pending = false;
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
