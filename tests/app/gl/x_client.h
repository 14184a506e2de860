#pragma once

// Drives the windows of another program through the X protocol, as a user and a window manager
// would: finds a process's top-level windows by their _NET_WM_PID, reads their place, clicks into
// them and asks them to close. Several tests may share one X server, so every window is looked
// for by its process.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;

namespace xclient {

using WindowId = unsigned long;

struct Geometry {
    int x = 0; // on the root window
    int y = 0;
    int width = 0;
    int height = 0;
};

class Session {
public:
    // The display that DISPLAY names, or the given one; tries again until it answers or the
    // time is up (ok() tells).
    explicit Session(const std::string& display = {}, std::chrono::milliseconds patience = std::chrono::seconds(60));
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool ok() const { return display_ != nullptr; }
    Geometry screen() const;

    // The viewable top-level windows of the process whose name holds the text (any name when it
    // is empty), popups included.
    std::vector<WindowId> windowsOf(long pid, const std::string& namePart = {}) const;
    // The first such window once there is one; 0 when none came in time.
    WindowId waitForWindow(long pid, const std::string& namePart,
                           std::chrono::milliseconds patience = std::chrono::seconds(60)) const;
    // A viewable override-redirect window of the process (a menu), once there is one; 0 else.
    WindowId waitForPopup(long pid, std::chrono::milliseconds patience = std::chrono::seconds(60)) const;

    std::string name(WindowId window) const;
    Geometry geometry(WindowId window) const;

    // The left button pressed and let go at a point of the window.
    void click(WindowId window, int x, int y) const;
    // WM_DELETE_WINDOW, as a window manager's close button sends it; back once the server has
    // handed it on to the window's client.
    void close(WindowId window) const;

    // The pixels (0xRRGGBB) of the part of the window, as the X server shows them.
    std::vector<uint32_t> pixels(WindowId window, const Geometry& part) const;

private:
    _XDisplay* display_ = nullptr;
};

} // namespace xclient
