// The frame hand-off of LiveViewController: the display throttle, the copy or conversion of a
// kept frame into a display buffer, and the paint's side that rebuilds the pool and takes the
// newest frame.
//
// Lock order: the format mutex, then the pool's ready-queue and free-queue mutexes. No lock is
// held while a frame is written into a pool buffer; the direct buffer is written and uploaded
// only under the format mutex. New pools and prepared direct buffers are made outside the format
// mutex and only swapped in under it, so the frame thread never waits on that mutex while memory
// is made; the first frame may wait for its prepared buffer to be finished, without the format
// mutex (the prepared buffer's own mutex is never held together with the format mutex).

#include "liveview/live_view_controller.h"

#include "gx/pixmap.h"
#include "imageutil/image_util.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace app {

using cvn_imagesource::image_descriptor;
using cvn_imagesource::video_format_info;

namespace {

// Formats differ only by size and pixel type; another name or byte count alone changes nothing.
bool sameFormat(const video_format_info& a, const video_format_info& b)
{
    return a.width == b.width && a.height == b.height && a.type == b.type;
}

// A display buffer's row of `width` pixels of the format: width × bytes per pixel, never shorter
// than the pixel type needs, so an upload of a full row stays inside the buffer even when a
// format reports fewer bytes.
int32_t rowBytes(const video_format_info& format, int32_t width)
{
    return width * std::max(format.bytes_per_pixel, ImageUtil::bytesPerPixel(format.type));
}

int32_t rowBytes(const video_format_info& format) { return rowBytes(format, format.width); }

// The frame's size in bytes as the throttle counts it.
uint64_t frameBytes(const video_format_info& format)
{
    if (format.width <= 0 || format.height <= 0 || format.bytes_per_pixel <= 0)
        return 0;
    return uint64_t(format.height) * (uint64_t(format.width) * uint64_t(format.bytes_per_pixel));
}

// Rows of the same pixel type, top row first. Each row copies what both rows hold: never past
// the frame's pixels or the buffer's row.
void copyRows(const image_descriptor& frame, int32_t rows, uint8_t* data, int32_t stride)
{
    const size_t frameRow = size_t(frame.width) * size_t(cvn_imagesource::bytes_per_pixel(frame.type));
    const size_t count = std::min({frameRow, size_t(frame.stride), size_t(stride)});
    if (count == 0)
        return;
    if (!frame.bottom_up && count == size_t(frame.stride) && count == size_t(stride)) {
        std::memcpy(data, frame.data, count * size_t(rows));
        return;
    }
    if (frame.bottom_up) {
        // Bottom row first: the frame is then read in memory order, which the processor's
        // prefetching serves best.
        for (int32_t r = rows - 1; r >= 0; --r)
            std::memcpy(data + ptrdiff_t(r) * stride, frame.row(r), count);
        return;
    }
    for (int32_t r = 0; r < rows; ++r)
        std::memcpy(data + ptrdiff_t(r) * stride, frame.row(r), count);
}

// Where a fill writes: the buffer's pixels, or null when there is nothing to write (a frame
// without pixels) or nowhere to write it (a buffer that is not mapped, which is logged under the
// filling function's name).
uint8_t* fillTarget(cvngx::IImageBuffer& buffer, const image_descriptor& frame, const char* name)
{
    uint8_t* const data = buffer.data();
    if (!data) {
        spdlog::error("LiveViewController::{} -> IImageBuffer::data() is NULL.", name);
        return nullptr;
    }
    if (!frame.data || frame.width <= 0 || frame.height <= 0 || frame.stride <= 0)
        return nullptr;
    return data;
}

} // namespace

void LiveViewController::setThrottleFactor(int factor)
{
    throttleFactor_.store(std::clamp(factor, 0, MaxThrottleFactor), std::memory_order_relaxed);
}

