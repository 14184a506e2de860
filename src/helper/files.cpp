#include "helper/files.h"

#include "helper/utf8.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::atomic<helper::test_seams::write_fault> g_write_fault{nullptr};

// Opens a new, not yet existing file beside the target; -1 when none can be created.
int open_temporary(const fs::path& target, fs::path& temp)
{
    thread_local std::mt19937_64 rng{std::random_device{}()};
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path candidate = target;
        candidate += fmt::format(".tmp-{:012x}", rng() & 0xFFFFFFFFFFFFull);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            temp = std::move(candidate);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// The file a path names: behind a symbolic link, the file the link points to, so that the file
// is replaced and the link stays a link (as when the path is opened for writing). A link that
// points nowhere is replaced itself.
fs::path file_behind(const fs::path& path)
{
    std::error_code ec;
    if (!fs::is_symlink(path, ec))
        return path;
    fs::path resolved = fs::canonical(path, ec);
    return ec ? path : resolved;
}

bool write_all(int fd, std::string_view text)
{
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

std::string load_text_file(const std::wstring& path)
{
    const fs::path p = helper::to_path(path);
    std::error_code ec;
    std::ifstream in;
    if (!fs::is_directory(p, ec))
        in.open(p, std::ios::binary);
    if (!in.is_open()) {
        spdlog::info("Failed to load file '{}'", helper::path_utf8(p));
        return {};
    }
    const auto size = fs::file_size(p, ec);
    if (ec)
        throw fs::filesystem_error("file_size", p, ec);

    std::string text(size, '\0');
    in.read(text.data(), static_cast<std::streamsize>(size));
    text.resize(static_cast<size_t>(in.gcount()));

    // CR LF reads as LF.
    size_t out = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        text[out++] = text[i];
    }
    text.resize(out);
    return text;
}

namespace helper {

void write_file(const std::wstring& path, std::string_view text)
{
    write_string_to_file(path, text);
}

void write_string_to_file(const std::wstring& path, std::string_view text)
{
    const fs::path given = to_path(path);
    const std::string failed_to_open = "Failed to open for write : " + path_utf8(given);
    const fs::path target = file_behind(given);
    // A file the user may not write (made read-only, say) is refused as opening it would be,
    // although the folder would let a new file be renamed over it.
    if (::access(target.c_str(), W_OK) != 0 && errno != ENOENT)
        throw std::runtime_error(failed_to_open);
    fs::path temp;
    const int fd = open_temporary(target, temp);
    if (fd < 0)
        throw std::runtime_error(failed_to_open);

    // A file written over keeps its permissions.
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::fchmod(fd, st.st_mode & 07777);

    const auto fault = g_write_fault.load();
    bool ok = !(fault && fault(given)) && write_all(fd, text) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok)
        ok = ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        std::error_code ec;
        fs::remove(temp, ec);
        throw std::runtime_error("Failed to write to : " + path_utf8(given));
    }
}

bool remove_file(const std::wstring& path)
{
    const fs::path p = to_path(path);
    std::error_code ec;
    const bool removed = fs::remove(p, ec);
    if (ec)
        throw fs::filesystem_error("remove", p, ec);
    return removed;
}

namespace test_seams {
void set_write_fault(write_fault fault)
{
    g_write_fault.store(fault);
}
} // namespace test_seams

} // namespace helper
