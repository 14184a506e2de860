/*
 * Carries what libavformat writes into a file descriptor and watches whether the file is still
 * this object's own. position_ follows the descriptor, written_ the furthest byte and reserved_
 * the end of the room set aside; still_ours compares the file's size with written_ before anything
 * is written, reserved or trimmed. Bytes wait in the I/O context's buffer until write_packet takes
 * them, so flushed empties that buffer first, then trims, then syncs. Errors are negative AVERROR
 * codes inside the callbacks and exceptions outside them.
 */
#include "plugins/video/file_output.h"

#include "plugins/video/av_result.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace MedFoundVideo {

namespace {

// Large enough that a frame of a recording leaves in a few writes.
constexpr int buffer_size = 1 << 18;

// Lets a write skip the mutex when no delay is set. Relaxed order is enough, as the function is
// checked again under the mutex.
std::atomic<bool> slow_disk_set{false};
std::mutex slow_disk_mutex;
std::function<void(int64_t)> slow_disk;

void wait_for_slow_disk(int64_t bytes)
{
    if (!slow_disk_set.load(std::memory_order_relaxed))
        return;
    std::lock_guard lock(slow_disk_mutex);
    if (slow_disk)
        slow_disk(bytes);
}

void free_io(AVIOContext* io)
{
    if (!io)
        return;
    // The context may have replaced the buffer it was given, so the one it holds now is freed;
    // avio_context_free leaves it alone.
    av_freep(&io->buffer);
    avio_context_free(&io);
}

} // namespace

FileOutput::FileOutput(const std::string& path) : path_(path), io_(nullptr, free_io)
{
    // Not emptied by the open: a file that another recording claims is left as it is.
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw step_error(fmt::format("Failed to create the file '{}'", path_), std::generic_category().message(errno));
    // Owned from here on, so a throw further down closes the descriptor.
    fd_ = helper::unique_fd(fd);
    if (claim_.take(fd, path_) == app::RecordingFileClaim::outcome::in_use)
        throw in_use_error(fmt::format("Failed to create the file '{}'", path_),
                           "it is being recorded by another instance of the program");
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && ::ftruncate(fd, 0) != 0)
        throw step_error(fmt::format("Failed to create the file '{}'", path_), std::generic_category().message(errno));
    open_io();
}

// A regular file handed over must be empty: written_ starts at 0, and with another size still_ours
// would take the file for overwritten.
FileOutput::FileOutput(helper::unique_fd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)), io_(nullptr, free_io)
{
    open_io();
}

FileOutput::~FileOutput() = default;

void FileOutput::open_io()
{
    struct stat st {};
    if (::fstat(fd_.get(), &st) == 0) {
        opened_.device = st.st_dev;
        opened_.inode = st.st_ino;
    }
    auto* buffer = static_cast<unsigned char*>(av_malloc(buffer_size));
    // The context keeps this object's address for its callbacks, so the object must not move; the
    // deleted copy operations see to that.
    if (buffer)
        io_.reset(avio_alloc_context(buffer, buffer_size, 1, this, nullptr, &FileOutput::write_packet, &FileOutput::seek));
    if (!io_) {
        av_free(buffer);
        throw step_error(fmt::format("Failed to create the file '{}'", path_), "out of memory");
    }
}

bool FileOutput::still_ours()
{
    if (overwritten_)
        return false;
    // Only this object writes the file, so it is exactly as long as the furthest write took it.
    // Anything else was written by someone else, who emptied it first (as cp does): whatever
    // this object writes after that lands in their file.
    struct stat st {};
    if (!fd_ || ::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return true;
    // With written_ at 4096, a size of 1000 or of 5000 both mean another writer. The answer
    // sticks, even if the sizes agree again later.
    overwritten_ = st.st_size != written_;
    return !overwritten_;
}

int FileOutput::write_packet(void* opaque, uint8_t* data, int size)
{
    auto* self = static_cast<FileOutput*>(opaque);
    wait_for_slow_disk(size);
    if (!self->still_ours())
        return AVERROR(EIO);
    int left = size;
    // A write may take only part: of 1000 bytes, 600 taken leave 400 for the next round. The
    // counters move with each part, so they match the file even when a later part fails.
    while (left > 0) {
        const ssize_t n = ::write(self->fd_.get(), data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return AVERROR(errno);
        }
        data += n;
        left -= static_cast<int>(n);
        self->position_ += n;
        // A writer that goes back to complete a header must not shorten the count: with written_
        // at 5000, 8 bytes written at 100 leave it at 5000.
        self->written_ = std::max(self->written_, self->position_);
    }
    return size;
}

int64_t FileOutput::seek(void* opaque, int64_t offset, int whence)
{
    auto* self = static_cast<FileOutput*>(opaque);
    // A question about the length, which must not move the descriptor. AVSEEK_FORCE is masked out
    // below because lseek does not know it.
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        if (::fstat(self->fd_.get(), &st) != 0)
            return AVERROR(errno);
        return std::max<int64_t>(st.st_size, self->written_);
    }
    const off_t at = ::lseek(self->fd_.get(), offset, whence & ~AVSEEK_FORCE);
    if (at < 0)
        return AVERROR(errno);
    self->position_ = at;
    return at;
}

