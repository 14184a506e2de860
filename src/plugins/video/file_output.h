#pragma once

// A video file as FFmpeg's container writers see it: an I/O context over a descriptor of our
// own. Room on the disk is set aside before the container is given more to write, so that a disk
// that fills up stops a recording while its file can still be finished (an index, a header to
// complete) instead of in the middle of a frame. A file created for a recording carries the
// recording's claim (RecordingFileClaim), which other instances of the program see. Not
// thread-safe: the owner serialises every call.

#include "helper/read_file.h"
#include "model/file_claims.h"
#include "plugins/video/av_result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <sys/types.h>

struct AVIOContext;

namespace MedFoundVideo {

// The file is claimed by another recording: nothing of it was touched.
class in_use_error : public step_error {
public:
    using step_error::step_error;
};

// The file is no longer where it was created, or no longer holds what was written to it.
class gone_error : public step_error {
public:
    using step_error::step_error;
};

// Which file a recording wrote, as the system knows it, and how far it wrote it.
struct WrittenFile {
    dev_t device = 0;
    ino_t inode = 0;
    int64_t size = 0;
};

class FileOutput {
public:
    // Creates the file at the path (UTF-8, a plain file name) and claims it for the recording,
    // then empties it when it was there. Throws step_error "Failed to create the file '<path>':
    // <reason>", and in_use_error, before the file is touched, when another recording (of
    // another instance) claims it.
    explicit FileOutput(const std::string& path);
    // Writes into a file opened by the caller (a temporary file, say).
    FileOutput(helper::unique_fd fd, std::string path);
    // Closes the descriptor; what was not written out by close stays unwritten.
    ~FileOutput();
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;

    AVIOContext* io() const { return io_.get(); }
    const std::string& path() const { return path_; }

    // Whether the file is still where the user will look for it: linked in a folder, the file
    // its path leads to, and as long as what was written to it (a file copied onto its name
    // empties it and writes its own bytes). True when the system cannot tell (the writes will).
    // Two calls to the system.
    bool in_place();
    // Throws gone_error "The file '<path>' is no longer where it was recorded: <how>" when it is
    // not in place.
    void check_in_place();
    // Whether something other than this object wrote to the file, or emptied it, as far as its
    // writes and in_place have seen. From then on nothing more is written to it, room set aside
    // included: it holds someone else's bytes.
    bool overwritten() const { return overwritten_; }
    // The file as the system knows it and how far it was written, also once it is closed.
    WrittenFile written_file() const;
    // The recording's claim, to be held beyond close while the file is finished; empty for a
    // file opened by the caller.
    app::RecordingFileClaim take_claim() { return std::move(claim_); }
    // How far the file reaches, counting what waits in the I/O context's buffer.
    int64_t end() const;

    // Sets room aside on the disk for the file to reach `end` bytes. Throws step_error
    // "Failed to write to '<path>': <reason>" (such as "No space left on device") when the disk
    // has not that much room left; the file stays as it is. Where the file system cannot set
    // room aside, its free space is asked instead.
    void reserve(int64_t end);

    // Writes out the buffer, gives back the room set aside beyond the file's end and, when sync
    // is set, flushes the file to the disk; the file stays open (a temporary file keeps its
    // lock). Throws step_error "Failed to write to '<path>': <reason>" for the first failure.
    void flush(bool sync);
    // flush, then closes the file. Throws as flush, or when closing fails; the file is closed
    // all the same.
    void close(bool sync);

private:
    static int write_packet(void* opaque, uint8_t* data, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);
    void open_io();
    // What flush does; 0 or the first error number.
    int flushed(bool sync);
    [[noreturn]] void fail(int error) const;
    // Whether the file still ends where this object's writes left it; notes when it does not.
    bool still_ours();

    helper::unique_fd fd_;
    std::string path_;
    app::RecordingFileClaim claim_;
    std::unique_ptr<AVIOContext, void (*)(AVIOContext*)> io_;
    int64_t position_ = 0; // of the descriptor
    int64_t written_ = 0;  // the furthest byte written
    int64_t reserved_ = 0; // room set aside up to here
    bool canAllocate_ = true;
    bool overwritten_ = false;
    WrittenFile opened_; // the file opened; its size unused
};

namespace test_seams {
// Called with the size of every write into a video file before it is made, as a slow disk takes
// its time (a test moves its clock on, a benchmark sleeps); empty to end. Tests and benchmarks
// only.
void set_slow_disk(std::function<void(int64_t bytes)> delay);
} // namespace test_seams

} // namespace MedFoundVideo
