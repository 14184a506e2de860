// dodadar-probe grab DEVICE --frames N: opens a camera by its display or friendly name, starts
// it and prints one line per delivered frame, then stops and closes it.

#include "probe_command.h"

#include "helper/utf8.h"
#include "imagesource/oq_imagesource.h"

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

int run_grab(const probe::Args& args)
{
    const probe::Args names = probe::positionals(args);
    if (names.size() != 1)
        throw std::invalid_argument("expects one device name (usage: grab DEVICE --frames N)");
    const int wanted = parse_frames(probe::option_value(args, "--frames", "10"));

    oq_imagesource::init_library();
    const auto source = oq_imagesource::create();
    source->open(helper::utf8_to_wide(names[0]));
    if (!source->is_valid())
        throw std::runtime_error("the device did not open");

    using clock = std::chrono::steady_clock;
    std::mutex mutex;
    std::condition_variable done;
    bool lost = false;
    int delivered = 0;
    const auto started = clock::now();

    // Like the device model's handler: the callback takes our lock, and stop is called only
    // after that lock was released, since stop waits for a delivery under way.
    source->image_ready = [&](const cvn_imagesource::image_descriptor& frame) {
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
    source->device_lost = [&](cvn_imagesource::imagesource_base*) {
        std::lock_guard lock(mutex);
        lost = true;
        done.notify_all();
    };

    source->start();
    bool complete = false;
    {
        std::unique_lock lock(mutex);
        done.wait_for(lock, std::chrono::seconds(30), [&] { return delivered >= wanted || lost; });
        complete = delivered >= wanted;
    }
    if (source->is_valid())
        source->stop();
    source->close();

    if (!complete) {
        std::fprintf(stderr, "dodadar-probe grab: %s after %d of %d frames\n",
            lost ? "the device was lost" : "frames stopped coming", delivered, wanted);
        return 1;
    }
    return 0;
}

const probe::ProbeCommand grab_command{"grab", "DEVICE [--frames N]",
    "Opens a camera, starts it and prints N delivered frames (default 10): type, size, stride, row order, time.",
    &run_grab};

} // namespace
