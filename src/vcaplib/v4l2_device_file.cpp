/*
 * Wraps an open device descriptor and notices its loss: the first ENODEV sets a flag and runs the
 * lost handler on the calling thread, outside the mutex.
 */
#include "vcaplib/v4l2_device_file.h"

#include <cerrno>

namespace VcapLib::v4l2 {

DeviceFile::DeviceFile(std::shared_ptr<DeviceIo> io, int fd, std::string devnode)
    : io_(std::move(io)), fd_(fd), devnode_(std::move(devnode))
{
}

DeviceFile::~DeviceFile()
{
    io_->close(fd_);
}

int DeviceFile::ioctl(unsigned long request, void* arg)
{
    const int result = xioctl(*io_, fd_, request, arg);
    if (result < 0 && errno == ENODEV) {
        mark_lost();
        // The handler may have changed errno, which the caller still has to read.
        errno = ENODEV;
    }
    return result;
}

void DeviceFile::mark_lost()
{
    std::function<void()> handler;
    {
        std::lock_guard lock(handler_mutex_);
        if (lost_.exchange(true))
            return;
        handler = std::move(handler_);
    }
    if (handler)
        handler();
}

void DeviceFile::set_lost_handler(std::function<void()> handler)
{
    {
        std::lock_guard lock(handler_mutex_);
        // Checked under the mutex mark_lost holds, so a handler is either stored in time or run
        // below.
        if (!lost_.load()) {
            handler_ = std::move(handler);
            return;
        }
    }
    if (handler)
        handler();
}

} // namespace VcapLib::v4l2
