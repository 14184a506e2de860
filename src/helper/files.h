#pragma once

#include "helper/read_file.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

// Reading and writing whole text files. Text is UTF-8; files are read accepting LF and CR LF
// and written with LF.

// The whole file with CR LF read as LF, or empty text when there is no file at the path (logged
// at info level as "Failed to load file '<path>'"). Read through helper::read_file: throws
// helper::file_read_error, naming the file and the reason, for a folder, a named pipe or a device
// at the path, a file larger than the cap, or a file that cannot be read.
std::string load_text_file(const std::wstring& path, std::uintmax_t cap = helper::read_cap::settings);

namespace helper {

// Reads every CR LF of the text as LF, in place; a lone CR stays.
void crlf_to_lf(std::string& text);

// Writes the text as the whole file, safely: the text goes to a temporary file in the same
// folder (open_temporary), which is flushed to the disk and then renamed over the target, and
// the folder is flushed too, so a failed write leaves the old file as it was and a write that
// returned survives a power loss. A file the user may not write is not replaced. A file name
// longer than the file system takes is stored under its fitted form (helper::fit_path), as
// every reader of this program looks for it. A settings file of a folder that another instance
// owns (helper::refuse_settings_writes) is left as it is, and the write returns. Each write of a
// settings file is noted (helper::note_settings_write). Throws file_write_error
// "Failed to open for write : <path>: <reason>" or "Failed to write to : <path>: <reason>",
// with the system's reason.
void write_file(const std::wstring& path, std::string_view text);

// A file that could not be written; what() names the file and the reason, and reason() gives the
// reason alone (the system's words, "No space left on device"), for messages that name the file
// in their own way.
class file_write_error : public std::runtime_error {
public:
    file_write_error(const std::string& what, std::string reason) : std::runtime_error(what), reason_(std::move(reason))
    {
    }
    const std::string& reason() const noexcept { return reason_; }

private:
    std::string reason_;
};

// Creates a new file beside the target, named "<target>.tmp-<12 hex digits>", that did not exist
// before (O_EXCL), open for writing and close-on-exec; its path in temp. The names are random
// and differ in every process; a name that is taken (the leftover of a killed save) is followed
// by a fresh one, 64 at most. -1, with errno set, when none can be made. A target name too long
// for the suffix lends a shortened form of itself (helper::fit_file_name), so the temporary name
// is never longer than the limit. The descriptor holds a lock on the file until it is closed,
// which tells the sweeps that it is being written: rename the file before closing it. The name
// is the one remove_stale_temporaries recognises.
int open_temporary(const std::filesystem::path& target, std::filesystem::path& temp);

// The file a path names: behind a symbolic link to a regular file, that file, so that the file
// is replaced and the link stays a link (as when the path is opened for writing). A link that
// points nowhere, or to anything but a regular file, is replaced itself: renamed over, a device
// node such as /dev/zero would become a regular file.
std::filesystem::path file_behind(const std::filesystem::path& path);
void write_string_to_file(const std::wstring& path, std::string_view text);

// Removes the temporary files of open_temporary that a crash or a power loss left in the folder:
// regular files named <name>.tmp-<12 hex digits> last written before the given moment (the
// start of this process) whose writer is gone; a file whose lock a writer still holds (another
// instance, or a thread of this one) is left alone. Each removal is logged; nothing is thrown.
// Returns how many were removed.
size_t remove_stale_temporaries(const std::wstring& folder, std::filesystem::file_time_type before);

// remove_stale_temporaries for a folder the user's files are about to be written into (images,
// recordings), the first time this process writes there: a save that a crash or a kill cut short
// left its temporary file beside the user's files, where start-up does not look. Files written
// since this process started are left alone, as they may be another run's write under way.
// Returns how many were removed.
size_t remove_stale_temporaries_once(const std::filesystem::path& folder);

// True when a file was removed, false when there was none; throws filesystem_error "remove". A
// name too long for the file system is fitted as write_file fits it.
bool remove_file(const std::wstring& path);

namespace test_seams {
// Makes the write of a file fail as a short write would, for the targets the predicate
// accepts; nullptr removes it. Tests only: they run as root, so permissions cannot fail a write.
using write_fault = bool (*)(const std::filesystem::path& target);
void set_write_fault(write_fault fault);
// Seeds this thread's generator of temporary names, so that a test can walk the names that
// another process (a killed one, with the same generator) walked. Seeded so, it stays until the
// next seed, a fork, or a name it finds taken.
void seed_temporary_names(uint64_t seed);
} // namespace test_seams

} // namespace helper
