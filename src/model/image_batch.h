#pragma once

// Images that stand or fall together, such as those of one sequence run. Once one of them cannot
// be written, the images queued after it are of no use (the disk is full, the folder gone): the
// image writer drops them unwritten, without encoding them, and counts them here.

#include <atomic>
#include <cstdint>
#include <limits>

namespace app {

class save_image_thread;

class ImageBatch {
public:
    virtual ~ImageBatch() = default;

    // Whether one of its images could not be written. Any thread.
    bool broken() const { return broken_at_.load() != intact; }
    // How many of its images the writer dropped after that. Any thread.
    uint64_t dropped() const { return dropped_.load(); }
    // How many of its images are not on disk: those that failed and those dropped after them.
    // Any thread.
    uint64_t not_written() const { return failed_.load() + dropped_.load(); }
    // Whether none of its images waits in the writer or is on its way to the disk: then
    // not_written is final, unless another image of the batch is pushed. Any thread.
    bool settled() const { return pending_.load() == 0; }

private:
    friend class save_image_thread;
    static constexpr uint64_t intact = std::numeric_limits<uint64_t>::max();

    // The writer took one of its images.
    void count_queued() { ++pending_; }
    // One of its images is on disk.
    void count_written() { --pending_; }
    // One of its images could not be written.
    void count_failed()
    {
        ++failed_;
        --pending_;
    }

    // The image of that writer's number could not be written; the earliest such number counts.
    void break_at(uint64_t number)
    {
        uint64_t seen = broken_at_.load();
        while (number < seen && !broken_at_.compare_exchange_weak(seen, number)) {}
    }
    // Whether the image of that number comes after the first that could not be written.
    bool drops(uint64_t number) const { return number > broken_at_.load(); }
    // Counted before pending_ goes down, so that a settled batch's counts are whole.
    void count_dropped(uint64_t images)
    {
        dropped_ += images;
        pending_ -= images;
    }

    std::atomic<uint64_t> broken_at_{intact};
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> failed_{0};
    std::atomic<uint64_t> pending_{0};
};

} // namespace app
