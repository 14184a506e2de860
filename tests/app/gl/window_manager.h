#pragma once

// The window manager of an X server that a test has to itself: it maps the windows that
// programs ask to map, gives them the places they ask for, and pings them as window managers do
// (_NET_WM_PING). A program answers a ping to the window manager only, so a test that measures
// how fast a window answers must be it. It serves the server while the test lets it (serve,
// ping); windows wait for it meanwhile, as they wait for a busy window manager.

#include "x_client.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace xclient {

class WindowManager {
public:
    // Becomes the window manager of the display; ok() is false when it cannot (no server, or
    // another window manager).
    explicit WindowManager(const std::string& display);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool ok() const { return display_ != nullptr; }

    // Serves the windows' requests for that long, or until the condition holds (checked every
    // few milliseconds); whether it held.
    bool serveUntil(const std::function<bool()>& condition, std::chrono::milliseconds patience);
    // Pings the window and serves meanwhile: the time its answer took, or nothing when none came
    // in time.
    std::optional<std::chrono::milliseconds> ping(WindowId window, std::chrono::milliseconds patience);

private:
    // Handles what came, waiting for it at most `wait`.
    void handleEvents(std::chrono::milliseconds wait);

    _XDisplay* display_ = nullptr;
    long pings_ = 0;
    long answered_ = 0;
};

} // namespace xclient
