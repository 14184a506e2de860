#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace filter {

// Helper threads that share the rows of a frame's heavy steps with the frame thread. A filter
// pipeline owns one: its threads start with the first frame large enough to split and stay until
// the pool is destroyed, so no frame creates a thread. One thread at a time hands work in (the
// device's frame thread); it takes part in the work itself and returns when every row is done,
// so the frame path keeps its order and its hand-offs.
class WorkerPool {
public:
    // How long a thread that waits (a helper for a job, the caller for the helpers' last ranges)
    // watches for it before it sleeps: the filters of one frame hand in their jobs one right
    // after the other, and a thread woken from sleep starts late.
    static constexpr std::chrono::microseconds defaultWatchTime{100};

    // `helpers` threads besides the caller; 0 runs everything on the caller.
    explicit WorkerPool(int helpers, std::chrono::microseconds watchTime = defaultWatchTime);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int helperCount() const { return helpers; }

    // min(4, processors - 2), not below 0: the frame threads of two cameras and the user
    // interface keep a processor each.
    static int defaultHelperCount();

    // The user's choice of helper count for the pipelines made from now on (a pipeline keeps the
    // pool it was made with); std::nullopt: none, defaultHelperCount() applies. Set on the
    // user-interface thread while the settings are read, before devices open.
    static constexpr int maximumHelperCount = 64;
    static std::optional<int> helperCountSetting();
    // A count outside 0..maximumHelperCount counts as none.
    static void setHelperCountSetting(std::optional<int> helpers);
    // The setting, or the default without one.
    static int configuredHelperCount();

    // Fewest pixels a range of rows gets: below this, waking a helper costs more than it saves,
    // all the more on a busy machine, where a helper may start late. A VGA frame stays whole.
    static constexpr int64_t minimumPixelsPerRange = 1 << 18;

    // Calls body(begin, end) for consecutive ranges of rows that together cover [0, rows) once
    // each, on the helpers and on the calling thread, and returns when every range is done.
    // Rows `width` pixels wide are grouped so that a range has at least minimumPixelsPerRange
    // pixels; a small frame is one range, run on the caller. The first exception a range throws
    // is thrown here once every range has ended.
    template <class Body>
    void forRows(int rows, int width, Body&& body)
    {
        using B = std::remove_reference_t<Body>;
        run(rows, width, [](void* b, int begin, int end) { (*static_cast<B*>(b))(begin, end); },
            const_cast<void*>(static_cast<const void*>(&body)));
    }

private:
    using Call = void (*)(void* body, int begin, int end);
    struct Job {
        Call call = nullptr;
        void* body = nullptr;
        int rows = 0;
        int rowsPerRange = 0;
        int ranges = 0;
    };

    void run(int rows, int width, Call call, void* body);
    void startThreads();
    void helperLoop();
    // Claims ranges of job `number` until none is left.
    void takeRanges(uint64_t number, const Job& job);
    // Watches `done` for the watch time; true when it came true meanwhile.
    template <class Done>
    bool watch(Done&& done) const;

    const int helpers;
    const std::chrono::microseconds watchTime;
    std::vector<std::thread> threads; // frame thread only
    bool started = false;             // frame thread only

    std::mutex mutex;
    std::condition_variable wake;     // a new job or the end
    std::condition_variable finished; // the last range of a job is done
    Job job;                          // under mutex
    std::exception_ptr failure;       // under mutex
    // The current job's number and the end: written under the mutex, so that no sleeper misses
    // them, and read without it by a thread that watches.
    std::atomic<uint64_t> published{0};
    std::atomic<bool> ending{false};

    // The job's number in the upper bits and its next unclaimed range in the lower ones, so that a
    // helper that wakes late cannot claim a range of a later job.
    static constexpr int rangeBits = 16;
    std::atomic<uint64_t> claim{0};
    std::atomic<int> rangesDone{0};
};

} // namespace filter
