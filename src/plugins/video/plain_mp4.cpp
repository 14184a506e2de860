#include "plugins/video/plain_mp4.h"

#include "helper/file_name_limit.h"
#include "helper/files.h"
#include "helper/read_file.h"
#include "plugins/video/av_result.h"
#include "plugins/video/file_output.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace MedFoundVideo {

namespace {

namespace fs = std::filesystem;

std::atomic<test_seams::copy_begun> g_copy_begun{nullptr};
std::atomic<test_seams::copy_begun> g_copy_done{nullptr};

std::string system_reason(int error) { return std::generic_category().message(error); }

gone_error gone(const std::string& path, const char* how)
{
    return gone_error(fmt::format("The file '{}' is no longer where it was recorded", path), how);
}

bool same_file(const struct stat& st, const WrittenFile& recorded)
{
    return st.st_dev == recorded.device && st.st_ino == recorded.inode;
}

// Whether a rename's flags are beyond the file system (a network or FUSE file system, say).
bool flags_unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// The recording read back through the program's one way of opening a file to read.
class FileInput {
public:
    explicit FileInput(const std::string& path) : io_(nullptr, free_io)
    {
        std::uintmax_t size = 0;
        fd_ = helper::open_file_for_reading(path, std::numeric_limits<std::uintmax_t>::max(), size);
        if (!fd_)
            throw gone(path, "it was deleted, moved or replaced");
        size_ = static_cast<int64_t>(size);
        constexpr int buffer_size = 1 << 18;
        auto* buffer = static_cast<unsigned char*>(av_malloc(buffer_size));
        if (buffer)
            io_.reset(avio_alloc_context(buffer, buffer_size, 0, this, &FileInput::read, nullptr, &FileInput::seek));
        if (!io_) {
            av_free(buffer);
            throw std::runtime_error("Failed to read the recording: out of memory");
        }
    }

    AVIOContext* io() const { return io_.get(); }
    int64_t size() const { return size_; }

