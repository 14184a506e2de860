#include "model/save_image_thread.h"

#include "helper/files.h"
#include "helper/utf8.h"

#include <stb_image_write.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace app {

namespace {

// Where an encoder's bytes go. The encoders hand over a few dozen bytes at a time; they are
// gathered into large writes, and the first failure is remembered.
class Sink {
public:
    explicit Sink(int fd) : fd_(fd) { buffer_.reserve(capacity); }

    void add(const void* data, size_t size)
    {
        if (!ok_)
            return;
        if (buffer_.size() + size > capacity)
            flush();
        if (size > capacity) {
            ok_ = ok_ && write_all(static_cast<const char*>(data), size);
            return;
        }
        const auto* bytes = static_cast<const uint8_t*>(data);
        buffer_.insert(buffer_.end(), bytes, bytes + size);
    }

    // Writes what is gathered; true when every byte so far reached the file.
    bool flush()
    {
        if (ok_ && !buffer_.empty())
            ok_ = write_all(reinterpret_cast<const char*>(buffer_.data()), buffer_.size());
        buffer_.clear();
        return ok_;
    }

    // The system's error number of the write that failed; 0 while none did.
    int error() const { return error_; }

private:
    static constexpr size_t capacity = size_t(1) << 18;

    bool write_all(const char* p, size_t left)
    {
        while (left > 0) {
            const ssize_t n = ::write(fd_, p, left);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                error_ = errno;
                return false;
            }
            p += n;
            left -= size_t(n);
        }
        return true;
    }

    int fd_;
    int error_ = 0;
    bool ok_ = true;
    std::vector<uint8_t> buffer_;
};

void write_to_sink(void* context, void* data, int size)
{
    if (size > 0)
        static_cast<Sink*>(context)->add(data, size_t(size));
}

// The system's reason for an error number ("No space left on device").
std::string reason(int error) { return std::generic_category().message(error); }

// A picture that was not written: the text names the file, the reason says why alone.
class picture_error : public std::runtime_error {
public:
    picture_error(const std::string& text, std::string why) : std::runtime_error(text), reason(std::move(why)) {}
    // "<what failed> : <file>: <why>", the form of every failure of the file itself.
    static picture_error of_file(const char* what_failed, const fs::path& file, std::string why)
    {
        return picture_error(std::string(what_failed) + " : " + helper::path_utf8(file) + ": " + why, why);
    }

    std::string reason;
};

// Flushes the file's bytes to the disk, so that a rename after it never puts an empty or partly
// written picture in place of an older one when the power goes. A file system without such a
// flush has nothing to flush.
bool flush_to_disk(int fd)
{
    while (::fsync(fd) != 0) {
        if (errno == EINTR)
            continue;
        return errno == EINVAL || errno == ENOTSUP;
    }
    return true;
}

void remove_quietly(const fs::path& file)
{
    std::error_code ec;
    fs::remove(file, ec);
}

// Encodes into a temporary file beside the target (the file behind a link) and sets its bytes on
// their way to the disk without waiting for them; returns the open file, its path in temp. A
// picture the user may not write is refused. A failure leaves no temporary file and names the
// file asked for and the system's reason.
template <class Encode>
int stage_picture(const fs::path& given, fs::path& target, fs::path& temp, Encode encode)
{
    // Behind a link to a regular file the picture goes where the link points; the link stays.
    target = helper::file_behind(given);
    // A read-only picture is refused as opening it would be, although the folder would let a new
    // file be renamed over it.
    if (::access(target.c_str(), W_OK) != 0 && errno != ENOENT)
        throw picture_error::of_file("Failed to open for write", given, reason(errno));
    // The first save into a folder also clears what a save that a kill cut short left there.
    helper::remove_stale_temporaries_once(target.parent_path());
    const int fd = helper::open_temporary(target, temp);
    if (fd < 0)
        throw picture_error::of_file("Failed to open for write", given, reason(errno));
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::fchmod(fd, st.st_mode & 07777); // a picture written over keeps its permissions
    std::string why;
    try {
        Sink sink(fd);
        const bool encoded = encode(&sink) != 0;
        if (!sink.flush())
            why = reason(sink.error());
        else if (!encoded)
            why = "the picture could not be encoded";
    } catch (...) {
        ::close(fd);
        remove_quietly(temp);
        throw;
    }
    if (!why.empty()) {
        ::close(fd);
        remove_quietly(temp);
        throw picture_error::of_file("Failed to write to", given, why);
    }
    // Only a start: the disk writes while the next picture is encoded, and the flush before the
    // rename finds little left to wait for.
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    return fd;
}

