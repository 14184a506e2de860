/*
 * Splits the rows of a job into ranges that the caller and its helpers claim from one atomic word.
 * run publishes the job under the mutex, wakes the helpers, claims ranges itself through
 * takeRanges, and then waits until the count of finished ranges reaches the total. Waiting threads
 * first spin in watch, then take the mutex, check again and sleep if they must. One thread at a
 * time may call run, because job, counters and failure exist once per pool.
 */
#include "filter/worker_pool.h"

#include <spdlog/spdlog.h>

#include <immintrin.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <system_error>

namespace filter {

namespace {

// Ranges per taking thread: a helper that the shared machine holds back leaves its later ranges
// to the others instead of keeping the whole frame waiting for its one share.
constexpr int rangesPerThread = 8;

} // namespace

WorkerPool::WorkerPool(int helperThreads, std::chrono::microseconds watch)
    : helpers(std::max(helperThreads, 0)), watchTime(watch)
{
}

template <class Done>
bool WorkerPool::watch(Done&& done) const
{
    if (watchTime.count() <= 0)
        return done();
    const auto until = std::chrono::steady_clock::now() + watchTime;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done())
                return true;
            _mm_pause();
        }
        if (std::chrono::steady_clock::now() >= until)
            return done();
    }
}

WorkerPool::~WorkerPool()
{
    {
        // Set under the mutex: otherwise a helper could test the condition, miss the notification
        // and sleep on, and join would never return.
        std::lock_guard lock(mutex);
        ending.store(true, std::memory_order_release);
    }
    wake.notify_all();
    for (auto& t : threads)
        t.join();
}

int WorkerPool::defaultHelperCount()
{
    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    // 8 processors give 4 helpers, 3 give 1; an unknown count, reported as 0, gives none.
    return std::clamp(processors - 2, 0, 4);
}

namespace {

std::atomic<int> helperSetting{-1}; // -1: none

} // namespace

std::optional<int> WorkerPool::helperCountSetting()
{
    const int n = helperSetting.load(std::memory_order_relaxed);
    return n < 0 ? std::nullopt : std::optional<int>(n);
}

void WorkerPool::setHelperCountSetting(std::optional<int> helperThreads)
{
    const bool usable = helperThreads && *helperThreads >= 0 && *helperThreads <= maximumHelperCount;
    helperSetting.store(usable ? *helperThreads : -1, std::memory_order_relaxed);
}

int WorkerPool::configuredHelperCount()
{
    return helperCountSetting().value_or(defaultHelperCount());
}

void WorkerPool::startThreads()
{
    // Set before the attempt, so that a failed start is not repeated for every frame.
    started = true;
    try {
        for (int i = 0; i < helpers; ++i)
            threads.emplace_back([this] { helperLoop(); });
    } catch (const std::system_error& e) {
        // Fewer helpers only make frames slower; the rows are covered all the same.
        spdlog::warn("Filter worker threads: started {} of {}: {}", threads.size(), helpers, e.what());
    }
}

void WorkerPool::run(int rows, int width, Call call, void* body)
{
    if (rows <= 0)
        return;
    const int64_t rowPixels = std::max(width, 1);
    // At 1920 x 1080 a range needs 262144 / 1920, rounded up, = 137 rows. Four helpers make 5
    // takers and 40 wanted ranges of 27 rows; the minimum wins, leaving 8 ranges, the last with
    // 121 rows.
    const int minimumRows = static_cast<int>(std::min<int64_t>((minimumPixelsPerRange + rowPixels - 1) / rowPixels, rows));
    if (helpers == 0 || rows < 2 * minimumRows) {
        call(body, 0, rows);
        return;
    }
    if (!started)
        startThreads();
    const int takers = static_cast<int>(threads.size()) + 1;
    const int wanted = takers * rangesPerThread;
    const int rowsPerRange = std::max(minimumRows, (rows + wanted - 1) / wanted);
    const int ranges = (rows + rowsPerRange - 1) / rowsPerRange;
    if (takers == 1 || ranges < 2) {
        call(body, 0, rows);
        return;
    }

    uint64_t number = 0;
    Job current{call, body, rows, rowsPerRange, ranges};
    {
        std::lock_guard lock(mutex);
        number = published.load(std::memory_order_relaxed) + 1;
        job = current;
        failure = nullptr;
        rangesDone.store(0, std::memory_order_relaxed);
        // This store opens the job for claiming, so job and rangesDone must be set up before it.
        claim.store(number << rangeBits, std::memory_order_release);
        published.store(number, std::memory_order_release);
    }
    wake.notify_all();
    takeRanges(number, current);

    const auto allDone = [&] { return rangesDone.load(std::memory_order_acquire) == ranges; };
    watch(allDone);
    std::unique_lock lock(mutex);
    finished.wait(lock, allDone);
    if (failure) {
        const std::exception_ptr e = failure;
        failure = nullptr;
        std::rethrow_exception(e);
    }
}

void WorkerPool::takeRanges(uint64_t number, const Job& j)
{
    constexpr uint64_t rangeMask = (uint64_t(1) << rangeBits) - 1;
    uint64_t c = claim.load(std::memory_order_acquire);
    for (;;) {
        if ((c >> rangeBits) != number || static_cast<int>(c & rangeMask) >= j.ranges)
            return;
        // A failed exchange reloads c, so the number and the range are tested again before the
        // next try.
        if (!claim.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;
        // A successful claim keeps the job, and with it the body, alive until the range is done.
        const int range = static_cast<int>(c & rangeMask);
        const int begin = range * j.rowsPerRange;
        const int end = std::min(begin + j.rowsPerRange, j.rows);
        try {
            j.call(j.body, begin, end);
        } catch (...) {
            // A range that throws still counts as done below; otherwise the caller would wait
            // forever.
            std::lock_guard lock(mutex);
            if (!failure)
                failure = std::current_exception();
        }
        if (rangesDone.fetch_add(1, std::memory_order_acq_rel) + 1 == j.ranges) {
            // The lock keeps this notification from falling between the caller's test and its
            // sleep.
            std::lock_guard lock(mutex);
            finished.notify_one();
        }
        c = claim.load(std::memory_order_acquire);
    }
}

void WorkerPool::helperLoop()
{
    pthread_setname_np(pthread_self(), "filter-worker");
    uint64_t seen = 0;
    const auto called = [&] {
        return ending.load(std::memory_order_acquire) || published.load(std::memory_order_acquire) != seen;
    };
    for (;;) {
        watch(called);
        std::unique_lock lock(mutex);
        wake.wait(lock, called);
        if (ending.load(std::memory_order_relaxed))
            return;
        seen = published.load(std::memory_order_relaxed);
        // Copied under the mutex, because run may overwrite job as soon as the other threads have
        // finished this one; takeRanges then finds a newer number and returns.
        const Job j = job;
        lock.unlock();
        takeRanges(seen, j);
    }
}

} // namespace filter