void LiveViewController::updateBuffer(const image_descriptor& frame, const video_format_info& format, bool trigger,
                                      bool mustShow)
{
    // The pool is held for the call: a frame that may use it fills the pool it was allowed.
    bool mayUsePool = false;
    std::shared_ptr<BufferCollection> pool;
    int32_t poolStep = 1;
    {
        std::lock_guard lock(formatMutex_);
        if (sameFormat(format, currentFormat_)) {
            mayUsePool = !pendingFormatFlag_.load(std::memory_order_relaxed);
            if (mayUsePool) {
                pool = bufferPool_;
                poolStep = poolReduction_.step;
            }
        } else {
            pendingFormat_ = format;
            pendingFormatFlag_.store(true, std::memory_order_release);
        }
    }

    if (!trigger) {
        const int factor = throttleFactor_.load(std::memory_order_relaxed);
        const uint64_t interval =
            factor == 0 ? uint64_t(MinFrameIntervalUs)
                        : std::max(uint64_t(MinFrameIntervalUs), frameBytes(format) / uint64_t(MaxThrottleFactor / factor));
        const int64_t now = clock_();
        // A frame dropped here may be the device's last for a long while: the one a paused
        // device keeps as its picture is shown whenever it comes.
        if (keptAFrame_ && !mustShow && (now - lastKeptFrameTime_) / 1000 < int64_t(interval))
            return;
        lastKeptFrameTime_ = now;
        keptAFrame_ = true;

        if (mayUsePool) {
            // No pool: the frame has the empty format that no pool is ever built for.
            if (!pool)
                return;
            const bool filled =
                pool->update([&](const BufferCollection::BufferPtr& buffer) { fillBuffer(buffer, frame, poolStep); });
            if (filled) {
                // The pool carries the frames again: the paint stops uploading the direct buffer.
                std::shared_ptr<cvngx::Pixmap> dropped;
                {
                    std::lock_guard lock(formatMutex_);
                    dropped.swap(directBuffer_);
                    directBufferFresh_ = false;
                }
                requestPaint();
            }
            return;
        }
    }

    std::shared_ptr<cvngx::Pixmap> prepared =
        preparing_.load(std::memory_order_acquire) ? takePreparedBuffer(format) : nullptr;
    {
        std::lock_guard lock(formatMutex_);
        if (prepared)
            directBuffer_.swap(prepared);
        const std::shared_ptr<cvngx::Pixmap> buffer = directBuffer(format);
        fillBuffer(buffer, frame, directStep_);
        directBufferFresh_ = true;
    }
    requestPaint();
}

void LiveViewController::fillBuffer(const std::shared_ptr<cvngx::IImageBuffer>& buffer, const image_descriptor& frame,
                                    int32_t step)
{
    if (step > 1)
        updateBufferReduced(buffer, frame, step);
    else
        updateBufferInternal(buffer, frame);
}

void LiveViewController::updateBufferReduced(const std::shared_ptr<cvngx::IImageBuffer>& buffer,
                                             const image_descriptor& frame, int32_t step)
{
    if (!buffer)
        return;
    try {
        uint8_t* const data = fillTarget(*buffer, frame, "updateBufferReduced");
        if (!data)
            return;
        const cvn_imagesource::image_type type = ImageUtil::toImageType(buffer->format());
        if (frame.type == type) {
            reduceFrame(frame, step, data, buffer->stride(), buffer->width(), buffer->height());
            return;
        }
        // Reduced in the frame's own type first, then converted as any frame of another type.
        const int32_t width = buffer->width();
        const int32_t height = buffer->height();
        const int32_t stride = width * cvn_imagesource::bytes_per_pixel(frame.type);
        if (width <= 0 || height <= 0 || stride <= 0)
            return;
        reductionScratch_.resize(size_t(stride) * size_t(height));
        reduceFrame(frame, step, reductionScratch_.data(), stride, width, height);
        updateBufferInternal(buffer,
                             image_descriptor{frame.type, width, height, stride, false, reductionScratch_.data()});
    } catch (const std::exception& e) {
        spdlog::error("LiveViewController::updateBufferReduced: {}.", e.what());
    }
}

