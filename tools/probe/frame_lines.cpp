/*
 * Counts and prints frames from a running image source while the calling thread waits. The
 * source's callbacks and the waiting thread share a count and a lost flag under one mutex, and a
 * condition variable wakes the waiter when the count is reached or the device is lost. The
 * callbacks refer to local variables, so they are removed after the source is closed and before
 * the function returns.
 */
#include "frame_lines.h"
#include "probe_command.h"

#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace probe {

int parse_frame_count(const std::string& text)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 1)
        throw std::invalid_argument("--frames needs a whole number of at least 1, not \"" + text + "\"");
    return value;
}

int print_frames(cvn_imagesource::imagesource_base& source, int wanted, std::chrono::milliseconds limit,
    const char* command)
{
    using clock = std::chrono::steady_clock;
    std::mutex mutex;
    std::condition_variable done;
    bool lost = false;
    int delivered = 0;
    const auto started = clock::now();

    source.image_ready = [&](const cvn_imagesource::image_descriptor& frame) {
        std::lock_guard lock(mutex);
        // Frames can keep coming until the source is stopped; those past the wanted number are
        // neither counted nor printed.
        if (delivered >= wanted)
            return;
        ++delivered;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - started).count();
        std::printf("frame %d: %s %dx%d stride=%d bottom_up=%s %lld ms\n", delivered,
            cvn_imagesource::image_type_to_string(frame.type).c_str(), frame.width, frame.height, frame.stride,
            frame.bottom_up ? "true" : "false", static_cast<long long>(ms));
        std::fflush(stdout);
        if (delivered >= wanted)
            done.notify_all();
    };
    source.device_lost = [&](cvn_imagesource::imagesource_base*) {
        std::lock_guard lock(mutex);
        lost = true;
        done.notify_all();
    };

    source.start();
    bool complete = false;
    {
        std::unique_lock lock(mutex);
        // The condition is tested before the first wait too, so frames that arrived since the
        // start are not missed. Completion is judged by the count alone: a device lost after the
        // last wanted frame still counts as success.
        done.wait_for(lock, limit, [&] { return delivered >= wanted || lost; });
        complete = delivered >= wanted;
    }
    if (source.is_valid())
        source.stop();
    source.close();
    source.image_ready = nullptr;
    source.device_lost = nullptr;

    if (!complete) {
        std::fprintf(stderr, "dodadar-probe %s: %s after %d of %d frames\n", command,
            lost ? "the device was lost" : "frames stopped coming", delivered, wanted);
        return probe::kFailed;
    }
    return 0;
}

} // namespace probe
