#pragma once

// What the sanitizer tests run in a child of their own program and read back: faults of this
// program's own that ThreadSanitizer must report whatever libraries are loaded, and the child's
// output.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

namespace sanitizertest {

// A race on a buffer through the C library's memcpy (as a pixel copy calls it, not one the
// compiler writes inline), and two mutexes taken in opposite orders.
inline void raceThroughMemcpyAndInvertLocks()
{
    std::array<char, 256> frame{};
    std::array<char, 256> copy{};
    const std::array<char, 256> pattern{'a', 'b', 'c'};
    void* (*volatile copy_bytes)(void*, const void*, size_t) = std::memcpy;
    // No order between the two copies: a race on frame through memcpy.
    std::thread writer([&] { copy_bytes(frame.data(), pattern.data(), frame.size()); });
    copy_bytes(copy.data(), frame.data(), copy.size());
    writer.join();
    std::printf("copied %d\n", copy[0]);

    std::mutex first;
    std::mutex second;
    std::thread([&] {
        const std::scoped_lock a(first);
        const std::scoped_lock b(second);
    }).join();
    std::thread([&] {
        const std::scoped_lock b(second);
        const std::scoped_lock a(first);
    }).join();
}

// A thread of this program's that makes its write and then waits until the other side has made
// its own: they wait for each other on relaxed atomics, which order nothing for the sanitizer, so
// the two writes race, and this thread is still running when the second one comes (a race with a
// thread that has ended can go unreported once its history is gone).
class RacingWriter {
public:
    explicit RacingWriter(std::function<void()> write)
        : thread_([this, write = std::move(write)] {
              write();
              step_.store(1, std::memory_order_relaxed);
              while (step_.load(std::memory_order_relaxed) != 2)
                  std::this_thread::yield();
          })
    {
        while (step_.load(std::memory_order_relaxed) != 1)
            std::this_thread::yield();
    }
    ~RacingWriter()
    {
        step_.store(2, std::memory_order_relaxed);
        thread_.join();
    }
    RacingWriter(const RacingWriter&) = delete;
    RacingWriter& operator=(const RacingWriter&) = delete;

private:
    std::atomic<int> step_{0};
    std::thread thread_;
};

// What this program writes to its standard output and error when it runs only the tests of the
// filter (disabled ones too), with this test's environment, the sanitizers' reports included:
// they go to its standard error, not to the report folder the test runner hands down, for the
// reports this test expects of its child are read here and are not this test's own. `options`
// are added to ThreadSanitizer's (each starting with ':').
inline std::string childOutput(const char* filter, const std::string& options = {})
{
    std::array<char, 4096> self{};
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length <= 0)
        return {};
    const std::string command = "TSAN_OPTIONS=\"$TSAN_OPTIONS:log_path=stderr" + options + "\" "
                                "ASAN_OPTIONS=\"$ASAN_OPTIONS:log_path=stderr\" "
                                "LSAN_OPTIONS=\"$LSAN_OPTIONS:log_path=stderr\" "
                                "UBSAN_OPTIONS=\"$UBSAN_OPTIONS:log_path=stderr\" exec '" +
                                std::string(self.data(), static_cast<size_t>(length)) +
                                "' --gtest_also_run_disabled_tests --gtest_filter=" + filter + " 2>&1";
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr)
        return {};
    std::string output;
    std::array<char, 4096> block{};
    for (size_t n; (n = fread(block.data(), 1, block.size(), child)) > 0;)
        output.append(block.data(), n);
    pclose(child);
    return output;
}

// The child's output shows that it ran (its test's name) and both faults reported.
inline void expectOwnFaultsReported(const std::string& output, const char* child)
{
    ASSERT_NE(output.find(child), std::string::npos) << output;
    EXPECT_NE(output.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << output;
    EXPECT_NE(output.find("memcpy"), std::string::npos) << output;
    EXPECT_NE(output.find("WARNING: ThreadSanitizer: lock-order-inversion"), std::string::npos) << output;
}

} // namespace sanitizertest
