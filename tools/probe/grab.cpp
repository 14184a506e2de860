// dodadar-probe grab DEVICE --frames N: opens a camera by its display or friendly name, starts
// it and prints one line per delivered frame, then stops and closes it.

#include "frame_lines.h"
#include "open_camera.h"
#include "probe_command.h"

#include "imagesource/oq_imagesource.h"

#include <stdexcept>

namespace {

int run_grab(const probe::Args& args)
{
    const int wanted = probe::parse_frame_count(probe::option_value(args, "--frames", "10"));

    const auto source = probe::open_camera(args, "grab DEVICE --frames N");
    return probe::print_frames(*source, wanted, std::chrono::seconds(30), "grab");
}

const probe::ProbeCommand grab_command{"grab", "DEVICE [--frames N]",
    "Opens a camera, starts it and prints N delivered frames (default 10): type, size, stride, row order, time.",
    &run_grab};

} // namespace
