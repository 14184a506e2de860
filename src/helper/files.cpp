#include "helper/files.h"

#include "helper/file_lock.h"
#include "helper/file_name_limit.h"
#include "helper/settings_folder.h"
#include "helper/utf8.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::atomic<helper::test_seams::write_fault> g_write_fault{nullptr};

// Taken when the program is loaded: temporary files last written before it belong to an earlier
// run. A second earlier, since the file system stamps files with a coarser clock than this one:
// a file written just after the start may carry a time just before it.
const fs::file_time_type g_process_start = fs::file_time_type::clock::now() - std::chrono::seconds(1);

// The folders remove_stale_temporaries_once has looked at.
std::mutex g_swept_mutex;
std::set<fs::path> g_swept;

// Flushes the folder, so that a rename in it survives a power loss. Where the folder cannot be
// opened for reading, or its file system has no such flush, there is nothing more to do; only
// an error of the flush itself fails. 0, or the flush's error number.
int sync_folder(const fs::path& folder)
{
    const fs::path dir = folder.empty() ? fs::path(".") : folder;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int error = 0;
    while (::fsync(fd) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EINVAL && errno != ENOTSUP && errno != EROFS)
            error = errno;
        break;
    }
    ::close(fd);
    return error;
}

// The name of a temporary file of write_file: <name>.tmp-<12 lower-case hex digits>.
bool is_temporary_name(const std::string& name)
{
    constexpr size_t digits = 12;
    const size_t mark = name.size() >= digits + 5 ? name.size() - digits - 5 : std::string::npos;
    if (mark == std::string::npos || mark == 0 || name.compare(mark, 5, ".tmp-") != 0)
        return false;
    return std::all_of(name.end() - digits, name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// ".tmp-" and 12 hex digits.
constexpr size_t temporary_suffix_size = 17;

// 0 when every byte was written, otherwise the error number.
int write_all(int fd, std::string_view text)
{
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

std::string reason(int error)
{
    return std::generic_category().message(error);
}

// Removes a temporary file that nobody is writing: a writer holds the lock on its file from
// its creation until it has renamed it, so the lock tells a file whose writer is gone (a crash, a
// kill) from one that another process, or a thread of this one, is still writing. True when
// removed; in_use tells a file skipped for its writer.
bool remove_unless_in_use(const fs::path& path, bool& in_use, std::error_code& ec)
{
    in_use = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0 && !helper::lock_if_free(fd)) {
        ::close(fd);
        in_use = true;
        return false;
    }
    // Removed while the lock is held, so that no writer can take the file up in between.
    const bool removed = fs::remove(path, ec);
    if (fd >= 0)
        ::close(fd);
    return removed;
}

// Tries of open_temporary, each with a fresh name, before it gives up: a folder full of the
// leftovers of killed saves takes a few names at most.
constexpr int temporary_name_attempts = 64;

void seed_afresh(std::mt19937_64& generator)
{
    std::random_device entropy;
    std::seed_seq seed{entropy(), entropy(), entropy(), entropy(), static_cast<unsigned>(::getpid())};
    generator.seed(seed);
}

// The generator of temporary names of this thread, seeded afresh in every process: a child made
// by fork() starts with a copy of its parent's, and would try the names the parent and every
// sibling try, in the same order, so that the leftovers of killed children take them all. A
// handler run at fork() would miss the children made by other calls (clone, a library's own
// spawn); the process's id, looked at on each use, misses none.
std::mt19937_64& temporary_name_generator()
{
    thread_local std::mt19937_64 generator;
    thread_local pid_t seeded_in = 0;
    if (const pid_t pid = ::getpid(); pid != seeded_in) {
        seed_afresh(generator);
        seeded_in = pid;
    }
    return generator;
}

} // namespace

std::string load_text_file(const std::wstring& path, std::uintmax_t cap)
{
    const fs::path p = helper::to_path(path);
    std::optional<std::string> text = helper::read_file(p, cap);
    if (!text) {
        spdlog::info("Failed to load file '{}'", helper::path_utf8(p));
        return {};
    }
    helper::crlf_to_lf(*text);
    return std::move(*text);
}

namespace helper {

void crlf_to_lf(std::string& text)
{
    size_t out = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        text[out++] = text[i];
    }
    text.resize(out);
}

fs::path file_behind(const fs::path& path)
{
    std::error_code ec;
    if (!fs::is_symlink(path, ec))
        return path;
    fs::path resolved = fs::canonical(path, ec);
    if (ec || !fs::is_regular_file(fs::symlink_status(resolved, ec)) || ec)
        return path;
    return resolved;
}

int open_temporary(const fs::path& target, fs::path& temp)
{
    // The temporary name must be legal wherever the target's is: a target name near the limit
    // lends the temporary file a shortened form of itself.
    const fs::path stem =
        target.parent_path() / fit_file_name(target.filename().native(), file_name_limit - temporary_suffix_size);
    std::mt19937_64& names = temporary_name_generator();
    for (int attempt = 0; attempt < temporary_name_attempts; ++attempt) {
        fs::path candidate = stem;
        candidate += fmt::format(".tmp-{:012x}", names() & 0xFFFFFFFFFFFFull);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // Held until the descriptor is closed: the sweeps leave a file in use alone. A file
            // system without such locks still takes the file.
            lock_if_free(fd);
            temp = std::move(candidate);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
        // Taken: most likely the leftover of a killed process that walked the same names (a
        // generator copied into it, or seeded alike). Walking on behind it would meet each of
        // its leftovers in turn; fresh names do not.
        seed_afresh(names);
    }
    errno = EEXIST;
    return -1;
}

namespace test_seams {

void seed_temporary_names(uint64_t seed) { temporary_name_generator().seed(seed); }

} // namespace test_seams

void write_file(const std::wstring& path, std::string_view text)
{
    write_string_to_file(path, text);
}

void write_string_to_file(const std::wstring& path, std::string_view text)
{
    // A name the file system cannot take is stored shortened; every reader fits it the same way.
    const fs::path given = fit_path(to_path(path));
    if (settings_write_refused(given)) {
        spdlog::info("Not saved, as another instance of the program owns the settings: '{}'", path_utf8(given));
        return;
    }
    const fs::path target = file_behind(given);
    const auto fail = [&](const char* what, int error) {
        const std::string why = reason(error);
        note_settings_write(given, why);
        throw file_write_error(what + path_utf8(given) + ": " + why, why);
    };
    // A file the user may not write (made read-only, say) is refused as opening it would be,
    // although the folder would let a new file be renamed over it.
    if (::access(target.c_str(), W_OK) != 0 && errno != ENOENT)
        fail("Failed to open for write : ", errno);
    fs::path temp;
    const int fd = helper::open_temporary(target, temp);
    if (fd < 0)
        fail("Failed to open for write : ", errno);

    // A file written over keeps its permissions.
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::fchmod(fd, st.st_mode & 07777);

    const auto fault = g_write_fault.load();
    int error = fault && fault(given) ? ENOSPC : write_all(fd, text);
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    // Renamed while the descriptor, and with it the lock, is held: no sweep can take the file
    // away between the last byte and the rename.
    if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        std::error_code ec;
        fs::remove(temp, ec);
        fail("Failed to write to : ", error);
    }
    // The file holds the new text; the folder's entry for it is durable only once the folder
    // has been flushed as well.
    if (const int sync_error = sync_folder(target.parent_path()); sync_error != 0)
        fail("Failed to write to : ", sync_error);
    note_settings_write(given, {});
}

