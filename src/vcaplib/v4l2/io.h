#pragma once

// The system calls the V4L2 back-end makes on device nodes, behind an interface so that tests
// can put a fake device layer in their place (there is no camera on a build machine). Every
// call behaves like the system call of its name: -1 (MAP_FAILED for mmap) and errno on failure.

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

namespace VcapLib::v4l2 {

class DeviceIo {
public:
    virtual ~DeviceIo() = default;

    virtual int open(const char* path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual int poll(pollfd* fds, nfds_t count, int timeout_ms) = 0;
    virtual void* mmap(size_t length, int prot, int flags, int fd, off_t offset) = 0;
    virtual int munmap(void* address, size_t length) = 0;

    // A descriptor that poll reports readable once signal_wakeup has been called on it (and
    // from then on): how a stream waiting for a frame is told to stop.
    virtual int make_wakeup() = 0;
    virtual int signal_wakeup(int fd) = 0;
};

// The real system calls.
std::shared_ptr<DeviceIo> system_io();

// ioctl, repeated while a signal interrupts it.
int xioctl(DeviceIo& io, int fd, unsigned long request, void* arg);

// A fixed-size name field of a V4L2 structure (card, input, standard, control): up to its first
// NUL, or the whole field when the driver filled it.
template <size_t N>
std::string fixed_text(const unsigned char (&text)[N])
{
    return std::string(reinterpret_cast<const char*>(text), strnlen(reinterpret_cast<const char*>(text), N));
}

} // namespace VcapLib::v4l2
