/*
 * Reads a whole file into memory in two stages. Opening yields a descriptor only after the status
 * of the opened file has shown a regular file within the cap; reading then runs to the end of the
 * file and applies the cap again to the bytes that arrive. An absent file comes back as an empty
 * result, while other failures are thrown as file_read_error with a reason fit for a message.
 */
#include "helper/read_file.h"

#include "helper/file_name_limit.h"
#include "helper/utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace helper {

namespace {

std::error_code last_error()
{
    // Call this straight after the failing system call, since a later call may overwrite errno.
    return {errno, std::generic_category()};
}

std::string describe_cap(std::uintmax_t cap)
{
    // Only whole multiples are shown in MiB: 8388608 gives "8 MiB", while 1500000 stays "1500000
    // bytes".
    if (cap >= (1u << 20) && cap % (1u << 20) == 0)
        return fmt::format("{} MiB", cap >> 20);
    return fmt::format("{} bytes", cap);
}

} // namespace

std::string not_a_regular_file(mode_t mode)
{
    if (S_ISDIR(mode))
        return "it is a folder, not a file";
    if (S_ISFIFO(mode))
        return "it is a named pipe, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "it is a device, not a regular file";
    if (S_ISSOCK(mode))
        return "it is a socket, not a regular file";
    return "it is not a regular file";
}

file_read_error::file_read_error(const fs::path& path, const std::string& reason, std::error_code ec)
    : fs::filesystem_error("read", path, ec)
    , reason_(reason)
    , message_(fmt::format("Cannot read the file '{}': {}", path_utf8(path), reason))
{
}

const char* file_read_error::what() const noexcept
{
    // Built in the constructor, so nothing is allocated here; the pointer is good while the
    // exception object lives.
    return message_.c_str();
}

bool is_absent(const std::error_code& ec)
{
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory ||
           ec == std::errc::filename_too_long;
}

unique_fd& unique_fd::operator=(unique_fd&& other) noexcept
{
    // Without this test a self-move would close the descriptor and then keep its stale number.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

unique_fd::~unique_fd()
{
    if (fd_ >= 0)
        ::close(fd_);
}

unique_fd open_file_for_reading(const fs::path& path, std::uintmax_t cap, std::uintmax_t& size)
{
    size = 0;
    // A name longer than the file system takes was stored in its fitted form.
    const fs::path stored = fit_path(path);
    int raw = -1;
    do {
        // Without waiting: opening a named pipe for reading would otherwise wait for a writer.
        raw = ::open(stored.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) {
        const std::error_code ec = last_error();
        if (is_absent(ec))
            return {};
        throw file_read_error(path, ec.message(), ec);
    }
    // Owned from here on, so the throws below close the descriptor.
    unique_fd fd(raw);
    struct stat st {};
    // Asks about the open descriptor, not the path, so the checks hold for the very file that is
    // read even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0) {
        const std::error_code ec = last_error();
        throw file_read_error(path, ec.message(), ec);
    }
    if (!S_ISREG(st.st_mode)) {
        const auto ec = std::make_error_code(S_ISDIR(st.st_mode) ? std::errc::is_a_directory : std::errc::invalid_argument);
        throw file_read_error(path, not_a_regular_file(st.st_mode), ec);
    }
    if (static_cast<std::uintmax_t>(st.st_size) > cap)
        throw file_read_error(path, fmt::format("it is larger than {}", describe_cap(cap)),
                              std::make_error_code(std::errc::file_too_large));
    size = static_cast<std::uintmax_t>(st.st_size);
    return fd;
}

std::optional<std::string> read_file(const fs::path& path, std::uintmax_t cap)
{
    std::uintmax_t size = 0;
    const unique_fd fd = open_file_for_reading(path, cap, size);
    if (!fd)
        return std::nullopt;

    // Read to the end, not only the size the file had when it was opened: it may be growing.
    // Never beyond the cap, though.
    std::string text;
    text.resize(static_cast<size_t>(size));
    size_t have = 0;
    for (;;) {
        if (have == text.size()) {
            if (text.size() > cap)
                throw file_read_error(path, fmt::format("it is larger than {}", describe_cap(cap)),
                                      std::make_error_code(std::errc::file_too_large));
            // One byte above the cap is room enough to notice a file that is too large. A 100-byte
            // file fills its buffer, grows it to 16384, reads 0 bytes and is trimmed back to 100.
            text.resize(std::min<std::uintmax_t>(cap + 1, std::max<std::uintmax_t>(text.size() * 2, 16384)));
        }
        const ssize_t n = ::read(fd.get(), text.data() + have, text.size() - have);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const std::error_code ec = last_error();
            throw file_read_error(path, ec.message(), ec);
        }
        if (n == 0)
            break;
        have += static_cast<size_t>(n);
    }
    // Drops the unused tail, also when the file shrank after it was opened.
    text.resize(have);
    return text;
}

} // namespace helper