    // Whether this is the file the recording wrote, and still as long as the recording left it.
    // True when the system cannot tell.
    bool is(const WrittenFile& recorded) const { return same(recorded) && holds(recorded); }
    bool same(const WrittenFile& recorded) const
    {
        struct stat st {};
        return ::fstat(fd_.get(), &st) != 0 || same_file(st, recorded);
    }
    bool holds(const WrittenFile& recorded) const
    {
        struct stat st {};
        return ::fstat(fd_.get(), &st) != 0 || st.st_size == recorded.size;
    }

private:
    static void free_io(AVIOContext* io)
    {
        if (!io)
            return;
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    static int read(void* opaque, uint8_t* data, int size)
    {
        auto* self = static_cast<FileInput*>(opaque);
        for (;;) {
            const ssize_t n = ::read(self->fd_.get(), data, static_cast<size_t>(size));
            if (n > 0)
                return static_cast<int>(n);
            if (n == 0)
                return AVERROR_EOF;
            if (errno != EINTR)
                return AVERROR(errno);
        }
    }
    static int64_t seek(void* opaque, int64_t offset, int whence)
    {
        auto* self = static_cast<FileInput*>(opaque);
        if (whence & AVSEEK_SIZE)
            return self->size_;
        const off_t at = ::lseek(self->fd_.get(), offset, whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : at;
    }

    helper::unique_fd fd_;
    int64_t size_ = 0;
    std::unique_ptr<AVIOContext, void (*)(AVIOContext*)> io_;
};

void close_input(AVFormatContext* context) { avformat_close_input(&context); }
void free_output(AVFormatContext* context) { avformat_free_context(context); }
void free_packet(AVPacket* packet) { av_packet_free(&packet); }

// Copies every packet of the input's streams into the output, which ends up an ordinary MP4.
void copy_streams(FileInput& input, FileOutput& output, const std::string& path)
{
    AVFormatContext* in = avformat_alloc_context();
    if (!in)
        throw std::runtime_error("Failed to read the recording: out of memory");
    in->pb = input.io();
    in->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Freed by avformat_open_input when it fails.
    check(avformat_open_input(&in, nullptr, av_find_input_format("mp4"), nullptr),
          fmt::format("Failed to read '{}'", path));
    const std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> reader(in, close_input);

    AVFormatContext* out = nullptr;
    check(avformat_alloc_output_context2(&out, nullptr, "mp4", nullptr), "Failed to set up the mp4 container");
    const std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> writer(out, free_output);
    out->pb = output.io();

    std::vector<int> map(in->nb_streams, -1);
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream* source = in->streams[i];
        if (source->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        AVStream* copy = avformat_new_stream(out, nullptr);
        if (!copy)
            throw std::runtime_error("Failed to add the video stream: out of memory");
        check(avcodec_parameters_copy(copy->codecpar, source->codecpar), "Failed to add the video stream");
        copy->codecpar->codec_tag = 0;
        copy->time_base = source->time_base;
        copy->avg_frame_rate = source->avg_frame_rate;
        copy->r_frame_rate = source->r_frame_rate;
        copy->sample_aspect_ratio = source->sample_aspect_ratio;
        map[i] = copy->index;
    }
    if (out->nb_streams == 0)
        throw std::runtime_error(fmt::format("'{}' holds no video", path));
    // The copy takes about as much room as the recording: its one index takes the place of the
    // fragments' headers.
    output.reserve(input.size() + (int64_t{64} << 10));
    check(avformat_write_header(out, nullptr), fmt::format("Failed to write the header of '{}'", output.path()));
    if (const auto begun = g_copy_begun.load())
        begun(output.path());

    const std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), free_packet);
    if (!packet)
        throw std::runtime_error("Failed to copy the recording: out of memory");
    // The fragments start the pictures where the encoder's delay put them; the ordinary file
    // starts them at zero, as a file written in one go does (its index says how to show the
    // frames decoded before).
    std::vector<int64_t> start(in->nb_streams, AV_NOPTS_VALUE);
    // Each picture lasts until the next one starts, which the fragments say but their reader
    // does not pass on (it gives every packet one frame time): a packet is written once the
    // next one tells how long it lasts, and the last one lasts to the end of its track.
    std::vector<std::unique_ptr<AVPacket, void (*)(AVPacket*)>> held;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        held.emplace_back(av_packet_alloc(), free_packet);
        if (!held.back())
            throw std::runtime_error("Failed to copy the recording: out of memory");
    }
    const auto write_held = [&](int index, int64_t duration) {
        AVPacket* p = held[index].get();
        if (duration > 0)
            p->duration = duration;
        av_packet_rescale_ts(p, in->streams[index]->time_base, out->streams[map[index]]->time_base);
        p->stream_index = map[index];
        p->pos = -1;
        check(av_interleaved_write_frame(out, p), fmt::format("Failed to write to '{}'", output.path()));
    };
    for (;;) {
        const int result = av_read_frame(in, packet.get());
        if (result == AVERROR_EOF)
            break;
        check(result, fmt::format("Failed to read '{}'", path));
        const int index = packet->stream_index;
        if (index < 0 || static_cast<size_t>(index) >= map.size() || map[index] < 0) {
            av_packet_unref(packet.get());
            continue;
        }
        if (start[index] == AV_NOPTS_VALUE)
            start[index] = packet->pts != AV_NOPTS_VALUE ? packet->pts : 0;
        if (packet->pts != AV_NOPTS_VALUE)
            packet->pts -= start[index];
        if (packet->dts != AV_NOPTS_VALUE)
            packet->dts -= start[index];
        AVPacket* before = held[index].get();
        if (before->data) {
            const bool known = before->dts != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE;
            write_held(index, known ? packet->dts - before->dts : 0);
        }
        av_packet_unref(before);
        av_packet_move_ref(before, packet.get());
    }
    for (unsigned index = 0; index < in->nb_streams; ++index) {
        AVPacket* last = held[index].get();
        if (!last->data)
            continue;
        const AVStream* stream = in->streams[index];
        int64_t until = 0;
        if (stream->duration != AV_NOPTS_VALUE && last->pts != AV_NOPTS_VALUE) {
            const int64_t first = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
            until = first + stream->duration - start[index] - last->pts;
        }
        write_held(static_cast<int>(index), until);
    }
    check(av_write_trailer(out), fmt::format("Failed to finish '{}'", output.path()));
}

// Moves the finished copy to the first free name "<stem> (<n>)<extension>" beside the target,
// replacing nothing; its path.
fs::path keep_aside(const fs::path& copy, const fs::path& target)
{
    const std::string stem = target.stem().string();
    const std::string extension = target.extension().string();
    int error = 0;
    for (int n = 1; n <= 1000; ++n) {
        std::string name = fmt::format("{} ({}){}", stem, n, extension);
        if (name.size() > helper::file_name_limit)
            name = helper::fit_file_name(name);
        const fs::path kept = target.parent_path() / name;
        if (::renameat2(AT_FDCWD, copy.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0)
            return kept;
        error = errno;
        if (flags_unsupported(error)) {
            // A link never replaces either.
            if (::link(copy.c_str(), kept.c_str()) == 0) {
                ::unlink(copy.c_str());
                return kept;
            }
            error = errno;
        }
        if (error != EEXIST)
            break;
    }
    throw gone_error(fmt::format("The file '{}' holds another file, and the copy of the recording could not be given "
                                 "a name of its own; it is left as '{}'",
                                 target.string(), copy.string()),
                     system_reason(error));
}

} // namespace

