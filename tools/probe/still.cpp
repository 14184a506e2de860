// dodadar-probe still FILE --frames N: serves a picture as a still-image source and prints one
// line per delivered frame.

#include "probe_command.h"

#include "helper/utf8.h"
#include "imagesource/bitmap_imagesource.h"

#include <chrono>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace {

int parse_frames(const std::string& text)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 1)
        throw std::invalid_argument("--frames needs a whole number of at least 1, not \"" + text + "\"");
    return value;
}

int run_still(const probe::Args& args)
{
    const probe::Args files = probe::positionals(args);
    if (files.size() != 1)
        throw std::invalid_argument("expects one picture file (usage: still FILE --frames N)");
    const int wanted = parse_frames(probe::option_value(args, "--frames", "10"));

    CVN::bitmap_imagesource source;
    source.open(helper::utf8_to_wide(files[0]));
    if (!source.is_valid())
        throw std::runtime_error("the picture did not open");

    using clock = std::chrono::steady_clock;
    std::mutex mutex;
    std::condition_variable done;
    int delivered = 0;
    const auto started = clock::now();

    // Like the device model's handler: the callback takes our lock, and stop is called only
    // after that lock was released, since stop waits for a delivery under way.
    source.image_ready = [&](const cvn_imagesource::image_descriptor& frame) {
        std::lock_guard lock(mutex);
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

    source.start();
    bool complete = false;
    {
        std::unique_lock lock(mutex);
        const auto limit = std::chrono::milliseconds(100) * wanted + std::chrono::seconds(10);
        complete = done.wait_for(lock, limit, [&] { return delivered >= wanted; });
    }
    source.stop();
    source.close();

    if (!complete) {
        std::fprintf(stderr, "dodadar-probe still: only %d of %d frames arrived\n", delivered, wanted);
        return 1;
    }
    return 0;
}

const probe::ProbeCommand still_command{"still", "FILE [--frames N]",
    "Opens a picture as a still-image source, starts it and prints N delivered frames (default 10).", &run_still};

} // namespace
