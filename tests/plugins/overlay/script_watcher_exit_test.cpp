// The program's end with overlay scripts: the overlay plug-in's shutdown, which the closing main
// window brings about, stops the script folder's watcher. Left running, the watcher goes on
// scanning, and logging, while the static objects are destroyed, the logger among them, and the
// program crashes on its way out.

#include "overlay_plugin_fixture.h"

#include "imagesource/oq_imagesource.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

namespace fs = std::filesystem;

namespace {

const std::wstring colourCamera = L"SimCam C2592 (1a2b3c4d)";

// The threads of this process, as the kernel lists them.
size_t threadCount()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// A thread that was joined may stay in the kernel's list for a moment after the join.
bool threadsFallTo(size_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (threadCount() > count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Turns a listed script into an entry that leads nowhere and removes it, again and again until
// the process ends: each time it is back, the watcher cannot read its time and says so.
void keepBreaking(const fs::path& folder)
{
    std::thread([link = folder / "gone.lua", target = folder / "nowhere"] {
        for (;;) {
            std::error_code ec;
            fs::remove(link, ec);
            fs::create_symlink(target, link, ec);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            fs::remove(link, ec);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    }).detach();
}

std::chrono::steady_clock::time_point aMinuteAtEveryLook()
{
    static std::atomic<int64_t> minutes{0};
    return std::chrono::steady_clock::time_point(std::chrono::minutes(++minutes));
}

class ScriptWatcherExit : public overlaytest::OverlayPluginFixture {
protected:
    // What the program does from the opening of a device, with a script folder whose watcher
    // logs in every other scan, to its end: the device closes, the plug-ins shut down, the
    // capture library's logging ends, then the logger goes. Ends the process with 3 when a
    // thread is left running after the shut-down, with 4 when the watcher never logged.
    void runToTheEnd()
    {
        // A logger of its own that writes a file, which the process's end destroys, as the
        // program's. It keeps the last lines too: a sink added once the watcher runs would
        // change the logger's list under the watcher's report.
        constexpr size_t rounds = 5;
        const auto heard = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(rounds);
        spdlog::set_default_logger(std::make_shared<spdlog::logger>(
            "exit",
            spdlog::sinks_init_list{
                std::make_shared<spdlog::sinks::basic_file_sink_mt>((home.path() / "log.txt").string()), heard}));
        app::test_seams::reset_script_folder();
        app::test_seams::set_script_watch_interval(1);
        // The folder's log counts a problem that comes back rather than write it again, about
        // once a minute: here every look at the clock is a minute later, so the watcher writes
        // a count at every return of the link.
        app::ScriptTimeLimit::test_seams::set_clock(&aMinuteAtEveryLook);
        writeScript("a.lua", overlaytest::countingScript(1));
        writeScript("gone.lua", overlaytest::countingScript(1));
        const size_t before = threadCount();
        const auto id = open(colourCamera);
        keepBreaking(scriptDir());
        // The watcher has logged a few rounds on its own thread.
        const auto watcherLines = [&] {
            size_t count = 0;
            for (const auto& line : heard->last_raw())
                count += std::string_view(line.payload.data(), line.payload.size()).find("ScriptFolder") !=
                         std::string_view::npos;
            return count;
        };
        for (int i = 0; i < 10000 && watcherLines() < rounds; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (watcherLines() < rounds) {
            std::fprintf(stderr, "the watcher did not log\n");
            std::_Exit(4);
        }

        close(id);
        plugin->shutdown();
        // The thread that breaks the folder is the one that stays.
        if (!threadsFallTo(before + 1)) {
            std::fprintf(stderr, "a thread still runs after the shut-down: %zu, %zu before\n", threadCount(), before);
            std::_Exit(3);
        }
        // As the program does after its controller is gone.
        oq_imagesource::end_library_logging();
        // Then the logger goes, at the latest among the static objects. A thread that still
        // logs from here on meets no logger.
        spdlog::shutdown();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
};

// In a process of its own, ten times over: the watcher scans every millisecond and logs in
// every scan while the process ends. The exit is clean each time, and before it no thread of the
// scripts is left.
TEST_F(ScriptWatcherExit, TheProcessEndsCleanlyWhileTheWatcherWouldLog)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EXIT(
            {
                runToTheEnd();
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
        if (HasFailure())
            break;
    }
}

} // namespace
