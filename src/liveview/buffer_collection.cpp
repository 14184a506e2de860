/*
 * Circulates a fixed set of display buffers by moving shared pointers between lists; no pixels are
 * copied here. After initialize every buffer is free; update draws one through takeFree and passes
 * it to finishFill, while the paint pairs takeReady with giveBack. What a returning buffer may do
 * depends on which lists hold it: release empties them all, so a buffer that comes back later
 * matches nothing and dies with its last reference.
 */
#include "liveview/buffer_collection.h"

#include "gx/pixmap.h"
#include "helper/application_context.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace app {

namespace {

std::vector<BufferCollection::BufferPtr> makePixelBuffers(int width, int height, int stride,
                                                          cvngx::PixelFormat format)
{
    const auto context = application::get_application_context();
    if (!context)
        throw std::runtime_error("no application context is installed");
    std::vector<BufferCollection::BufferPtr> buffers;
    buffers.reserve(BufferCollection::BufferCount);
    for (size_t i = 0; i < BufferCollection::BufferCount; ++i) {
        auto buffer = context->create_pixel_buffer(width, height, stride, format);
        if (!buffer)
            throw std::runtime_error("the application context made no pixel buffer");
        // Buffers enter the pool locked, the state a fill expects; the paint unlocks one for its
        // upload and locks it again before giveBack.
        buffer->lock();
        buffers.push_back(std::move(buffer));
    }
    return buffers;
}

std::vector<BufferCollection::BufferPtr> makeMemoryBuffers(int width, int height, int stride,
                                                           cvngx::PixelFormat format)
{
    std::vector<BufferCollection::BufferPtr> buffers;
    buffers.reserve(BufferCollection::BufferCount);
    for (size_t i = 0; i < BufferCollection::BufferCount; ++i) {
        auto buffer = std::make_shared<cvngx::Pixmap>(width, height, stride, format);
        buffer->lock();
        buffers.push_back(std::move(buffer));
    }
    return buffers;
}

} // namespace

void BufferCollection::initialize(int width, int height, int stride, cvngx::PixelFormat format)
{
    // The old pool is dropped before new memory is requested. If the fallback in process memory
    // throws too, the pool stays empty and takeFree finds nothing.
    release();
    std::vector<BufferPtr> buffers;
    try {
        buffers = makePixelBuffers(width, height, stride, format);
    } catch (const std::exception& e) {
        // The pixel buffers made before the failure go with the failed vector: the pool is
        // either three pixel buffers or three memory buffers, never a mixture.
        spdlog::error("BufferCollection::initialize: {0}", e.what());
        buffers = makeMemoryBuffers(width, height, stride, format);
    }

    std::vector<const cvngx::IImageBuffer*> members;
    members.reserve(buffers.size());
    for (const auto& buffer : buffers)
        members.push_back(buffer.get());
    // Room for every buffer is reserved now, so the later push_back calls in finishFill need no
    // allocation.
    std::vector<BufferPtr> ready;
    ready.reserve(buffers.size());

    std::lock_guard readyLock(readyMutex_);
    std::lock_guard freeLock(freeMutex_);
    free_ = std::move(buffers);
    std::vector<BufferPtr> filling;
    filling.reserve(BufferCount);
    ready_ = std::move(ready);
    filling_ = std::move(filling);
    members_ = std::move(members);
}

BufferCollection::BufferPtr BufferCollection::takeFree()
{
    // Both mutexes cover the move from free_ to filling_; otherwise isLentOut could catch the
    // buffer in neither list and take it for one the paint holds.
    std::lock_guard readyLock(readyMutex_);
    std::lock_guard freeLock(freeMutex_);
    if (free_.empty())
        return {};
    BufferPtr next = std::move(free_.front());
    free_.erase(free_.begin());
    // The list and the caller each keep a reference, so a release that empties filling_ leaves the
    // caller's buffer alive.
    filling_.push_back(next);
    return next;
}

void BufferCollection::finishFill(const BufferPtr& buffer, bool complete)
{
    std::lock_guard readyLock(readyMutex_);
    std::lock_guard freeLock(freeMutex_);
    const auto slot = std::find(filling_.begin(), filling_.end(), buffer);
    if (slot == filling_.end())
        return; // released (or re-initialised) while it was written: the buffer goes with this fill
    filling_.erase(slot);
    // An incomplete fill leaves ready_ alone, so an earlier complete frame can still be painted.
    if (!complete) {
        free_.push_back(buffer);
        return;
    }
    // With A ready and B just filled, A joins the end of free_ and B becomes the ready buffer; A's
    // frame is never shown.
    for (auto& ready : ready_)
        free_.push_back(std::move(ready));
    ready_.clear();
    ready_.push_back(buffer);
}

bool BufferCollection::takeReady(BufferPtr& out)
{
    // One mutex is enough: whoever else changes ready_ holds both.
    std::lock_guard lock(readyMutex_);
    if (ready_.empty())
        return false;
    out = std::move(ready_.front());
    ready_.erase(ready_.begin());
    return true;
}

bool BufferCollection::isLentOut(const BufferPtr& buffer) const
{
    const auto same = [&](const BufferPtr& b) { return b == buffer; };
    return std::find(members_.begin(), members_.end(), buffer.get()) != members_.end() &&
           std::none_of(filling_.begin(), filling_.end(), same) && std::none_of(free_.begin(), free_.end(), same) &&
           std::none_of(ready_.begin(), ready_.end(), same);
}

void BufferCollection::giveBack(BufferPtr buffer)
{
    if (!buffer)
        return;
    std::lock_guard readyLock(readyMutex_);
    std::lock_guard freeLock(freeMutex_);
    // Giving a buffer back twice is harmless: the second call finds it already in one of the lists
    // and adds nothing.
    if (isLentOut(buffer))
        free_.push_back(std::move(buffer));
}

void BufferCollection::release()
{
    // The buffers are dropped after the locks are let go: deleting a pixel buffer may take a
    // while, and a frame thread must not wait for it.
    std::vector<BufferPtr> free;
    std::vector<BufferPtr> ready;
    std::vector<BufferPtr> filling;
    try {
        std::lock_guard readyLock(readyMutex_);
        std::lock_guard freeLock(freeMutex_);
        free.swap(free_);
        ready.swap(ready_);
        filling.swap(filling_);
        members_.clear();
    } catch (const std::exception& e) {
        spdlog::warn("Failed to release buffer collection: {}", e.what());
    }
}

void BufferCollection::releaseAndWaitForFills()
{
    // Emptying the free queue first means an update that starts during the wait gets no buffer.
    release();
    // The count is reloaded after each wake-up because several fills may be running: going from 2
    // to 1 ends one wait, and the loop then waits on 1.
    for (int n = fills_.load(std::memory_order_acquire); n != 0; n = fills_.load(std::memory_order_acquire))
        fills_.wait(n, std::memory_order_acquire);
}

} // namespace app
