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

private:
    friend class save_image_thread;
    static constexpr uint64_t intact = std::numeric_limits<uint64_t>::max();

    // The image of that writer's number could not be written; the earliest such number counts.
    void break_at(uint64_t number)
    {
        uint64_t seen = broken_at_.load();
        while (number < seen && !broken_at_.compare_exchange_weak(seen, number)) {}
    }
    // Whether the image of that number comes after the first that could not be written.
    bool drops(uint64_t number) const { return number > broken_at_.load(); }
    void count_dropped(uint64_t images) { dropped_ += images; }

    std::atomic<uint64_t> broken_at_{intact};
    std::atomic<uint64_t> dropped_{0};
};

} // namespace app