void LiveViewController::updateBufferInternal(const std::shared_ptr<cvngx::IImageBuffer>& buffer,
                                              const image_descriptor& frame)
{
    if (!buffer)
        return;
    try {
        uint8_t* const data = fillTarget(*buffer, frame, "updateBufferInternal");
        if (!data)
            return;
        const cvn_imagesource::image_type type = ImageUtil::toImageType(buffer->format());
        const int32_t rows = std::min(frame.height, buffer->height());
        const int32_t stride = buffer->stride();
        if (rows <= 0 || stride <= 0)
            return;
        if (frame.type == type) {
            copyRows(frame, rows, data, stride);
            return;
        }

        converter_.selectKernel(frame.type, type);
        // The kernels walk the source's stored rows; a bottom-up frame is handed over as a
        // top-down one with a negative stride, so the buffer gets the top row first here too.
        int32_t width = std::min(frame.width, buffer->width());
        if (const int32_t in = cvn_imagesource::bytes_per_pixel(frame.type); in > 0)
            width = std::min(width, frame.stride / in);
        if (const int32_t out = cvn_imagesource::bytes_per_pixel(type); out > 0)
            width = std::min(width, stride / out);
        const image_descriptor source{frame.type, width, rows, frame.bottom_up ? -frame.stride : frame.stride, false,
                                      frame.row(0)};
        const image_descriptor destination{type, width, rows, stride, false, data};
        converter_.transform(source, destination);
    } catch (const std::exception& e) {
        spdlog::error("LiveViewController::updateBufferInternal: {}.", e.what());
    } catch (...) {
        spdlog::error("LiveViewController::updateBufferInternal: {}.", "unknown exception");
    }
}

FrameReduction LiveViewController::reductionOf(const video_format_info& format) const
{
    return frameReduction(format.type, format.width, format.height, maxImageSize_.load(std::memory_order_relaxed));
}

std::shared_ptr<cvngx::Pixmap> LiveViewController::directBuffer(const video_format_info& format)
{
    const cvngx::PixelFormat pixelFormat = ImageUtil::toPixelFormat(format.type);
    const FrameReduction shown = reductionOf(format);
    directPictureWidth_ = format.width;
    directPictureHeight_ = format.height;
    directStep_ = shown.step;
    if (directBuffer_ && directBuffer_->width() == shown.width && directBuffer_->height() == shown.height &&
        directBuffer_->format() == pixelFormat)
        return directBuffer_;
    directBuffer_ =
        std::make_shared<cvngx::Pixmap>(shown.width, shown.height, rowBytes(format, shown.width), pixelFormat);
    return directBuffer_;
}

void LiveViewController::prepareFormat(const video_format_info& format)
{
    if (format.width <= 0 || format.height <= 0)
        return;
    cvngx::PixelFormat pixelFormat{};
    try {
        pixelFormat = ImageUtil::toPixelFormat(format.type);
    } catch (const std::exception&) {
        return; // such frames are refused by updateBuffer anyway
    }
    const FrameReduction shown = reductionOf(format);
    const int32_t stride = rowBytes(format, shown.width);
    std::lock_guard lock(preparedMutex_);
    // A buffer still being made for an earlier format is waited for here and dropped.
    prepared_ = std::async(std::launch::async, [width = shown.width, height = shown.height, stride, pixelFormat] {
        return std::make_shared<cvngx::Pixmap>(width, height, stride, pixelFormat);
    });
    preparedFormat_ = format;
    preparing_.store(true, std::memory_order_release);
}

std::shared_ptr<cvngx::Pixmap> LiveViewController::takePreparedBuffer(const video_format_info& format)
{
    std::future<std::shared_ptr<cvngx::Pixmap>> prepared;
    bool wanted = false;
    {
        std::lock_guard lock(preparedMutex_);
        if (!prepared_.valid())
            return nullptr;
        prepared = std::move(prepared_);
        wanted = sameFormat(format, preparedFormat_);
        preparing_.store(false, std::memory_order_relaxed);
    }
    if (!wanted)
        return nullptr; // waited for by the future's end, outside the lock
    try {
        return prepared.get();
    } catch (const std::exception& e) {
        // The direct buffer is then made for the frame as without preparation.
        spdlog::error("LiveViewController::takePreparedBuffer: {}.", e.what());
        return nullptr;
    }
}

