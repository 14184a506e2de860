#include "vcaplib/live_session.h"

#include "vcaplib/log.h"
#include "vcaplib/wait_points.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>

namespace VcapLib::detail {

namespace {

class FrameView final : public IFrame {
public:
    FrameView() = default;
    FrameView(const FrameTypeInfo& type, const backend::StreamFrame& f)
        : type_(type), data_(f.data), size_(f.size), number_(f.number)
    {
    }
    const FrameTypeInfo& getFrameType() const override { return type_; }
    uint8_t* getPtr() const override { return data_; }
    size_t getBufferSize() const override { return size_; }
    uint64_t getFrameNumber() const override { return number_; }

private:
    FrameTypeInfo type_;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    uint64_t number_ = 0;
};

// Lets the streaming thread deliver while open, and lets a closer wait until a delivery under
// way has ended. The streaming thread holds the gate's mutex only to flip its flags, never
// across the filter call.
class DeliveryGate {
public:
    bool enter()
    {
        std::lock_guard lock(mutex_);
        if (!open_)
            return false;
        busy_ = true;
        return true;
    }
    void leave()
    {
        std::lock_guard lock(mutex_);
        busy_ = false;
        cv_.notify_all();
    }
    void close_and_wait()
    {
        std::unique_lock lock(mutex_);
        open_ = false;
        const auto ended = [this] { return !busy_ || released_; };
        if (!ended()) {
            lock.unlock();
            reached(WaitPoint::delivery);
            lock.lock();
        }
        cv_.wait(lock, ended);
    }
    void reopen()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    // The streaming thread has ended.
    void finish()
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
        cv_.notify_all();
    }
    // The streaming thread is inside a frame callback that destroys the grabber and waits for
    // its control lock: whoever holds that lock must stop waiting for the thread.
    void release_waiters()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }
    // Waits until the streaming thread has ended; false when it was released instead.
    bool wait_finished()
    {
        std::unique_lock lock(mutex_);
        const auto ended = [this] { return finished_ || released_; };
        if (!ended()) {
            lock.unlock();
            reached(WaitPoint::delivery);
            lock.lock();
        }
        cv_.wait(lock, ended);
        return finished_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = true;
    bool busy_ = false;
    bool finished_ = false;
    bool released_ = false;
};

void deliver(const FrameTypeInfo& type, IFrameFilter* filter, const backend::StreamFrame& frame) noexcept
{
    if (!filter)
        return;
    FrameView view(type, frame);
    FrameView none;
    try {
        filter->transform(view, none);
    } catch (const std::exception& e) {
        log(LogLevel::error, std::string("frame filter failed: ") + e.what());
    } catch (...) {
        log(LogLevel::error, "frame filter failed with an unknown exception");
    }
}

} // namespace

// What the streaming thread uses; it holds its own reference.
struct LiveSession::Shared {
    Shared(const void* o, std::unique_ptr<backend::FrameStream> s, const FrameTypeInfo& t)
        : owner(o), stream(std::move(s)), type(t)
    {
    }
    const void* owner; // the grabber's inner state, only compared
    std::unique_ptr<backend::FrameStream> stream;
    FrameTypeInfo type;
    DeliveryGate gate;
};

thread_local LiveSession::Shared* LiveSession::t_delivering = nullptr;

LiveSession::LiveSession(const void* owner, std::unique_ptr<backend::FrameStream> stream, IFrameFilter* filter,
                         const FrameTypeInfo& type)
    : shared_(std::make_shared<Shared>(owner, std::move(stream), type)), filter_(filter)
{
    if (filter_)
        filter_->AddRef();
}

LiveSession::~LiveSession()
{
    stop();
}

void LiveSession::start()
{
    if (filter_)
        filter_->notifyStart(shared_->type, shared_->type);
    thread_ = std::thread(run, shared_, filter_);
}

void LiveSession::stop()
{
    if (stopped_)
        return;
    stopped_ = true;
    shared_->stream->cancel();
    if (thread_.joinable()) {
        if (thread_.get_id() != std::this_thread::get_id() && shared_->gate.wait_finished())
            thread_.join();
        else
            thread_.detach();
    }
    if (filter_) {
        filter_->notifyStop();
        filter_->Release();
        filter_ = nullptr;
    }
}

void LiveSession::pause(bool paused)
{
    if (paused) {
        shared_->gate.close_and_wait();
        shared_->stream->pause(true);
    } else {
        // Opened first, so that the first frame the stream makes again is delivered.
        shared_->gate.reopen();
        shared_->stream->pause(false);
    }
}

void LiveSession::release_waiters_on_this_thread(const void* owner)
{
    if (t_delivering && t_delivering->owner == owner)
        t_delivering->gate.release_waiters();
}

void LiveSession::run(std::shared_ptr<Shared> shared, IFrameFilter* filter) noexcept
{
    t_delivering = shared.get();
    try {
        for (;;) {
            const backend::StreamFrame frame = shared->stream->next();
            if (frame.status != backend::StreamFrame::Status::frame)
                break;
            if (shared->gate.enter()) {
                deliver(shared->type, filter, frame);
                shared->gate.leave();
            }
            shared->stream->release(frame);
        }
    } catch (const std::exception& e) {
        log(LogLevel::error, std::string("streaming thread ended: ") + e.what());
    } catch (...) {
        log(LogLevel::error, "streaming thread ended by an unknown exception");
    }
    t_delivering = nullptr;
    shared->gate.finish();
}

} // namespace VcapLib::detail