// Flushes the staged picture and renames it over the target, so a failed save leaves no partial
// picture and keeps an older file of that name as it was. Takes the file over, closed either way.
void commit_picture(const fs::path& given, const fs::path& target, const fs::path& temp, int fd)
{
    std::string why;
    if (!flush_to_disk(fd))
        why = reason(errno);
    // Renamed while still open: the temporary file's lock keeps another instance's sweep away
    // from it until it has its name. Its bytes are on the disk already, so closing it has
    // nothing left to fail on.
    if (why.empty() && ::rename(temp.c_str(), target.c_str()) != 0)
        why = reason(errno);
    ::close(fd);
    if (!why.empty()) {
        remove_quietly(temp);
        throw picture_error::of_file("Failed to write to", given, why);
    }
}

bool valid_picture(const ImageUtil::ImagePtr& image)
{
    return image && image->width > 0 && image->height > 0 && image->stride == image->width * 4 &&
           image->data.size() >= size_t(image->stride) * size_t(image->height);
}

SaveFailure failure_of(const std::wstring& path, const picture_error& error)
{
    return SaveFailure{path, helper::wide_for_message(error.reason),
                       helper::wide_for_message(fmt::format("failed to save image: {}\n", error.what()))};
}

} // namespace

struct save_image_thread::staged {
    std::shared_ptr<img_item> item;
    fs::path target;
    fs::path temp;
    int fd = -1;         // open while the picture waits in its temporary file
    SaveFailure failure; // what went wrong; its message is empty while nothing did

    staged() = default;
    staged(const staged&) = delete;
    staged& operator=(const staged&) = delete;
    // One that never got its commit (the writer's end came between) leaves nothing behind.
    ~staged()
    {
        if (fd >= 0) {
            ::close(fd);
            remove_quietly(temp);
        }
    }
};

save_image_thread::save_image_thread()
    : committer_(&save_image_thread::run_commits, this), worker_(&save_image_thread::run, this)
{
}

save_image_thread::~save_image_thread()
{
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    wake_.notify_all();
    if (worker_.get_id() == std::this_thread::get_id() || committer_.get_id() == std::this_thread::get_id()) {
        spdlog::error("error in save_image_thread: destroyed on its own thread\n");
        worker_.detach();
        committer_.detach();
        return;
    }
    // The writer stages what is still queued and ends; then the committer commits it and ends.
    if (worker_.joinable())
        worker_.join();
    {
        std::lock_guard lock(mutex_);
        staging_ = false;
    }
    staged_wake_.notify_all();
    if (committer_.joinable())
        committer_.join();
}

bool save_image_thread::push(ImageUtil::ImagePtr image, std::wstring path, int quality, Done done,
                             std::shared_ptr<ImageBatch> batch)
{
    if (!valid_picture(image)) {
        img_item refused{nullptr, std::move(path), quality, std::move(done), nullptr, 0};
        try {
            report(refused,
                   failure_of(refused.path, picture_error("Empty image : " + helper::utf8_for_log(refused.path),
                                                          "the image is empty")));
        } catch (const std::exception& e) {
            spdlog::error("save_image_thread::push: {}", e.what());
        }
        return false;
    }
    const bool told = bool(done);
    {
        std::lock_guard lock(mutex_);
        if (running_ && queue_.size() < queue_limit) {
            if (batch)
                batch->count_queued();
            queue_.push_back(std::make_shared<img_item>(img_item{std::move(image), std::move(path), quality,
                                                                 std::move(done), std::move(batch), next_number_++}));
            wake_.notify_all();
            return true;
        }
    }
    if (!told)
        spdlog::warn("save_image_thread: queue full, image dropped: {}", helper::utf8_for_log(path));
    return false;
}

bool save_image_thread::has_room() const
{
    std::lock_guard lock(mutex_);
    return running_ && queue_.size() < queue_limit;
}

bool save_image_thread::wait_idle(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return queue_.empty() && in_flight_ == 0; });
}

namespace {

// Nothing ends the writer but its owner: the next image is written whatever happened to this
// one.
template <class Step>
void guarded(const Step& step)
{
    try {
        step();
    } catch (const std::exception& e) {
        spdlog::error("error in save_image_thread: {}\n", e.what());
    } catch (...) {
        spdlog::error("error in save_image_thread: unknown exception\n");
    }
}

} // namespace

void save_image_thread::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return !queue_.empty() || !running_; });
        if (queue_.empty())
            break; // told to end, and everything queued is staged
        std::shared_ptr<img_item> item = std::move(queue_.front());
        queue_.pop_front();
        if (dropped_by_batch(*item)) {
            if (queue_.empty() && in_flight_ == 0)
                idle_.notify_all();
            continue;
        }
        ++in_flight_;
        lock.unlock();
        std::unique_ptr<staged> picture;
        const std::shared_ptr<ImageBatch> batch = item->batch;
        guarded([&] {
            if (before_write)
                before_write(*item);
            picture = stage(std::move(item));
        });
        lock.lock();
        if (!picture) {
            // Lost to an error the writer could not tell about: not on disk either.
            if (batch)
                batch->count_failed();
            --in_flight_;
            if (queue_.empty() && in_flight_ == 0)
                idle_.notify_all();
            continue;
        }
        // What else waits of its batch is dropped now, before the writer spends its time on it.
        if (!picture->failure.message.empty())
            break_batch(*picture->item);
        // A disk far behind holds the writer up here, and the queue fills.
        staged_wake_.wait(lock, [this] { return staged_.size() < staged_limit; });
        staged_.push_back(std::move(picture));
        staged_wake_.notify_all();
    }
}