bool FileOutput::in_place()
{
    if (!still_ours())
        return false;
    struct stat own {};
    if (!fd_ || ::fstat(fd_.get(), &own) != 0)
        return true;
    // No name is left for the file, although the open descriptor still works.
    if (own.st_nlink == 0)
        return false;
    struct stat named {};
    // Only a missing file or folder counts as gone; another failure, such as a denied permission,
    // decides nothing.
    if (::stat(path_.c_str(), &named) != 0)
        return errno != ENOENT && errno != ENOTDIR;
    return named.st_dev == own.st_dev && named.st_ino == own.st_ino;
}

void FileOutput::check_in_place()
{
    if (!in_place())
        throw gone_error(fmt::format("The file '{}' is no longer where it was recorded", path_),
                         overwritten_ ? "another file was written onto it" : "it was deleted, moved or replaced");
}

WrittenFile FileOutput::written_file() const
{
    WrittenFile file = opened_;
    file.size = written_;
    return file;
}

int64_t FileOutput::end() const
{
    // After a seek back avio_tell is below written_, hence the larger of the two.
    return std::max(written_, io_ ? avio_tell(io_.get()) : int64_t{0});
}

void FileOutput::fail(int error) const
{
    throw step_error(fmt::format("Failed to write to '{}'", path_), std::generic_category().message(error));
}

void FileOutput::reserve(int64_t end)
{
    if (!still_ours())
        fail(EIO);
    if (end <= reserved_)
        return;
    // Only the missing part is requested: with reserved_ at 1 MiB and end at 3 MiB, 2 MiB are
    // allocated from 1 MiB on.
    if (canAllocate_) {
        int result = 0;
        do {
            // Beyond the file's end without moving it: a file cut short still ends where its
            // last write did.
            result = ::fallocate(fd_.get(), FALLOC_FL_KEEP_SIZE, reserved_, end - reserved_);
        } while (result != 0 && errno == EINTR);
        if (result == 0) {
            reserved_ = end;
            return;
        }
        // These say that there is no room. Any other error turns allocation off for this file, and
        // the free space is asked from then on.
        if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)
            fail(errno);
        canAllocate_ = false;
    }
    struct statvfs disk {};
    if (::fstatvfs(fd_.get(), &disk) != 0)
        return; // nothing to ask: a write that fails will tell
    const int64_t free = static_cast<int64_t>(disk.f_bavail) * static_cast<int64_t>(disk.f_frsize);
    // For an end of 10 MB with the file reaching 4 MB, 6 MB must be free.
    if (end - this->end() > free)
        fail(ENOSPC);
}

int FileOutput::flushed(bool sync)
{
    int error = 0;
    if (io_) {
        avio_flush(io_.get());
        if (io_->error < 0)
            error = AVUNERROR(io_->error);
    }
    // The room set aside beyond the end goes back to the disk; a file someone else wrote is
    // theirs to keep as it is.
    struct stat st {};
    // The buffer is already written out, so st_size counts its bytes and the truncation drops only
    // the room beyond them.
    if (reserved_ > 0 && still_ours() && ::fstat(fd_.get(), &st) == 0) {
        if (::ftruncate(fd_.get(), st.st_size) == 0)
            reserved_ = 0;
        else if (error == 0)
            error = errno;
    }
    if (sync && ::fsync(fd_.get()) != 0 && error == 0)
        error = errno;
    return error;
}

void FileOutput::flush(bool sync)
{
    if (!fd_)
        return;
    if (const int error = flushed(sync); error != 0)
        fail(error);
}

void FileOutput::close(bool sync)
{
    if (!fd_)
        return;
    int error = flushed(sync);
    // Released before closing, so the destructor does not close it again. On Linux the descriptor
    // is gone even after EINTR, which is therefore no failure.
    if (::close(fd_.release()) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error != 0)
        fail(error);
}

namespace test_seams {
void set_slow_disk(std::function<void(int64_t bytes)> delay)
{
    std::lock_guard lock(slow_disk_mutex);
    slow_disk = std::move(delay);
    slow_disk_set = static_cast<bool>(slow_disk);
}
} // namespace test_seams

} // namespace MedFoundVideo