size_t remove_stale_temporaries(const std::wstring& folder, fs::file_time_type before)
{
    size_t removed = 0;
    std::error_code ec;
    const fs::path dir = to_path(folder);
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        std::error_code entry_ec;
        if (!is_temporary_name(p.filename().string()) || !it->is_regular_file(entry_ec) || it->is_symlink(entry_ec))
            continue;
        const auto written = fs::last_write_time(p, entry_ec);
        if (entry_ec || written >= before)
            continue;
        bool in_use = false;
        if (remove_unless_in_use(p, in_use, entry_ec)) {
            ++removed;
            spdlog::info("Removed the temporary file '{}' that an earlier run left behind", path_utf8(p));
        } else if (in_use) {
            spdlog::info("The temporary file '{}' is still being written; it stays", path_utf8(p));
        } else if (entry_ec) {
            spdlog::warn("Cannot remove the temporary file '{}': {}", path_utf8(p), entry_ec.message());
        }
    }
    if (ec && ec != std::errc::no_such_file_or_directory)
        spdlog::warn("Cannot look for temporary files in '{}': {}", path_utf8(dir), ec.message());
    return removed;
}

size_t remove_stale_temporaries_once(const fs::path& folder)
{
    const fs::path dir = folder.empty() ? fs::path(".") : folder.lexically_normal();
    {
        std::lock_guard lock(g_swept_mutex);
        if (!g_swept.insert(dir).second)
            return 0;
    }
    try {
        return remove_stale_temporaries(from_path(dir), g_process_start);
    } catch (const std::exception& e) {
        // A folder whose name cannot be told is not cleared; the write goes on all the same.
        spdlog::warn("Cannot look for temporary files in '{}': {}", path_utf8(dir), e.what());
        return 0;
    }
}

bool remove_file(const std::wstring& path)
{
    const fs::path p = fit_path(to_path(path));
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
