// The udev events a test sends, and the layers of a fake world.

#include "v4l2_fake.h"

#include <fcntl.h>
#include <unistd.h>

namespace v4l2fake {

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

VcapLib::v4l2::Layers layers(const std::shared_ptr<Fake>& fake, const std::shared_ptr<EventFeed>& events,
                             std::chrono::milliseconds debounce)
{
    VcapLib::v4l2::Layers l;
    l.io = fake;
    l.nodes = fake;
    if (events)
        l.events = [events] { return events->source(); };
    l.debounce = debounce;
    return l;
}

} // namespace v4l2fake
