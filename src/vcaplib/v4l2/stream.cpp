/*
 * Captures frames through memory-mapped driver buffers. StreamBuffers requests and maps them;
 * V4l2Stream queues them all, starts streaming, and in next() takes one filled buffer at a time,
 * converts it and gives it back to the driver. A frame that still points into its buffer is given
 * back only by release(). Failures while setting up throw StreamError, while failures later on
 * mark the shared DeviceFile as lost.
 */
#include "vcaplib/v4l2/stream.h"

#include "vcaplib/log.h"

#include <linux/videodev2.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace VcapLib::v4l2 {

StreamBuffers::StreamBuffers(std::shared_ptr<DeviceFile> file, std::unique_ptr<FrameConverter> converter,
                             uint32_t count)
    : file_(std::move(file)), converter_(std::move(converter))
{
    v4l2_requestbuffers request{};
    request.count = count;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (file_->ioctl(VIDIOC_REQBUFS, &request) < 0)
        throw StreamError{"VIDIOC_REQBUFS", errno};
    // Tells release() that the driver holds buffers to free. The throws below call release()
    // themselves, since the destructor does not run for an object whose constructor threw.
    requested_ = true;
    // The driver may grant fewer buffers than asked for and writes the number back. With a single
    // one, nothing would be left to fill while a frame is being read.
    if (request.count < 2) {
        release();
        throw StreamError{"VIDIOC_REQBUFS", ENOMEM};
    }
    for (uint32_t i = 0; i < request.count; ++i) {
        v4l2_buffer b{};
        b.index = i;
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        if (file_->ioctl(VIDIOC_QUERYBUF, &b) < 0) {
            // Saved first, because the calls in release() can overwrite errno.
            const int error = errno;
            release();
            throw StreamError{"VIDIOC_QUERYBUF", error};
        }
        void* start = file_->io().mmap(b.length, PROT_READ | PROT_WRITE, MAP_SHARED, file_->fd(), b.m.offset);
        if (start == MAP_FAILED) {
            const int error = errno;
            release();
            throw StreamError{"mmap", error};
        }
        // Recorded only once mapped, so release() unmaps exactly what was mapped.
        buffers_.push_back({static_cast<uint8_t*>(start), b.length});
    }
}

StreamBuffers::~StreamBuffers()
{
    release();
}

// The order matters: streaming stops first, then the mappings go, then a request for zero buffers
// frees them, which a driver may refuse while they are still mapped. The list and the flag are
// cleared, so a second call unmaps and frees nothing twice.
void StreamBuffers::release() noexcept
{
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Stopping a queue that never started does no harm, and it takes back queued buffers.
    file_->ioctl(VIDIOC_STREAMOFF, &type);
    for (const auto& b : buffers_)
        file_->io().munmap(b.start, b.length);
    buffers_.clear();
    if (requested_) {
        v4l2_requestbuffers none{};
        none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        none.memory = V4L2_MEMORY_MMAP;
        file_->ioctl(VIDIOC_REQBUFS, &none);
        requested_ = false;
    }
}

// Queues every buffer before streaming starts, so the driver has somewhere to put the first frame.
// If this throws, the buffers_ member still cleans up after itself; only the wake descriptor has
// to be closed by hand.
V4l2Stream::V4l2Stream(std::shared_ptr<DeviceFile> file_in, std::unique_ptr<StreamBuffers> buffers)
    : file_(std::move(file_in)), buffers_(std::move(buffers))
{
    DeviceFile& file = *file_;
    for (uint32_t i = 0; i < buffers_->buffers().size(); ++i) {
        v4l2_buffer b{};
        b.index = i;
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        if (file.ioctl(VIDIOC_QBUF, &b) < 0)
            throw StreamError{"VIDIOC_QBUF", errno};
    }
    wake_fd_ = file.io().make_wakeup();
    if (wake_fd_ < 0)
        throw StreamError{"eventfd", errno};
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (file.ioctl(VIDIOC_STREAMON, &type) < 0) {
        const int error = errno;
        file.io().close(wake_fd_);
        throw StreamError{"VIDIOC_STREAMON", error};
    }
}

V4l2Stream::~V4l2Stream()
{
    buffers_.reset(); // stops streaming and frees the buffers
    file_->io().close(wake_fd_);
}

// Logs the reason once: after mark_lost(), next() finds the file lost and returns the same status
// without a message.
backend::StreamFrame V4l2Stream::lost(const std::string& why)
{
    log(LogLevel::warning, file_->devnode() + ": " + why);
    file_->mark_lost();
    return {backend::StreamFrame::Status::lost};
}

