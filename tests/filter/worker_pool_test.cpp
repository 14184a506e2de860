// The pool the filters split a frame's rows over. Run under ThreadSanitizer too
// (-DSANITIZE=thread): every range writes only its own rows, so a range handed out twice shows as
// a race there and as a count above one here.

#include "filter/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace {

using filter::WorkerPool;

struct Coverage {
    std::vector<int> timesDone;             // per row, written only by the range that holds it
    std::vector<std::pair<int, int>> ranges; // under mutex
    std::set<std::thread::id> threads;       // under mutex
    std::mutex mutex;
};

void cover(WorkerPool& pool, int rows, int width, Coverage& c)
{
    c.timesDone.assign(size_t(std::max(rows, 0)), 0);
    c.ranges.clear();
    c.threads.clear();
    pool.forRows(rows, width, [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            ++c.timesDone[size_t(y)];
        std::lock_guard lock(c.mutex);
        c.ranges.push_back({begin, end});
        c.threads.insert(std::this_thread::get_id());
    });
}

TEST(WorkerPool, EveryRowOnceInContiguousRanges)
{
    const int minimumRows4096 = int(WorkerPool::minimumPixelsPerRange / 4096);
    for (const int helpers : {0, 1, 4}) {
        WorkerPool pool(helpers);
        EXPECT_EQ(pool.helperCount(), helpers);
        for (const auto& [rows, width] : {std::pair{0, 4096}, std::pair{1, 4096}, std::pair{minimumRows4096 * 2, 4096},
                 std::pair{3000, 4096}, std::pair{1079, 1920}, std::pair{997, 333}, std::pair{5, 1 << 20},
                 std::pair{100, 0}}) {
            SCOPED_TRACE(testing::Message() << helpers << " helpers, " << rows << " rows of " << width);
            Coverage c;
            cover(pool, rows, width, c);
            for (int y = 0; y < rows; ++y)
                ASSERT_EQ(c.timesDone[size_t(y)], 1) << "row " << y;
            std::sort(c.ranges.begin(), c.ranges.end());
            int next = 0;
            for (const auto& [begin, end] : c.ranges) {
                EXPECT_EQ(begin, next);
                EXPECT_LT(begin, end);
                // a range holds enough pixels to be worth a thread, unless it is the frame's rest
                if (end != rows) {
                    EXPECT_GE(int64_t(end - begin) * std::max(width, 1), WorkerPool::minimumPixelsPerRange);
                }
                next = end;
            }
            EXPECT_EQ(next, rows);
            if (helpers == 0) {
                EXPECT_LE(c.ranges.size(), 1u);
            }
        }
    }
}

TEST(WorkerPool, SmallFramesStayOnTheCallingThread)
{
    WorkerPool pool(4);
    Coverage c;
    cover(pool, 480, int(WorkerPool::minimumPixelsPerRange / 480), c); // less than two ranges' worth
    ASSERT_EQ(c.threads.size(), 1u);
    EXPECT_EQ(*c.threads.begin(), std::this_thread::get_id());
    EXPECT_EQ(c.ranges.size(), 1u);
}

TEST(WorkerPool, LargeFramesAreSharedWithTheHelpers)
{
    WorkerPool pool(2);
    // The ranges go to whichever thread asks first; each range waits until a second thread has
    // taken one, so the caller alone cannot finish the frame.
    std::atomic<int> started{0};
    std::set<std::thread::id> threads;
    std::mutex mutex;
    pool.forRows(3000, 4096, [&](int, int) {
        {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        started.fetch_add(1);
        while (true) {
            std::lock_guard lock(mutex);
            if (threads.size() >= 2)
                break;
        }
    });
    EXPECT_GE(threads.size(), 2u);
    EXPECT_GE(started.load(), 2);
}

TEST(WorkerPool, AnExceptionIsThrownToTheCallerAfterEveryRangeEnded)
{
    WorkerPool pool(3);
    std::atomic<int> ended{0};
    std::atomic<int> ranges{0};
    try {
        pool.forRows(3000, 4096, [&](int begin, int) {
            ranges.fetch_add(1);
            if (begin == 0)
                throw std::runtime_error("first range failed");
            ended.fetch_add(1);
        });
        FAIL() << "the range's exception was swallowed";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first range failed");
    }
    EXPECT_GT(ranges.load(), 1);
    EXPECT_EQ(ended.load(), ranges.load() - 1) << "a range was still running when the caller went on";

    // The pool goes on working.
    Coverage c;
    cover(pool, 3000, 4096, c);
    EXPECT_EQ(std::count(c.timesDone.begin(), c.timesDone.end(), 1), 3000);
}

// Jobs one right after the other, with helpers that watch for the next one and with helpers that
// sleep at once: no helper misses a job or takes part in one that has ended.
TEST(WorkerPool, ManyJobsInARow)
{
    for (const auto watch : {WorkerPool::defaultWatchTime, std::chrono::microseconds(0)}) {
        SCOPED_TRACE(watch.count());
        WorkerPool pool(4, watch);
        std::vector<int> rows(2000);
        for (int job = 1; job <= 300; ++job) {
            pool.forRows(int(rows.size()), 4096, [&](int begin, int end) {
                for (int y = begin; y < end; ++y)
                    rows[size_t(y)] = job;
            });
            ASSERT_EQ(std::count(rows.begin(), rows.end(), job), ptrdiff_t(rows.size())) << "job " << job;
        }
    }
}

TEST(WorkerPool, DefaultLeavesTwoProcessorsAndTakesAtMostFour)
{
    const int processors = int(std::thread::hardware_concurrency());
    EXPECT_EQ(WorkerPool::defaultHelperCount(), std::clamp(processors - 2, 0, 4));
}

} // namespace