void save_image_thread::run_commits()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        staged_wake_.wait(lock, [this] { return !staged_.empty() || !staging_; });
        if (staged_.empty())
            break; // the writer has ended, and everything it staged is committed
        std::unique_ptr<staged> picture = std::move(staged_.front());
        staged_.pop_front();
        staged_wake_.notify_all();
        lock.unlock();
        guarded([&] { commit(std::move(picture)); });
        lock.lock();
        --in_flight_;
        if (queue_.empty() && in_flight_ == 0)
            idle_.notify_all();
    }
}

void save_image_thread::break_batch(const img_item& failed)
{
    if (!failed.batch)
        return;
    ImageBatch& batch = *failed.batch;
    batch.break_at(failed.number);
    const size_t dropped = std::erase_if(queue_, [&](const std::shared_ptr<img_item>& queued) {
        return queued->batch.get() == &batch && batch.drops(queued->number);
    });
    if (dropped != 0) {
        batch.count_dropped(dropped);
        spdlog::warn("save_image_thread: {} images queued after {} dropped unwritten", dropped,
                     helper::utf8_for_log(failed.path));
    }
}

bool save_image_thread::dropped_by_batch(const img_item& item)
{
    if (!item.batch || !item.batch->drops(item.number))
        return false;
    item.batch->count_dropped(1);
    return true;
}

void save_image_thread::report(const img_item& item, const SaveFailure& failure)
{
    spdlog::error("{}", helper::utf8_for_log(failure.message));
    SaveFailure told = failure;
    told.batch = item.batch;
    if (item.done)
        item.done(&told);
    else if (error_callback)
        error_callback(told);
}

std::unique_ptr<save_image_thread::staged> save_image_thread::stage(std::shared_ptr<img_item> item)
{
    auto picture = std::make_unique<staged>();
    picture->item = std::move(item);
    const img_item& it = *picture->item;
    try {
        const fs::path path = helper::to_path(it.path);
        if (!valid_picture(it.image))
            throw picture_error("Empty image : " + helper::path_utf8(path), "the image is empty");
        const ImageUtil::Image& image = *it.image;
        const int w = image.width;
        const int h = image.height;
        const int components = image.stride / image.width;
        const void* pixels = image.data.data();
        const std::string extension = path.filename().extension().string();
        const auto write = [&](auto encode) {
            picture->fd = stage_picture(path, picture->target, picture->temp, encode);
        };

        if (extension == ".bmp") {
            write([&](Sink* s) { return stbi_write_bmp_to_func(write_to_sink, s, w, h, components, pixels); });
        } else if (extension == ".png") {
            write([&](Sink* s) {
                return stbi_write_png_to_func(write_to_sink, s, w, h, components, pixels, image.stride);
            });
        } else if (extension == ".jpeg" || extension == ".jpg") {
            const int quality = std::clamp(it.quality, 1, 100);
            write([&](Sink* s) { return stbi_write_jpg_to_func(write_to_sink, s, w, h, components, pixels, quality); });
        } else if (extension == ".tga") {
            write([&](Sink* s) { return stbi_write_tga_to_func(write_to_sink, s, w, h, components, pixels); });
        } else {
            // Nothing written must not look like a save that worked.
            throw picture_error("Unknown image file type : " + helper::path_utf8(path),
                                "the file type is none of BMP, PNG, JPEG and TGA");
        }
    } catch (const picture_error& e) {
        picture->failure = failure_of(it.path, e);
    } catch (const std::exception& e) {
        picture->failure = failure_of(it.path, picture_error(e.what(), e.what()));
    }
    // The pixels are in the file now: their memory goes back for the next picture.
    picture->item->image.reset();
    return picture;
}

void save_image_thread::commit(std::unique_ptr<staged> picture)
{
    const img_item& item = *picture->item;
    // Staged before an earlier image of its batch failed to commit: it goes, with its temporary
    // file.
    if (dropped_by_batch(item))
        return;
    if (picture->fd >= 0) {
        try {
            commit_picture(helper::to_path(item.path), picture->target, picture->temp, std::exchange(picture->fd, -1));
        } catch (const picture_error& e) {
            picture->failure = failure_of(item.path, e);
        } catch (const std::exception& e) {
            picture->failure = failure_of(item.path, picture_error(e.what(), e.what()));
        }
    }
    if (picture->failure.message.empty()) {
        if (item.batch)
            item.batch->count_written();
        if (item.done)
            item.done(nullptr);
        return;
    }
    if (item.batch) {
        {
            std::lock_guard lock(mutex_);
            break_batch(item);
        }
        item.batch->count_failed();
    }
    report(item, picture->failure);
}

} // namespace app
