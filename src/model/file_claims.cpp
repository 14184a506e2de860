#include "model/file_claims.h"

#include "helper/utf8.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace app {

namespace {

// The file system keeps no locks of this kind (some network and FUSE file systems): the claim
// holds within this program alone.
void tell_unsupported_once(const std::string& where, int error)
{
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
        spdlog::warn("The file system of '{}' keeps no locks ({}); another instance of the program does not see "
                     "what this one records or takes there",
                     where, std::generic_category().message(error));
}

// Sets or asks for a lock of an open file description over [start, start + length); a length
// of 0 reaches to the end of any file. 0 or the error number.
int set_lock(int fd, short type, off_t start, off_t length)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

// Whether another open file description holds a lock over the range that a write lock would
// meet; false when the system cannot tell.
bool locked_elsewhere(int fd, off_t start, off_t length)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0)
        return false;
    return lock.l_type != F_UNLCK;
}

std::string ascii_lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The names a series writes as one text: its prefix and extension, letter case aside.
std::string series_names(const std::wstring& prefix, const std::wstring& extension)
{
    return ascii_lower(helper::wide_to_utf8(prefix)) + '\0' + ascii_lower(helper::wide_to_utf8(extension));
}

// The byte of the folder whose lock stands for those names: the same in every instance and every
// build of the program (FNV-1a, not std::hash), below 2^62 so that any file system takes it.
off_t place_of(const std::string& names)
{
    uint64_t hash = 14695981039346656037ull;
    for (const char c : names) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return static_cast<off_t>(hash & ((uint64_t{1} << 62) - 1));
}

// The series claims of this program, with the camera that holds each: the system tells that
// names are taken, this table by whom.
struct SeriesTable {
    struct Entry {
        dev_t device;
        ino_t inode;
        std::string names;
        std::wstring holder;
        const void* owner;
    };
    std::mutex mutex;
    std::map<uint64_t, Entry> entries;
    uint64_t next = 1;
};

SeriesTable& series_table()
{
    static SeriesTable table;
    return table;
}

} // namespace

// --- Recordings

RecordingFileClaim::outcome RecordingFileClaim::take(int fd, const std::string& path)
{
    fd_ = helper::unique_fd();
    const int error = set_lock(fd, F_WRLCK, 0, 0);
    if (error == EAGAIN || error == EACCES)
        return outcome::in_use;
    if (error != 0)
        tell_unsupported_once(path, error);
    // A duplicate shares the open, and with it the lock, after the writer has closed its own.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy >= 0)
        fd_ = helper::unique_fd(copy);
    else
        spdlog::warn("RecordingFileClaim: '{}' is claimed only while it is written: {}", path,
                     std::generic_category().message(errno));
    return outcome::held;
}

bool RecordingFileClaim::claimed(const fs::path& file)
{
    int raw = -1;
    do {
        raw = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0)
        return false;
    const helper::unique_fd fd(raw);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return locked_elsewhere(fd.get(), 0, 0);
}

// --- Series

SeriesNamesTaken::SeriesNamesTaken(std::wstring holder, std::wstring names)
    : std::runtime_error("The names " + helper::utf8_for_log(names) + "... are being taken by " +
                         (holder.empty() ? std::string("another instance of the program")
                                         : helper::utf8_for_log(holder))),
      holder_(std::move(holder)),
      names_(std::move(names))
{
}

SeriesNamesClaim::SeriesNamesClaim(const fs::path& folder, const std::wstring& prefix, const std::wstring& extension,
                                   const std::wstring& holder, const void* owner)
{
    int raw = -1;
    do {
        raw = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0)
        throw fs::filesystem_error("SeriesNamesClaim", folder, std::error_code(errno, std::generic_category()));
    folder_ = helper::unique_fd(raw);
    struct stat st {};
    if (::fstat(folder_.get(), &st) != 0)
        throw fs::filesystem_error("SeriesNamesClaim", folder, std::error_code(errno, std::generic_category()));
    std::string names = series_names(prefix, extension);
    const std::wstring shown = helper::from_path(folder / helper::to_path(prefix));

    SeriesTable& table = series_table();
    std::lock_guard lock(table.mutex);
    bool own = false;
    for (const auto& [id, entry] : table.entries) {
        if (entry.device != st.st_dev || entry.inode != st.st_ino || entry.names != names)
            continue;
        if (entry.owner != owner)
            throw SeriesNamesTaken(entry.holder, shown);
        own = true;
    }
    const off_t place = place_of(names);
    const int error = set_lock(folder_.get(), F_RDLCK, place, 1);
    if (error != 0)
        tell_unsupported_once(folder.string(), error);
    // The owner's own claim holds a lock there too; another instance that took one later was
    // refused by it.
    else if (!own && locked_elsewhere(folder_.get(), place, 1))
        throw SeriesNamesTaken({}, shown); // the lock goes with the descriptor
    id_ = table.next++;
    table.entries.emplace(id_, SeriesTable::Entry{st.st_dev, st.st_ino, std::move(names), holder, owner});
}

SeriesNamesClaim::~SeriesNamesClaim() { release(); }

SeriesNamesClaim::SeriesNamesClaim(SeriesNamesClaim&& other) noexcept
    : folder_(std::move(other.folder_)), id_(std::exchange(other.id_, 0))
{
}

SeriesNamesClaim& SeriesNamesClaim::operator=(SeriesNamesClaim&& other) noexcept
{
    if (this != &other) {
        release();
        folder_ = std::move(other.folder_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void SeriesNamesClaim::release()
{
    if (id_ != 0) {
        SeriesTable& table = series_table();
        std::lock_guard lock(table.mutex);
        table.entries.erase(id_);
        id_ = 0;
    }
    folder_ = helper::unique_fd();
}

} // namespace app
