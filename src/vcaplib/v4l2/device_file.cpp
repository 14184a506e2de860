/*
 * Holds an open descriptor from construction until the destructor closes it. An ioctl that fails
 * with ENODEV goes to mark_lost, which sets lost_ and runs the stored handler. handler_mutex_
 * keeps storing a handler and setting lost_ apart, so a handler set during a loss is either stored
 * in time to be called or run at once.
 */
#include "vcaplib/v4l2/device_file.h"

#include <cerrno>
#include <system_error>

namespace VcapLib::v4l2 {

std::string reason_for(int error, const std::string& devnode)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return "no permission to use " + devnode + " (the user must be in the 'video' group)";
    case EBUSY:
        return "the camera is in use by another program";
    case ENOSPC:
        return "not enough USB bandwidth for the chosen size and frame rate (choose a smaller size, a lower frame "
               "rate or another USB port)";
    case ENODEV:
    case ENXIO:
    case ENOENT:
        return "the camera has been disconnected";
    default:
        return std::generic_category().message(error);
    }
}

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
        // The handler that mark_lost runs may change errno, which callers read after a failure.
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
        // Taken out under the lock but run after its release, so that the handler may call back
        // into this object without a deadlock.
        handler = std::move(handler_);
    }
    if (handler)
        handler();
}

void DeviceFile::set_lost_handler(std::function<void()> handler)
{
    {
        std::lock_guard lock(handler_mutex_);
        if (!lost_.load()) {
            handler_ = std::move(handler);
            return;
        }
    }
    if (handler)
        handler();
}

} // namespace VcapLib::v4l2
