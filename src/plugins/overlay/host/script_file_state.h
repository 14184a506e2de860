#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace app {

// What the script folder's watcher knows of one script file, so that it reloads whenever the
// file on disk is not the one it saw last: another size, another modification time, another file
// at the name, or other bytes.
//
// Bytes are read only when the description cannot tell: an editor that writes a file in place in
// two steps may leave both with one modification time (the file system's clock moves in ticks, and
// a program may set the time as it likes), and the size need not change either. The change time
// (st_ctime) cannot be set by a program and moves with every write, but also in ticks: a write in
// the same tick as the last look leaves it as it was. So while the change time lies within
// SameTickMargin of the moment the watcher looked, the bytes are compared as well; a file that
// has been left alone for longer is told by its description alone, and a later change of its
// change time (a write, or anything else that changes it) has its bytes compared. The bytes of a
// file are known once it changed; those of a file left alone since the listing are not read, and
// such a file whose change time moves counts as changed.
class ScriptFileState {
public:
    // Wider than the coarsest clock of the file systems a settings folder may be on.
    static constexpr std::chrono::seconds SameTickMargin{2};

    // The file as it is now, with its bytes when asked (or when its description cannot tell a
    // later write). Throws std::filesystem::filesystem_error ("directory_entry::last_write_time")
    // when the file system cannot describe it (a link that leads nowhere).
    static ScriptFileState take(const std::filesystem::path& path, bool withBytes = false);

    // Whether the file at the path is no longer the one this state was taken of; the state then
    // describes the file as it is now. Throws as take does, and helper::file_read_error when the
    // bytes are needed and cannot be read (the state stays as it was).
    bool changed(const std::filesystem::path& path);

    std::filesystem::file_time_type lastWriteTime() const;

private:
    struct Description {
        int64_t modified = 0; // nanoseconds since the epoch
        int64_t statusChanged = 0;
        uint64_t size = 0;
        uint64_t device = 0;
        uint64_t inode = 0;
    };
    static Description describe(const std::filesystem::path& path);
    // The wall clock, as the file system stamps its times.
    static int64_t wallNow();
    // Whether a write after the look at that moment surely moves the change time.
    bool settledAt(int64_t lookedAt) const;

    Description description_;
    // Of the bytes, when they were read.
    std::optional<uint64_t> hash_;
    // True once the change time is older than the moment of a look by more than a tick.
    bool settled_ = false;
};

} // namespace app
