/*
 * Polls the X server with short-lived xcb connections, blocking the calling thread, until one
 * succeeds or the time is up. It uses nothing of Qt, so it can run before a QApplication exists.
 */
#include "app/display_connection.h"

#include <xcb/xcb.h>

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace application {

namespace {

bool connects()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect returns a connection object even on failure, so the error state has to be asked
    // for, and a failed connection must be disconnected too.
    const bool connected = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return connected;
}

} // namespace

bool wait_for_display(std::chrono::milliseconds patience)
{
    const char* named = std::getenv("DISPLAY");
    if (named == nullptr || *named == '\0') {
        spdlog::error("No display is named (DISPLAY is not set)");
        return false;
    }
    const std::string display = named;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    bool waited = false;
    for (;;) {
        if (connects()) {
            if (waited) {
                spdlog::info("The display {} answered after {} ms", display,
                             std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
            }
            return true;
        }
        // Checked after the attempt, so a patience of 0 still tries once. With 250 ms and quick
        // failures, attempts fall at about 0, 100, 200 and 300 ms.
        if (Clock::now() - start >= patience) {
            spdlog::error("The display {} cannot be reached", display);
            return false;
        }
        if (!waited) {
            spdlog::warn("The display {} cannot be reached yet; trying again for {} ms", display, patience.count());
            waited = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

} // namespace application
