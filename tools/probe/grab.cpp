// dodadar-probe grab DEVICE --frames N: opens a camera by its display or friendly name, starts
// it and prints one line per delivered frame, then stops and closes it.

#include "frame_lines.h"
#include "probe_command.h"

#include "helper/utf8.h"
#include "imagesource/oq_imagesource.h"

#include <stdexcept>

namespace {

int run_grab(const probe::Args& args)
{
    const probe::Args names = probe::positionals(args);
    if (names.size() != 1)
        throw std::invalid_argument("expects one device name (usage: grab DEVICE --frames N)");
    const int wanted = probe::parse_frame_count(probe::option_value(args, "--frames", "10"));

    oq_imagesource::init_library();
    const auto source = oq_imagesource::create();
    source->open(helper::utf8_to_wide(names[0]));
    if (!source->is_valid())
        throw std::runtime_error("the device did not open");
    return probe::print_frames(*source, wanted, std::chrono::seconds(30), "grab");
}

const probe::ProbeCommand grab_command{"grab", "DEVICE [--frames N]",
    "Opens a camera, starts it and prints N delivered frames (default 10): type, size, stride, row order, time.",
    &run_grab};

} // namespace
