/*
 * Forwards the device interface to the system calls of the same names, with errno left as the call
 * set it. One stateless object serves all callers, and xioctl adds the retry on top of whichever
 * implementation it is given.
 */
#include "vcaplib/v4l2/io.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace VcapLib::v4l2 {

namespace {

class SystemIo final : public DeviceIo {
public:
    int open(const char* path, int flags) override { return ::open(path, flags); }
    int close(int fd) override { return ::close(fd); }
    int ioctl(int fd, unsigned long request, void* arg) override { return ::ioctl(fd, request, arg); }
    int poll(pollfd* fds, nfds_t count, int timeout_ms) override { return ::poll(fds, count, timeout_ms); }
    void* mmap(size_t length, int prot, int flags, int fd, off_t offset) override
    {
        return ::mmap(nullptr, length, prot, flags, fd, offset);
    }
    int munmap(void* address, size_t length) override { return ::munmap(address, length); }
    int make_wakeup() override { return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }
    int signal_wakeup(int fd) override
    {
        const uint64_t one = 1;
        // An eventfd takes exactly eight bytes per write, hence the 64-bit value and the size
        // check.
        return ::write(fd, &one, sizeof one) == sizeof one ? 0 : -1;
    }
};

} // namespace

std::shared_ptr<DeviceIo> system_io()
{
    // Made on the first call; C++ makes this initialisation safe when several threads arrive
    // together.
    static const std::shared_ptr<DeviceIo> io = std::make_shared<SystemIo>();
    return io;
}

int xioctl(DeviceIo& io, int fd, unsigned long request, void* arg)
{
    int result;
    // Only EINTR repeats the call. Other errors, EAGAIN among them, go back with errno intact.
    do
        result = io.ioctl(fd, request, arg);
    while (result == -1 && errno == EINTR);
    return result;
}

} // namespace VcapLib::v4l2