namespace test_seams {

void set_copy_begun(copy_begun hook) { g_copy_begun.store(hook); }
void set_copy_done(copy_begun hook) { g_copy_done.store(hook); }

} // namespace test_seams

void rewrite_as_plain_mp4(const std::string& path, const WrittenFile& recorded)
{
    // Behind a link, the file the recording wrote: the link stays a link.
    const fs::path target = helper::file_behind(fs::path(path));
    fs::path temp;
    const int fd = helper::open_temporary(target, temp);
    if (fd < 0)
        throw std::runtime_error(
            fmt::format("Failed to create a file beside '{}': {}", path, system_reason(errno)));
    // Cleared once the temporary name may hold something that is not a failed copy.
    bool removeTemp = true;
    try {
        FileOutput output(helper::unique_fd(fd), temp.string());
        FileInput input(target.string());
        // Closed, the recording's name is anyone's: it may lead to another file by now, or the
        // recording may have been written over.
        if (!input.is(recorded))
            throw gone(path, input.same(recorded) ? "another file was written onto it" : "it was deleted, moved or replaced");
        try {
            copy_streams(input, output, path);
        } catch (...) {
            try {
                output.close(false);
            } catch (const std::exception&) {
                // The copy is thrown away; the first failure is the one to tell.
            }
            if (!input.holds(recorded))
                throw gone(path, "another file was written onto it");
            throw;
        }
        // On the disk before it takes the recording's name: a power loss then leaves one or the
        // other, never an empty file.
        output.flush(true);
        // Written over while it was read: the name holds someone else's file now, and the copy
        // what could be read of the recording before.
        const bool partial = !input.holds(recorded);
        struct stat named {};
        bool another = partial;
        if (!another) {
            if (::lstat(target.c_str(), &named) != 0) {
                if (errno == ENOENT)
                    throw gone(path, "it was deleted, moved or replaced");
                throw std::runtime_error(fmt::format("Failed to replace '{}': {}", path, system_reason(errno)));
            }
            another = !same_file(named, recorded);
        }
        if (!another) {
            if (const auto done = g_copy_done.load())
                done(output.path());
            // The copy and whatever is under the recording's name swap places in one step, so
            // that nothing under it is ever lost; the temporary name then holds the recording,
            // or a file put there since the look above, which goes back.
            removeTemp = false;
            if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
                if (::lstat(temp.c_str(), &named) == 0 && same_file(named, recorded)) {
                    ::unlink(temp.c_str());
                    return;
                }
                if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0)
                    throw gone_error(fmt::format("The file put under the name '{}' while the recording was being "
                                                 "finished could not be put back: it is now '{}', and the "
                                                 "recording has the name",
                                                 path, temp.string()),
                                     system_reason(errno));
                another = true;
            } else if (errno == ENOENT) {
                removeTemp = true;
                throw gone(path, "it was deleted, moved or replaced");
            } else if (flags_unsupported(errno)) {
                // A file system that cannot swap two names: the recording was under its name a
                // moment ago.
                removeTemp = true;
                if (::rename(temp.c_str(), target.c_str()) != 0)
                    throw std::runtime_error(fmt::format("Failed to replace '{}': {}", path, system_reason(errno)));
                return;
            } else {
                removeTemp = true;
                throw std::runtime_error(fmt::format("Failed to replace '{}': {}", path, system_reason(errno)));
            }
        }
        removeTemp = false;
        const fs::path kept = keep_aside(temp, target);
        throw kept_aside_error(
            fmt::format("The file '{}' is no longer the recording", path),
            fmt::format("{} while the recording was being finished; that file was left as it is, and the recording "
                        "was kept as '{}'{}",
                        partial ? "another file was written onto it" : "another file was put under its name",
                        kept.string(), partial ? " as far as it could be read" : ""),
            kept.string(), partial);
    } catch (...) {
        if (removeTemp) {
            std::error_code ec;
            fs::remove(temp, ec);
        }
        throw;
    }
}

} // namespace MedFoundVideo
