#pragma once

// An open device node, shared by the device handle, its control set and its stream, so that
// the node stays open while any of them uses it. Knows when the device has gone away.

#include "vcaplib/v4l2/io.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace VcapLib::v4l2 {

// The reason a user is given for a failed call on a device node with this errno.
std::string reason_for(int error, const std::string& devnode);

class DeviceFile {
public:
    DeviceFile(std::shared_ptr<DeviceIo> io, int fd, std::string devnode);
    ~DeviceFile();
    DeviceFile(const DeviceFile&) = delete;
    DeviceFile& operator=(const DeviceFile&) = delete;

    DeviceIo& io() const { return *io_; }
    int fd() const { return fd_; }
    const std::string& devnode() const { return devnode_; }

    // The ioctl, repeated on EINTR; ENODEV means the device is gone and marks it lost.
    int ioctl(unsigned long request, void* arg);

    bool lost() const { return lost_.load(); }
    // Calls the handler once, on the calling thread; later calls do nothing.
    void mark_lost();
    // Called once when the device is lost, at once when it already is.
    void set_lost_handler(std::function<void()> handler);

private:
    std::shared_ptr<DeviceIo> io_;
    int fd_;
    std::string devnode_;
    std::atomic<bool> lost_{false};
    std::mutex handler_mutex_;
    std::function<void()> handler_;
};

} // namespace VcapLib::v4l2
