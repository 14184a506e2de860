// dodadar-probe still FILE --frames N: serves a picture as a still-image source and prints one
// line per delivered frame.

#include "frame_lines.h"
#include "probe_command.h"

#include "helper/utf8.h"
#include "imagesource/bitmap_imagesource.h"

#include <stdexcept>

namespace {

int run_still(const probe::Args& args)
{
    const probe::Args files = probe::positionals(args);
    if (files.size() != 1)
        throw std::invalid_argument("expects one picture file (usage: still FILE --frames N)");
    const int wanted = probe::parse_frame_count(probe::option_value(args, "--frames", "10"));

    CVN::bitmap_imagesource source;
    source.open(helper::utf8_to_wide(files[0]));
    if (!source.is_valid())
        throw std::runtime_error("the picture did not open");
    // A delivery every 100 ms, with room for a slow machine.
    return probe::print_frames(source, wanted, std::chrono::milliseconds(100) * wanted + std::chrono::seconds(10), "still");
}

const probe::ProbeCommand still_command{"still", "FILE [--frames N]",
    "Opens a picture as a still-image source, starts it and prints N delivered frames (default 10).", &run_still};

} // namespace
