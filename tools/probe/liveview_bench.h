#pragma once

#include "probe_command.h"

namespace probe {

// dodadar-probe liveview CAMERA --bench N: paints the live view N times back to back, a new frame
// handed in before each paint, then an empty OpenGL widget of the same size N times, and prints
// both paint rates, their ratio, and the frame's copy into a mapped pixel buffer against a memcpy.
int run_liveview_bench(const Args& args, int paints);

} // namespace probe
