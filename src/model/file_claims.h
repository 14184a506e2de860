#pragma once

// Claims on the user's files that every instance of the program sees: a recording's claim on its
// video file, and a running series' claim on the names of its images. Two instances on one
// machine (or on one shared folder) never learn of each other otherwise, and each would write
// over what the other is writing.
//
// Both are locks of an open file description (fcntl's OFD locks): the system drops them with the
// last descriptor of that open, so they vanish with the process however it ends, and they leave
// nothing in the user's folder. They are advisory: only programs that ask see them. Locks of this
// kind do not meet the whole-file locks of flock, which the temporary files of the atomic writer
// carry. Where a file system keeps no such locks, a claim is taken without one and other
// instances do not see it (logged once).
//
// Threads: any; each object belongs to one thread at a time.

#include "helper/read_file.h"
#include "model/series_name_pattern.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <sys/types.h>

namespace app {

// A recording's claim on the video file it writes: a write lock on the whole file, taken on a
// descriptor opened for writing and held through a duplicate of it, so that it lasts while the
// file is finished (an MP4 is copied into its final form beside it and renamed over it) after
// the writer has closed its own descriptor.
class RecordingFileClaim {
public:
    enum class outcome {
        held,   // this object holds the claim
        in_use, // another open of the file holds one: another recording writes it
    };

    RecordingFileClaim() = default;
    RecordingFileClaim(RecordingFileClaim&&) noexcept = default;
    RecordingFileClaim& operator=(RecordingFileClaim&&) noexcept = default;

    // Claims the file open for writing at `fd`, without waiting; `path` names it in the log.
    outcome take(int fd, const std::string& path);
    bool held() const { return static_cast<bool>(fd_); }
    // Lets the claim go.
    void release() { fd_ = helper::unique_fd(); }

    // Whether another recording, of any instance of the program, claims the file at the path
    // (behind a symbolic link, the file it leads to). False when there is no such file, or it is
    // no regular file.
    static bool claimed(const std::filesystem::path& file);

private:
    helper::unique_fd fd_;
};

// A series could not start: another running series writes images into the same folder under
// names that this one's names would meet (the same name, letter case aside).
class SeriesNamesTaken : public std::runtime_error {
public:
    // holder: the camera whose series it is, as the user knows it; empty for a series of another
    // instance of the program. names: the folder and prefix this series' names begin with.
    SeriesNamesTaken(std::wstring holder, std::wstring names);
    const std::wstring& holder() const noexcept { return holder_; }
    const std::wstring& names() const noexcept { return names_; }

private:
    std::wstring holder_;
    std::wstring names_;
};

// A running series' claim on the names it can write (series_name_pattern.h) in its folder (the
// directory itself, whatever path leads to it). A series whose names can meet a claimed one's is
// refused: "Image" with an index against "Image_0" without one as against "Image" with an index.
// Within the program the claims are kept in a table with the camera that holds each, so that a
// refusal names it; between instances read locks on bytes of the folder tell which names are
// taken (series_name_places.h). Read locks do not exclude each other: a claim takes its locks
// first and then looks for others', so two instances that start at the same moment may both be
// refused, never both let through.
class SeriesNamesClaim {
public:
    SeriesNamesClaim() = default;
    // Takes the claim for the holder (the camera's name) on behalf of the owner (the sequence,
    // whose claims do not refuse each other: a series that starts again keeps its old claim until
    // the new one is in place). Throws SeriesNamesTaken when a series of another owner of this
    // program or of another instance holds names that meet these, and
    // std::filesystem::filesystem_error when the folder cannot be opened. `shown` is what a
    // refusal names: the folder and the prefix as the user typed it.
    SeriesNamesClaim(const std::filesystem::path& folder, const SeriesNamePattern& names, const std::wstring& shown,
                     const std::wstring& holder, const void* owner);
    ~SeriesNamesClaim();
    SeriesNamesClaim(SeriesNamesClaim&& other) noexcept;
    SeriesNamesClaim& operator=(SeriesNamesClaim&& other) noexcept;
    SeriesNamesClaim(const SeriesNamesClaim&) = delete;
    SeriesNamesClaim& operator=(const SeriesNamesClaim&) = delete;

    bool held() const { return id_ != 0; }

private:
    void release();

    helper::unique_fd folder_;
    uint64_t id_ = 0; // in this program's table; 0 when nothing is held
};

} // namespace app
