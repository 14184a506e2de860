#include "helper/file_exists.h"

#include "helper/files.h"
#include "helper/utf8.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace helper {

namespace {

bool absent(const std::error_code& ec)
{
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory ||
           ec == std::errc::filename_too_long;
}

std::error_code last_error()
{
    return {errno, std::generic_category()};
}

} // namespace

bool file_exists(const fs::path& path)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!ec)
        return fs::exists(status);
    if (absent(ec))
        return false;
    throw fs::filesystem_error("exists", path, ec);
}

bool file_exists(const std::wstring& path)
{
    return file_exists(to_path(path));
}

std::optional<std::string> read_text_if_exists(const fs::path& path)
{
    // One open answers whether the file is there: settings files are read whenever a device
    // opens, where every further query of the file system costs.
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const std::error_code ec = last_error();
        if (absent(ec))
            return std::nullopt;
        throw fs::filesystem_error("exists", path, ec);
    }
    std::string text;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && !S_ISDIR(st.st_mode)) {
        // A regular file is read up to the size it has; anything else up to its end.
        const size_t expected = S_ISREG(st.st_mode) ? size_t(st.st_size) : 0;
        char buffer[16384];
        while (expected == 0 || text.size() < expected) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            text.append(buffer, size_t(n));
        }
    }
    const std::error_code ec = ok ? std::error_code() : last_error();
    ::close(fd);
    if (!ok)
        throw fs::filesystem_error("read", path, ec);

    crlf_to_lf(text);
    return text;
}

std::optional<std::string> read_text_if_exists(const std::wstring& path)
{
    return read_text_if_exists(to_path(path));
}

} // namespace helper
