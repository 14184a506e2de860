#pragma once

// One live run of a grabber: the stream, the frame filter it delivers to, and the streaming
// thread, with the barrier that the operations ending or suspending delivery wait at.
//
// The streaming thread takes none of the grabber's locks. stop() and pause(true) return only
// after a transform under way has returned, and no transform follows (until pause(false)).
// A frame callback may drop the last owner of its grabber: stop() then cannot wait for the
// thread it runs on, and the thread ends by itself once the callback returns, touching only
// what it shares with the session.

#include "vcaplib/backend.h"
#include "vcaplib/frame_filter.h"

#include <memory>
#include <thread>

namespace VcapLib::detail {

class LiveSession {
public:
    // owner identifies the grabber (only compared, never dereferenced). The session holds a
    // reference to the filter (null: frames go nowhere) until it is stopped.
    LiveSession(const void* owner, std::unique_ptr<backend::FrameStream> stream, IFrameFilter* filter,
                const FrameTypeInfo& type);
    ~LiveSession();
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    // Tells the filter the stream starts and starts the streaming thread.
    void start();
    // Returns after the streaming thread has ended (unless called on it); no transform follows.
    // Tells the filter the stream stopped and releases it. Later calls do nothing.
    void stop();
    // Paused, the streaming thread drops the frames the stream still gives (a stream that makes
    // its frames itself makes none); pausing returns after a transform under way has returned.
    void pause(bool paused);

    // Called by a grabber's destructor before it waits for the grabber's control lock. On the
    // streaming thread of that grabber (a frame callback dropping its last owner), a device
    // loss being handled under that lock would otherwise wait for this very thread.
    static void release_waiters_on_this_thread(const void* owner);

private:
    struct Shared;

    static void run(std::shared_ptr<Shared> shared, IFrameFilter* filter) noexcept;

    // The session whose frames this thread delivers.
    static thread_local Shared* t_delivering;

    std::shared_ptr<Shared> shared_;
    IFrameFilter* filter_;
    std::thread thread_;
    bool stopped_ = false;
};

} // namespace VcapLib::detail
