#pragma once

// The image writer: saved images are encoded and written on a thread of its own, so neither
// the user-interface thread nor a frame thread waits for the disk. BMP, PNG, JPEG or TGA by the
// file's extension (".bmp", ".png", ".jpeg" or ".jpg", ".tga", compared as written).

#include "imageutil/image_util.h"
#include "model/save_failure.h"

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
    // What became of one image, on the writer thread: null once it is on disk, else why not.
    using Done = std::function<void(const SaveFailure* failure)>;

    struct img_item {
        ImageUtil::ImagePtr image; // four bytes per pixel, red, green, blue, alpha
        std::wstring path;
        int quality = 75; // JPEG only, clamped to 1 ... 100
        Done done;        // may be empty
    };

    // At most this many images wait; a push beyond is dropped.
    static constexpr size_t queue_limit = 11;

    // Starts the writer thread.
    save_image_thread();
    // Writes what is still queued, then ends the thread. Must not run on the writer thread.
    ~save_image_thread();
    save_image_thread(const save_image_thread&) = delete;
    save_image_thread& operator=(const save_image_thread&) = delete;

    // Queues an image, from any thread; true when it was queued. A full queue drops it: the drop
    // is logged unless the caller asked to hear of the image (done), who then learns of it by
    // the result. An image without pixels is not queued and is reported at once, on the
    // caller's thread. A queued image's done is called once it is written or has failed; a
    // failure then goes to done instead of error_callback.
    bool push(ImageUtil::ImagePtr image, std::wstring path, int quality = 75, Done done = {});
    // Whether a push now would find room. Only a hint: another thread may take the room first.
    bool has_room() const;

    // Called with every image that could not be written and whose pusher gave no done, on the
    // writer thread (or the pusher's, see push). Set once before any push.
    std::function<void(const SaveFailure&)> error_callback;

    // Until nothing is queued or being written; false when the time ran out first. For tools,
    // tests and benchmarks that must know an image is on disk.
    bool wait_idle(std::chrono::milliseconds timeout);
    // Called on the writer thread before each image is written. Tests hold the writer here.
    // Set before any push.
    std::function<void(const img_item&)> before_write;

private:
    void run();
    // Writes one image; a failure is logged and reported through done or error_callback.
    void save(const img_item& item);
    void report(const img_item& item, const SaveFailure& failure);

    std::deque<std::shared_ptr<img_item>> queue_;
    mutable std::mutex mutex_;        // guards queue_, running_ and busy_
    std::condition_variable wake_;    // something was queued, or the writer is to end
    std::condition_variable idle_;    // the queue ran empty
    bool running_ = true;
    bool busy_ = false;
    std::thread worker_; // last: starts once everything it uses exists
};

} // namespace app
