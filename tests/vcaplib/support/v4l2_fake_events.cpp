// The udev events a test sends, the watcher's stepped clock, and the layers of a fake world.

#include "v4l2_fake.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace v4l2fake {

// Carries fake udev events and a manually stepped time to a device watcher. A send queues the
// event and then writes a byte to a pipe; the source exposes the pipe's read end for polling and
// hands over the whole queue at once. Feed and sources share the queue and pipe through a
// shared_ptr. The clock pairs its time with an eventfd, so stepping it wakes a watcher blocked in
// wait, and settle can tell when that watcher has nothing left to do.
struct EventFeed::Shared {
    std::mutex mutex;
    std::deque<VcapLib::v4l2::NodeEvent> events;
    int pipe[2] = {-1, -1};
    // A watcher may still hold the source after the feed has gone.
    ~Shared()
    {
        ::close(pipe[0]);
        ::close(pipe[1]);
    }
};

namespace {
class FeedSource final : public VcapLib::v4l2::EventSource {
public:
    explicit FeedSource(std::shared_ptr<EventFeed::Shared> shared) : shared_(std::move(shared)) {}
    int fd() const override { return shared_->pipe[0]; }
    std::vector<VcapLib::v4l2::NodeEvent> receive() override
    {
        char drain[64];
        // The pipe is emptied before the queue is taken. In the reverse order, an event sent in
        // between would lose its wake-up byte and stay queued unnoticed.
        while (::read(shared_->pipe[0], drain, sizeof drain) > 0) {
        }
        std::lock_guard lock(shared_->mutex);
        std::vector<VcapLib::v4l2::NodeEvent> out(shared_->events.begin(), shared_->events.end());
        shared_->events.clear();
        return out;
    }

private:
    std::shared_ptr<EventFeed::Shared> shared_;
};
} // namespace

EventFeed::EventFeed() : shared_(std::make_shared<Shared>())
{
    if (::pipe2(shared_->pipe, O_NONBLOCK | O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
}

EventFeed::~EventFeed() = default;

void EventFeed::send(const std::string& action, const std::string& devnode)
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->events.push_back({action, devnode});
    }
    const char one = 1;
    if (::write(shared_->pipe[1], &one, 1) != 1)
        throw std::runtime_error("pipe write");
}

std::unique_ptr<VcapLib::v4l2::EventSource> EventFeed::source()
{
    return std::make_unique<FeedSource>(shared_);
}

SteppedClock::SteppedClock() : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (wake_fd_ < 0)
        throw std::runtime_error("eventfd");
}

SteppedClock::~SteppedClock()
{
    ::close(wake_fd_);
}

void SteppedClock::advance(std::chrono::milliseconds step)
{
    std::lock_guard lock(mutex_);
    now_ += step;
    const uint64_t one = 1;
    if (::write(wake_fd_, &one, sizeof one) != sizeof one)
        throw std::runtime_error("eventfd write");
}

bool SteppedClock::quiet_locked()
{
    // Not quiet while the watcher is outside poll, or when its deadline has passed and it has yet
    // to notice.
    if (!waiting_ || (until_ && now_ >= *until_))
        return false;
    std::vector<pollfd> all = watched_;
    all.push_back({wake_fd_, POLLIN, 0});
    return ::poll(all.data(), all.size(), 0) == 0;
}

bool SteppedClock::settle(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [this] { return quiet_locked(); });
}

SteppedClock::time_point SteppedClock::now()
{
    std::lock_guard lock(mutex_);
    return now_;
}

int SteppedClock::wait(pollfd* fds, nfds_t count, std::optional<time_point> until)
{
    for (;;) {
        std::vector<pollfd> all(fds, fds + count);
        // The wake descriptor goes last, so the indexes of the caller's descriptors stay the same.
        all.push_back({wake_fd_, POLLIN, 0});
        {
            std::lock_guard lock(mutex_);
            // A step made after this check leaves the eventfd readable, so the endless poll below
            // returns at once.
            if (until && now_ >= *until)
                return 0;
            waiting_ = true;
            watched_.assign(fds, fds + count);
            until_ = until;
            cv_.notify_all();
        }
        const int ready = ::poll(all.data(), all.size(), -1);
        const int error = errno;
        {
            std::lock_guard lock(mutex_);
            waiting_ = false;
        }
        if (ready < 0) {
            errno = error;
            return ready;
        }
        if (all.back().revents) {
            uint64_t steps = 0;
            // One read clears all pending steps: two advances read as 2 and cost one pass.
            if (::read(wake_fd_, &steps, sizeof steps) < 0 && errno != EAGAIN)
                throw std::runtime_error("eventfd read");
        }
        int n = 0;
        for (nfds_t i = 0; i < count; ++i) {
            fds[i].revents = all[i].revents;
            n += all[i].revents != 0;
        }
        // A step alone is not reported. With a deadline 500 ms ahead, steps of 200 ms loop twice
        // and the third returns 0.
        if (n > 0)
            return n;
    }
}

VcapLib::v4l2::Layers layers(const std::shared_ptr<Fake>& fake, const std::shared_ptr<EventFeed>& events,
                             std::chrono::milliseconds debounce, std::shared_ptr<VcapLib::v4l2::WatchClock> clock)
{
    VcapLib::v4l2::Layers l;
    l.io = fake;
    l.nodes = fake;
    // The lambda's copy of the pointer keeps the feed alive as long as the layers can ask for a
    // source.
    if (events)
        l.events = [events] { return events->source(); };
    l.debounce = debounce;
    l.clock = std::move(clock);
    return l;
}

} // namespace v4l2fake
