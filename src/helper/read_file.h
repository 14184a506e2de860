#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

// The one way this program reads a file, text or binary. The file is opened without waiting (a
// named pipe never blocks the reading thread), anything that is not a regular file is refused (a
// symbolic link to a regular file is fine), and so is a file larger than the cap of its kind.

namespace helper {

// The largest file of each kind that is read, in bytes.
namespace read_cap {
// Settings and parameter files, language files, the skin, the style sheet, shaders, scripts.
inline constexpr std::uintmax_t settings = std::uintmax_t{8} << 20;
// Measurement object files, which grow with the user's objects.
inline constexpr std::uintmax_t objects = std::uintmax_t{64} << 20;
// Fonts.
inline constexpr std::uintmax_t font = std::uintmax_t{64} << 20;
// Pictures: imported images, icons and button images.
inline constexpr std::uintmax_t picture = std::uintmax_t{1} << 30;
} // namespace read_cap

// A file that is there but cannot be read. what() names the file and the reason:
// "Cannot read the file '<path>': <reason>". Derived from filesystem_error, so that path1() and
// code() answer as for any other failure of the file system.
class file_read_error : public std::filesystem::filesystem_error
{
public:
    file_read_error(const std::filesystem::path& path, const std::string& reason, std::error_code ec);
    const char* what() const noexcept override;
    const std::string& reason() const noexcept { return reason_; }

private:
    std::string reason_;
    std::string message_;
};

// Whether an open failed only because nothing is at the path: it, or a folder on the way, does
// not exist (ENOENT, ENOTDIR), the name is too long to name a file, or a link points nowhere.
bool is_absent(const std::error_code& ec);

// What is at a path instead of a regular file, as the user would name it ("it is a named pipe,
// not a regular file"), from the kind of its status (st_mode).
std::string not_a_regular_file(mode_t mode);

// An open file descriptor that is closed with the object.
class unique_fd
{
public:
    unique_fd() = default;
    explicit unique_fd(int fd) : fd_(fd) {}
    unique_fd(unique_fd&& other) noexcept : fd_(other.release()) {}
    unique_fd& operator=(unique_fd&& other) noexcept;
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;
    ~unique_fd();

    int get() const noexcept { return fd_; }
    int release() noexcept
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    explicit operator bool() const noexcept { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Opens a regular file for reading, without waiting, and answers its size in bytes in size. A
// name longer than the file system takes is looked for in its fitted form (helper::fit_path),
// where write_file stores it.
// An empty descriptor when nothing is at the path (see is_absent); throws file_read_error when
// something else is there (a folder, a named pipe, a device), when the file is larger than cap,
// or when it cannot be opened.
unique_fd open_file_for_reading(const std::filesystem::path& path, std::uintmax_t cap, std::uintmax_t& size);

// The whole file, as it is (no line-end conversion); nothing when no file is at the path.
// Throws file_read_error as open_file_for_reading does, and when reading fails.
std::optional<std::string> read_file(const std::filesystem::path& path, std::uintmax_t cap);

} // namespace helper
