/*
 * Claims recordings and series names so that two writers, in this program or another, do not use
 * the same ones. A recording is claimed by a write lock on the file itself. A series is checked
 * against a table of this program's claims first, then against locks on single bytes of its
 * folder, which other programs can see. The table's mutex is held from the first check until the
 * new entry is in, so two series started at once are checked one after the other. Releasing a
 * claim removes its entry and closes the folder descriptor, which ends its locks.
 */
#include "model/file_claims.h"

#include "helper/utf8.h"
#include "model/ofd_locks.h"
#include "model/series_name_places.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace app {

namespace {

// The series claims of this program, with the camera that holds each: the system tells that
// names are taken, this table by whom.
struct SeriesTable {
    struct Entry {
        // Device and inode identify the folder itself, so two paths to it, say one through a
        // symbolic link, still compare equal.
        dev_t device;
        ino_t inode;
        SeriesNamePattern names;
        std::wstring holder;
        // Only compared as an address, never followed.
        const void* owner;
        std::vector<off_t> places; // the folder's bytes it holds locks on
    };
    std::mutex mutex;
    std::map<uint64_t, Entry> entries;
    // Ids start at 1 because an id of 0 marks a claim object without an entry.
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
    // An earlier claim of this object is let go first, even if the new one then fails.
    fd_ = helper::unique_fd();
    const int error = ofd_locks::set(fd, F_WRLCK, 0, 0);
    if (error == EAGAIN || error == EACCES)
        return outcome::in_use;
    // Any other error means that no lock could be set; the recording still goes ahead and the
    // answer is held.
    if (error != 0)
        ofd_locks::tell_unsupported_once(path, error);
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
        // O_NONBLOCK keeps the open from waiting on a pipe without a writer; the check below then
        // turns away everything but regular files.
        raw = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0)
        return false;
    const helper::unique_fd fd(raw);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // The file was opened anew here, and these locks belong to an open rather than a process, so a
    // claim of this same program is seen too.
    return ofd_locks::held_elsewhere(fd.get(), 0, 0);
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

SeriesNamesClaim::SeriesNamesClaim(const fs::path& folder, const SeriesNamePattern& names, const std::wstring& shown,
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
    const SeriesNamePlaces places = series_name_places(names);

    SeriesTable& table = series_table();
    std::lock_guard lock(table.mutex);
    // The bytes the owner's running claims hold locks on: theirs, not another series'.
    std::vector<off_t> owners;
    for (const auto& [id, entry] : table.entries) {
        if (entry.device != st.st_dev || entry.inode != st.st_ino)
            continue;
        // Claims of the same owner never refuse each other, even where their names meet; their
        // bytes are collected instead.
        if (entry.owner == owner)
            owners.insert(owners.end(), entry.places.begin(), entry.places.end());
        else if (names_can_meet(entry.names, names))
            throw SeriesNamesTaken(entry.holder, shown);
    }
    // Each claim opens the folder for itself, so the owner's other claims would look like a
    // foreign program's locks. Their bytes are left out for that reason.
    const auto elsewhere = [&](off_t place) {
        return std::find(owners.begin(), owners.end(), place) == owners.end() &&
               ofd_locks::held_elsewhere(folder_.get(), place, 1);
    };

    std::vector<off_t> held;
    int failure = 0;
    // The locks are set before those of others are looked for. In the other order, two programs
    // starting together could both look, find nothing and go on. They are read locks, so several
    // claims can hold the same byte.
    for (const off_t place : places.held) {
        const int error = ofd_locks::set(folder_.get(), F_RDLCK, place, 1);
        // Another program's write lock on that byte: the look below finds what it has to.
        if (error == EAGAIN || error == EACCES)
            continue;
        if (error != 0) {
            failure = error;
            break;
        }
        held.push_back(place);
    }
    if (failure != 0) {
        // No locks here, or no more of them: the claim holds within this program alone.
        ofd_locks::tell_unsupported_once(folder.string(), failure);
        // The bytes locked before the failure are freed, so that no part of a claim stays visible
        // to other programs.
        for (const off_t place : held)
            ofd_locks::set(folder_.get(), F_UNLCK, place, 1);
        held.clear();
    } else {
        // The locks go with the descriptor when this throws.
        for (const off_t place : places.meeting) {
            if (elsewhere(place))
                throw SeriesNamesTaken({}, shown);
        }
        // A claim byte held elsewhere refuses the names only if its known byte is not held
        // elsewhere; with both held, this check lets them pass.
        for (const SeriesNamePlaces::Claim& claim : places.claims) {
            if (elsewhere(claim.claim) && !elsewhere(claim.known))
                throw SeriesNamesTaken({}, shown);
        }
        // Set last, when no check can refuse the names any more. A byte that cannot be locked is
        // just left out of the list.
        for (const off_t place : places.known) {
            if (ofd_locks::set(folder_.get(), F_RDLCK, place, 1) == 0)
                held.push_back(place);
        }
    }
    id_ = table.next++;
    table.entries.emplace(id_, SeriesTable::Entry{st.st_dev, st.st_ino, names, holder, owner, std::move(held)});
}

SeriesNamesClaim::~SeriesNamesClaim() { release(); }

// The source's id becomes 0, so its destructor does not remove the entry that now belongs to this
// object.
SeriesNamesClaim::SeriesNamesClaim(SeriesNamesClaim&& other) noexcept
    : folder_(std::move(other.folder_)), id_(std::exchange(other.id_, 0))
{
}

SeriesNamesClaim& SeriesNamesClaim::operator=(SeriesNamesClaim&& other) noexcept
{
    // Without this test, assigning a claim to itself would release it.
    if (this != &other) {
        release();
        folder_ = std::move(other.folder_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void SeriesNamesClaim::release()
{
    // A second call, or one on a moved-from claim, finds id 0 and leaves the table alone.
    if (id_ != 0) {
        SeriesTable& table = series_table();
        std::lock_guard lock(table.mutex);
        table.entries.erase(id_);
        id_ = 0;
    }
    folder_ = helper::unique_fd();
}

} // namespace app
