#pragma once

// The image writer: saved images are encoded and written on threads of their own, so neither
// the user-interface thread nor a frame thread waits for the disk. BMP, PNG, JPEG or TGA by the
// file's extension (".bmp", ".png", ".jpeg" or ".jpg", ".tga", compared as written). Each
// picture goes to a temporary file beside its target, is flushed to the disk and then renamed
// over the target: the writer thread encodes, a second thread flushes and renames, so the
// encoding of the next picture does not wait for the disk's flush of the last.

#include "imageutil/image_util.h"
#include "model/image_batch.h"
#include "model/save_failure.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace app {

class save_image_thread {
public:
    // What became of one image, on a writer thread: null once it is on disk under its name,
    // else why not.
    using Done = std::function<void(const SaveFailure* failure)>;

    struct img_item {
        ImageUtil::ImagePtr image; // four bytes per pixel, red, green, blue, alpha
        std::wstring path;
        int quality = 75; // JPEG only, clamped to 1 ... 100
        Done done;        // may be empty
        std::shared_ptr<ImageBatch> batch; // may be empty
        uint64_t number = 0;               // the order of pushes, given by push
    };

    // At most this many images wait; a push beyond is dropped.
    static constexpr size_t queue_limit = 11;

    // Starts the writer threads.
    save_image_thread();
    // Writes what is still queued, then ends the threads. Must not run on a writer thread.
    ~save_image_thread();
    save_image_thread(const save_image_thread&) = delete;
    save_image_thread& operator=(const save_image_thread&) = delete;

    // Queues an image, from any thread; true when it was queued. A full queue drops it: the drop
    // is logged unless the caller asked to hear of the image (done), who then learns of it by
    // the result. An image without pixels is not queued and is reported at once, on the
    // caller's thread. A queued image's done is called once it is written or has failed; a
    // failure then goes to done instead of error_callback. An image of a batch that has broken
    // before it is dropped unwritten and only counted in the batch: its done is not called.
    bool push(ImageUtil::ImagePtr image, std::wstring path, int quality = 75, Done done = {},
              std::shared_ptr<ImageBatch> batch = {});
    // Whether a push now would find room. Only a hint: another thread may take the room first.
    bool has_room() const;

    // Called with every image that could not be written and whose pusher gave no done, on the
    // writer threads (or the pusher's, see push). Set once before any push.
    std::function<void(const SaveFailure&)> error_callback;

    // Until nothing is queued or on its way to the disk; false when the time ran out first. For
    // tools, tests and benchmarks that must know an image is on disk.
    bool wait_idle(std::chrono::milliseconds timeout);
    // Called on the encoding thread before each image is written. Tests hold the writer here.
    // Set before any push.
    std::function<void(const img_item&)> before_write;

private:
    // The writer: encodes each queued image into a temporary file beside its target.
    void run();
    // The committer: flushes each staged picture to the disk and renames it over its target, in
    // the order queued, so the writer never waits for the disk's flush (as it would not without
    // one) unless the disk falls far behind.
    void run_commits();
    // A picture in its temporary file beside its target, not yet flushed and renamed over it.
    struct staged;
    // Writes the image into a temporary file and starts its bytes on their way to the disk. A
    // failure is kept in the result, to be reported in turn.
    std::unique_ptr<staged> stage(std::shared_ptr<img_item> item);
    // Flushes the staged picture to the disk, renames it over its target and tells its pusher;
    // a failure is logged and reported through done or error_callback.
    void commit(std::unique_ptr<staged> picture);
    void report(const img_item& item, const SaveFailure& failure);
    // The item could not be written: its batch breaks, and its images still queued are dropped.
    // Called with mutex_ held.
    void break_batch(const img_item& failed);
    // Whether the item's batch broke before it; then it is counted there and goes no further.
    static bool dropped_by_batch(const img_item& item);

    uint64_t next_number_ = 0; // guarded by mutex_

    // At most this many staged pictures wait for their flush; beyond, the writer waits.
    static constexpr size_t staged_limit = 64;

    std::deque<std::shared_ptr<img_item>> queue_;
    std::deque<std::unique_ptr<staged>> staged_;
    mutable std::mutex mutex_;            // guards queue_, staged_, running_, staging_ and in_flight_
    std::condition_variable wake_;        // something was queued, or the writer is to end
    std::condition_variable staged_wake_; // a picture was staged, or taken off, or the writer ended
    std::condition_variable idle_;        // nothing queued or on its way
    bool running_ = true;
    bool staging_ = true;  // the writer may still stage pictures
    size_t in_flight_ = 0; // images taken off the queue and not yet committed
    std::thread committer_;
    std::thread worker_; // last: starts once everything it uses exists
};

} // namespace app
