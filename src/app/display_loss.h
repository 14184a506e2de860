#pragma once

#include <functional>

namespace application {

// The X display going away (its server ends, as at a logout, or it drops the program's
// connection) ends the program from inside Qt and Xlib: Qt's event dispatcher warns "The X11
// connection broke" and calls exit(1), and Xlib's default handler of a failed request (a GL call
// in a paint or a flush) does the same. exit runs the static objects' destructors while the
// camera, writer and encoder threads go on using them: the program crashes, its recordings
// unfinished and its settings unsaved.
//
// This takes both over at the moment they report it, on the GUI thread, and calls `lost` there
// instead, which must not return: the close's work is done without the window, and the process
// ends by _exit, with no destructor run under live threads. Reporting earlier is not possible:
// Qt's connection is not ours to watch, and Qt checks it on every pass of the event loop.
// Reports on other threads are left to Qt and Xlib: the GUI thread meets the same connection
// before long.
//
// One at a time, on the GUI thread, while a QApplication on the X11 platform exists; the
// handlers it replaced are put back when it goes.
class DisplayLossWatch {
public:
    using Lost = std::function<void()>;

    explicit DisplayLossWatch(Lost lost);
    ~DisplayLossWatch();
    DisplayLossWatch(const DisplayLossWatch&) = delete;
    DisplayLossWatch& operator=(const DisplayLossWatch&) = delete;

private:
    Lost lost_;
};

// The exit code of a program whose display went away: as Qt's own, which the program takes over.
inline constexpr int display_lost_exit_code = 1;

} // namespace application
