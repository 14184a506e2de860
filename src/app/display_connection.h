#pragma once

#include <chrono>

namespace application {

// Waits until the X display that DISPLAY names accepts a connection, trying again for up to
// `patience`. A new instance started by a restart may find the display away for a moment (an X
// server resets when its last client has gone), and Qt ends the process at once when it cannot
// connect. True when a connection was made; false at once when no display is named, and false
// when the time is up (both logged).
bool wait_for_display(std::chrono::milliseconds patience);

} // namespace application