bool V4l2Stream::requeue(uint32_t index)
{
    v4l2_buffer b{};
    b.index = index;
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    if (file_->ioctl(VIDIOC_QBUF, &b) == 0)
        return true;
    // Without its buffers the stream cannot go on; the camera is treated as lost.
    log(LogLevel::error, file_->devnode() + ": VIDIOC_QBUF failed: " + std::generic_category().message(errno));
    // Remembered because release() has no way to report the failure; the following next() turns it
    // into a lost camera.
    broken_ = true;
    return false;
}

backend::StreamFrame V4l2Stream::next()
{
    DeviceFile& file = *file_;
    for (;;) {
        if (cancelled_.load())
            return {backend::StreamFrame::Status::cancelled};
        if (broken_)
            return lost("the camera stopped streaming");
        if (file.lost())
            return {backend::StreamFrame::Status::lost};
        pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {file.fd(), POLLIN, 0}};
        const int ready = file.io().poll(fds, 2, poll_timeout_ms);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return lost(std::string("poll failed: ") + std::generic_category().message(errno));
        }
        // Looked at before the camera's descriptor, so a cancel wins over a frame that is ready at
        // the same time.
        if (fds[0].revents)
            return {backend::StreamFrame::Status::cancelled};
        if (ready == 0)
            continue; // no frame yet (a trigger that has not come, a stalled camera)
        if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL))
            return lost("the camera stopped streaming (it was unplugged or failed)");
        if (!(fds[1].revents & POLLIN))
            continue;

        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        if (file.ioctl(VIDIOC_DQBUF, &b) < 0) {
            // No frame to take after all, or a signal came in between: wait again.
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return lost(std::string("VIDIOC_DQBUF failed: ") + std::generic_category().message(errno));
        }
        // The index comes from the driver and is used on the buffer list below, so it is checked
        // first.
        if (b.index >= buffers_->buffers().size())
            return lost("the driver returned an unknown buffer");

        std::string why;
        std::optional<FrameConverter::Output> out;
        if (b.flags & V4L2_BUF_FLAG_ERROR) {
            why = "frame flagged as damaged by the driver";
        } else {
            const auto& mapped = buffers_->buffers()[b.index];
            // A mapping holds whole pages: the rest of the buffer's last page may be read too.
            static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
            // Rounds up to whole pages: with 4096-byte pages, a length of 10000 gives 3 pages,
            // 12288 bytes.
            const size_t readable = (mapped.length + page - 1) / page * page;
            // The driver's byte count is capped at the mapped length, so the converter is never
            // told of more data than the buffer has.
            out = buffers_->converter().convert(mapped.start, std::min<size_t>(b.bytesused, mapped.length), readable,
                                                why);
        }
        if (!out) {
            ++dropped_;
            // Logs the 1st, 100th, 200th and so on, so a camera that keeps sending bad frames does
            // not flood the log.
            if (dropped_ == 1 || dropped_ % 100 == 0)
                log(LogLevel::warning, file.devnode() + ": dropped a frame (" + why + "), " +
                                           std::to_string(dropped_) + " so far");
            if (!requeue(b.index))
                return lost("the camera stopped streaming");
            continue;
        }
        // Borrowed data lies in the mapped buffer, which the driver must not refill until
        // release(). Only one index is remembered, so a borrowed frame has to be released before
        // next() is called again. Otherwise the buffer goes back at once.
        if (out->borrowed) {
            held_ = b.index;
        } else if (!requeue(b.index)) {
            return lost("the camera stopped streaming");
        }
        // Counts delivered frames only; a dropped one leaves no gap in the numbers.
        return {backend::StreamFrame::Status::frame, const_cast<uint8_t*>(out->data), out->size, number_++};
    }
}

void V4l2Stream::release(const backend::StreamFrame&)
{
    // Nothing is held when the frame was not borrowed or has already been released.
    if (held_ < 0)
        return;
    const auto index = static_cast<uint32_t>(held_);
    held_ = -1;
    requeue(index);
}

void V4l2Stream::cancel()
{
    // Set before the wake-up: next() either sees the flag at the top of its loop or is woken out
    // of poll. Neither is reset, so the stream stays cancelled.
    cancelled_ = true;
    file_->io().signal_wakeup(wake_fd_);
}

} // namespace VcapLib::v4l2
