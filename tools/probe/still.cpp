// dodadar-probe still FILE --frames N: serves a picture as a still-image source and prints one
// line per delivered frame.

#include "frame_lines.h"
#include "probe_command.h"

#include "helper/utf8.h"
#include "imagesource/bitmap_imagesource.h"

#include <fmt/format.h>

#include <stdexcept>
#include <string>

namespace {

// The name with every byte outside printable ASCII shown as \xNN.
std::string escaped(const std::string& name)
{
    std::string out;
    for (const unsigned char c : name) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += fmt::format("\\x{:02x}", c);
        }
    }
    return out;
}

int run_still(const probe::Args& args)
{
    const probe::Args files = probe::positionals(args);
    if (files.size() != 1)
        throw std::invalid_argument("expects one picture file (usage: still FILE --frames N)");
    const int wanted = probe::parse_frame_count(probe::option_value(args, "--frames", "10"));

    std::wstring name;
    try {
        name = helper::utf8_to_wide(files[0]);
    } catch (const std::range_error&) {
        throw std::invalid_argument("the file name \"" + escaped(files[0]) +
                                    "\" is not UTF-8 text, which the still-image source needs (rename the file)");
    }
    CVN::bitmap_imagesource source;
    source.open(name);
    if (!source.is_valid())
        throw std::runtime_error("the picture did not open");
    // A delivery every 100 ms, with room for a slow machine.
    return probe::print_frames(source, wanted, std::chrono::milliseconds(100) * wanted + std::chrono::seconds(10), "still");
}

const probe::ProbeCommand still_command{"still", "FILE [--frames N]",
    "Opens a picture as a still-image source, starts it and prints N delivered frames (default 10).", &run_still};

} // namespace
