#pragma once

// The image writer: saved images are encoded and written on a thread of its own, so neither
// the user-interface thread nor a frame thread waits for the disk. BMP, PNG, JPEG or TGA by the
// file's extension (".bmp", ".png", ".jpeg" or ".jpg", ".tga", compared as written).

#include "imageutil/image_util.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace app {

class save_image_thread {
public:
    struct img_item {
        ImageUtil::ImagePtr image; // four bytes per pixel, red, green, blue, alpha
        std::wstring path;
        int quality = 75; // JPEG only, clamped to 1 ... 100
    };

    // At most this many images wait; a push beyond is dropped (and logged).
    static constexpr size_t queue_limit = 11;

    // Starts the writer thread.
    save_image_thread();
    // Writes what is still queued, then ends the thread. Must not run on the writer thread.
    ~save_image_thread();
    save_image_thread(const save_image_thread&) = delete;
    save_image_thread& operator=(const save_image_thread&) = delete;

    // Queues an image, from any thread. A full queue drops it; an image without pixels is not
    // queued and is reported at once, on the caller's thread.
    void push(ImageUtil::ImagePtr image, std::wstring path, int quality = 75);

    // Called with the message of every image that could not be written ("failed to save image:
    // ...\n"), on the writer thread (or the pusher's, see push). Set once before any push.
    std::function<void(const std::wstring&)> error_callback;

    // Until nothing is queued or being written; false when the time ran out first. For tools,
    // tests and benchmarks that must know an image is on disk.
    bool wait_idle(std::chrono::milliseconds timeout);
    // Called on the writer thread before each image is written. Tests hold the writer here.
    // Set before any push.
    std::function<void(const img_item&)> before_write;

private:
    void run();
    // Writes one image; a failure is logged and reported through error_callback.
    void save(const img_item& item);
    void report(const std::string& message);

    std::deque<std::shared_ptr<img_item>> queue_;
    std::mutex mutex_;                // guards queue_, running_ and busy_
    std::condition_variable wake_;    // something was queued, or the writer is to end
    std::condition_variable idle_;    // the queue ran empty
    bool running_ = true;
    bool busy_ = false;
    std::thread worker_; // last: starts once everything it uses exists
};

} // namespace app