std::shared_ptr<BufferCollection> LiveViewController::makePool(const video_format_info& format,
                                                               const FrameReduction& shown)
{
    // An unknown pixel type throws here, before any pool is touched.
    const cvngx::PixelFormat pixelFormat = ImageUtil::toPixelFormat(format.type);
    auto pool = std::make_shared<BufferCollection>();
    pool->initialize(shown.width, shown.height, rowBytes(format, shown.width), pixelFormat);
    return pool;
}

void LiveViewController::rebuildBuffers(const video_format_info& format)
{
    {
        std::lock_guard lock(formatMutex_);
        if (sameFormat(format, currentFormat_))
            return;
    }
    const FrameReduction shown = reductionOf(format);
    std::shared_ptr<BufferCollection> pool = makePool(format, shown);
    {
        std::lock_guard lock(formatMutex_);
        bufferPool_.swap(pool);
        currentFormat_ = format;
        poolReduction_ = shown;
    }
    if (pool)
        pool->release();
}

bool LiveViewController::uploadNewestFrame(
    const std::function<void(const std::shared_ptr<cvngx::IImageBuffer>&)>& upload)
{
    return uploadNewestPicture(
        [&](const std::shared_ptr<cvngx::IImageBuffer>& buffer, int32_t, int32_t) { upload(buffer); });
}

bool LiveViewController::uploadNewestPicture(const PictureUpload& upload)
{
    if (pendingFormatFlag_.load(std::memory_order_acquire)) {
        video_format_info format;
        bool current = false;
        {
            std::lock_guard lock(formatMutex_);
            format = pendingFormat_;
            current = sameFormat(format, currentFormat_);
        }
        // Made without the format mutex: meanwhile the frame thread goes on filling the direct
        // buffer, which the paint shows until the new pool carries the frames.
        const FrameReduction shown = reductionOf(format);
        std::shared_ptr<BufferCollection> pool = current ? nullptr : makePool(format, shown);
        {
            std::lock_guard lock(formatMutex_);
            // A format the frames brought meanwhile stays pending: the next paint builds its pool.
            if (sameFormat(pendingFormat_, format)) {
                if (pool) {
                    bufferPool_.swap(pool);
                    currentFormat_ = format;
                    poolReduction_ = shown;
                }
                pendingFormatFlag_.store(false, std::memory_order_relaxed);
            }
        }
        // The pool replaced, or the one made in vain (a frame thread may still fill a buffer
        // of it; that buffer then goes with the fill).
        if (pool)
            pool->release();
    }

    std::shared_ptr<BufferCollection> pool;
    int32_t pictureWidth = 0;
    int32_t pictureHeight = 0;
    {
        std::lock_guard lock(formatMutex_);
        // While the direct buffer carries the frames, a ready buffer of the pool is older than
        // it. In trigger mode the direct buffer stays for good: only a frame not shown yet is
        // worth its upload.
        if (directBuffer_) {
            if (!directBufferFresh_)
                return false;
            const std::shared_ptr<cvngx::IImageBuffer> buffer = directBuffer_;
            buffer->unlock();
            try {
                upload(buffer, directPictureWidth_, directPictureHeight_);
            } catch (...) {
                buffer->lock();
                throw;
            }
            buffer->lock();
            directBufferFresh_ = false;
            return true;
        }
        pool = bufferPool_;
        pictureWidth = currentFormat_.width;
        pictureHeight = currentFormat_.height;
    }
    if (!pool)
        return false;

    BufferCollection::BufferPtr buffer;
    if (!pool->takeReady(buffer))
        return false;
    buffer->unlock();
    try {
        upload(buffer, pictureWidth, pictureHeight);
    } catch (...) {
        // Back into the pool even so: a paint that fails must not shrink it.
        buffer->lock();
        pool->giveBack(std::move(buffer));
        throw;
    }
    buffer->lock();
    pool->giveBack(std::move(buffer));
    return true;
}

image_descriptor LiveViewController::descriptorFromFormat(const video_format_info& format)
{
    image_descriptor descriptor;
    descriptor.type = format.type;
    descriptor.width = format.width;
    descriptor.height = format.height;
    descriptor.stride = rowBytes(format);
    descriptor.bottom_up = false;
    descriptor.data = nullptr;
    return descriptor;
}

} // namespace app
