#pragma once

#include "gx/image_buffer.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace app {

// The display buffers of one live view: a frame thread fills them, the paint uploads them.
// Each buffer is at any time in exactly one place: the free queue, the filling slots (buffers a
// frame thread is writing), the ready queue (at most one buffer, the newest complete frame) or
// the paint's hands between takeReady and giveBack. A frame is ready as soon as it is written:
// a slow or triggered camera's newest frame is shown without waiting for the frame after it.
// With three buffers one frame can be written while one is ready and one is painted; a frame
// that finds no free buffer is dropped, so the frame thread never waits for the paint.
//
// Locks: the ready queue's mutex is always taken before the free queue's, never the other way
// round, and no lock is held while pixels are written. Every operation may run while another
// thread runs any other one; release and initialize (GUI thread) may run while a frame thread
// still fills a buffer, which then stays alive until that fill is done.
class BufferCollection {
public:
    using BufferPtr = std::shared_ptr<cvngx::IImageBuffer>;
    static constexpr size_t BufferCount = 3;

    BufferCollection() = default;
    BufferCollection(const BufferCollection&) = delete;
    BufferCollection& operator=(const BufferCollection&) = delete;

    // Replaces the buffers by three new ones, locked for writing: pixel buffers from the
    // application context, or, when there is no context or it fails, buffers in process memory.
    // GUI thread, with the OpenGL context current (pixel buffers need it).
    void initialize(int width, int height, int stride, cvngx::PixelFormat format);

    // Frame thread: calls fill with a free buffer, outside every lock, and then makes that buffer
    // the ready one (recycling an older ready one). False, without calling fill, when no buffer
    // is free. A fill that throws gives its buffer back to the free queue. Allocates nothing.
    template <class Fill>
    bool update(Fill&& fill)
    {
        // Counted before the buffer is taken, so a release that waits for fills sees this one
        // or leaves it no buffer to take.
        const FillScope scope(fills_);
        const BufferPtr buffer = takeFree();
        if (!buffer)
            return false;
        try {
            fill(buffer);
        } catch (...) {
            finishFill(buffer, false);
            throw;
        }
        finishFill(buffer, true);
        return true;
    }

    // Paint: takes the newest ready buffer; false when there is none.
    bool takeReady(BufferPtr& out);
    // Paint: returns a buffer taken with takeReady. An empty pointer, a buffer of another (or a
    // released) pool and a buffer the pool still holds are ignored, so a pool never mixes sizes
    // and no buffer is in two places at once.
    void giveBack(BufferPtr buffer);

    // Drops every buffer; update and takeReady then find none until the next initialize.
    void release();
    // release, and then waits until no frame thread is still writing into a buffer of this
    // pool: before the memory of mapped pixel buffers goes with their OpenGL context. Holds no
    // lock while it waits, and a fill is a copy that never waits for anything.
    void releaseAndWaitForFills();

private:
    struct FillScope {
        explicit FillScope(std::atomic<int>& count) : count_(count) { count_.fetch_add(1, std::memory_order_acq_rel); }
        ~FillScope()
        {
            count_.fetch_sub(1, std::memory_order_acq_rel);
            count_.notify_all();
        }
        FillScope(const FillScope&) = delete;
        FillScope& operator=(const FillScope&) = delete;
        std::atomic<int>& count_;
    };

    // Moves a free buffer to the filling slots; the buffer to fill, or empty.
    BufferPtr takeFree();
    // A filled buffer leaves the filling slots: to the ready queue when its frame is complete,
    // else back to the free queue. Nothing, when the pool was released meanwhile.
    void finishFill(const BufferPtr& buffer, bool complete);
    // A buffer of this pool that is in none of its places: one the paint holds. Both locks held.
    bool isLentOut(const BufferPtr& buffer) const;

    std::mutex readyMutex_;
    std::vector<BufferPtr> ready_; // front first; never more than BufferCount, so never reallocated
    std::mutex freeMutex_;
    std::vector<BufferPtr> free_;
    std::vector<BufferPtr> filling_; // guarded by both mutexes; never more than BufferCount
    // The buffers of the current pool, to recognise what is given back (guarded by both).
    std::vector<const cvngx::IImageBuffer*> members_;
    // Frame threads inside update.
    std::atomic<int> fills_{0};
};

} // namespace app
