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

// ": <the system's reason>" for an error number.
std::string reason(int error)
{
    return ": " + std::generic_category().message(error);
}

// Encodes into a temporary file beside the target and renames it over the target only when
// every byte was written, so a failed save leaves no partial picture and keeps an older file
// of that name as it was. A failure names the file and the system's reason.
template <class Encode>
void write_picture(const fs::path& target, Encode encode)
{
    // The first save into a folder also clears what a save that a kill cut short left there.
    helper::remove_stale_temporaries_once(target.parent_path());
    fs::path temp;
    const int fd = helper::open_temporary(target, temp);
    if (fd < 0)
        throw std::runtime_error("Failed to open for write : " + helper::path_utf8(target) + reason(errno));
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
            why = ": the picture could not be encoded";
    } catch (...) {
        ::close(fd);
        std::error_code ec;
        fs::remove(temp, ec);
        throw;
    }
    if (::close(fd) != 0 && why.empty())
        why = reason(errno);
    if (why.empty() && ::rename(temp.c_str(), target.c_str()) != 0)
        why = reason(errno);
    if (!why.empty()) {
        std::error_code ec;
        fs::remove(temp, ec);
        throw std::runtime_error("Failed to write to : " + helper::path_utf8(target) + why);
    }
}

bool valid_picture(const ImageUtil::ImagePtr& image)
{
    return image && image->width > 0 && image->height > 0 && image->stride == image->width * 4 &&
           image->data.size() >= size_t(image->stride) * size_t(image->height);
}

} // namespace

save_image_thread::save_image_thread() : worker_(&save_image_thread::run, this) {}

save_image_thread::~save_image_thread()
{
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    wake_.notify_all();
    if (!worker_.joinable())
        return;
    if (worker_.get_id() == std::this_thread::get_id()) {
        spdlog::error("error in save_image_thread: destroyed on its own thread\n");
        worker_.detach();
        return;
    }
    worker_.join();
}

void save_image_thread::push(ImageUtil::ImagePtr image, std::wstring path, int quality)
{
    if (!valid_picture(image)) {
        try {
            report(fmt::format("failed to save image: Empty image : {}\n", helper::utf8_for_log(path)));
        } catch (const std::exception& e) {
            spdlog::error("save_image_thread::push: {}", e.what());
        }
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (running_ && queue_.size() < queue_limit) {
            queue_.push_back(std::make_shared<img_item>(img_item{std::move(image), std::move(path), quality}));
            wake_.notify_all();
            return;
        }
    }
    spdlog::warn("save_image_thread: queue full, image dropped: {}", helper::utf8_for_log(path));
}

bool save_image_thread::wait_idle(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return queue_.empty() && !busy_; });
}

void save_image_thread::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return !queue_.empty() || !running_; });
        if (queue_.empty())
            break; // told to end, and everything queued is written
        const std::shared_ptr<img_item> item = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        // Nothing ends the writer but its owner: the next image is written whatever happened
        // to this one.
        try {
            if (before_write)
                before_write(*item);
            save(*item);
        } catch (const std::exception& e) {
            spdlog::error("error in save_image_thread: {}\n", e.what());
        } catch (...) {
            spdlog::error("error in save_image_thread: unknown exception\n");
        }
        lock.lock();
        busy_ = false;
        if (queue_.empty())
            idle_.notify_all();
    }
    idle_.notify_all();
}

void save_image_thread::report(const std::string& message)
{
    spdlog::error("{}", message);
    if (error_callback)
        error_callback(helper::utf8_to_wide(message));
}

void save_image_thread::save(const img_item& item)
{
    std::string message;
    try {
        const fs::path path = helper::to_path(item.path);
        if (!valid_picture(item.image))
            throw std::runtime_error("Empty image : " + helper::path_utf8(path));
        const ImageUtil::Image& image = *item.image;
        const int w = image.width;
        const int h = image.height;
        const int components = image.stride / image.width;
        const void* pixels = image.data.data();
        const std::string extension = path.filename().extension().string();

        if (extension == ".bmp") {
            write_picture(path, [&](Sink* s) { return stbi_write_bmp_to_func(write_to_sink, s, w, h, components, pixels); });
        } else if (extension == ".png") {
            write_picture(path, [&](Sink* s) {
                return stbi_write_png_to_func(write_to_sink, s, w, h, components, pixels, image.stride);
            });
        } else if (extension == ".jpeg" || extension == ".jpg") {
            const int quality = std::clamp(item.quality, 1, 100);
            write_picture(path, [&](Sink* s) {
                return stbi_write_jpg_to_func(write_to_sink, s, w, h, components, pixels, quality);
            });
        } else if (extension == ".tga") {
            write_picture(path, [&](Sink* s) { return stbi_write_tga_to_func(write_to_sink, s, w, h, components, pixels); });
        } else {
            // Nothing written must not look like a save that worked.
            throw std::runtime_error("Unknown image file type : " + helper::path_utf8(path));
        }
        return;
    } catch (const std::exception& e) {
        message = fmt::format("failed to save image: {}\n", e.what());
    }
    report(message);
}

} // namespace app
