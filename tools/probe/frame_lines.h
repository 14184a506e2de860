#pragma once

// The frame lines that "grab" and "still" print: one line per delivered frame with its type,
// size, stride, row order and the milliseconds since start.

#include "imagesource/imagesource_base.h"

#include <chrono>
#include <string>

namespace probe {

// The --frames value: a whole number of at least 1; throws std::invalid_argument otherwise.
int parse_frame_count(const std::string& text);

// Starts the source, prints `wanted` frame lines, then stops and closes it. Returns 0 when all
// frames arrived within `limit`, else writes why to stderr (prefixed with `command`) and
// returns 1. Like the device model's handler, the callback takes a lock of ours, and stop is
// called only after that lock was released, since stop waits for a delivery under way.
int print_frames(cvn_imagesource::imagesource_base& source, int wanted, std::chrono::milliseconds limit,
    const char* command);

} // namespace probe
