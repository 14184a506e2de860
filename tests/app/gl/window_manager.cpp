/*
 * Claims the window manager's role on an X display and then acts on other clients' requests, but
 * only while a caller is inside serveUntil or ping. The constructor either holds the role or
 * leaves display_ null, and serving or pinging needs a non-null one. Both run handleEvents in a
 * loop: serveUntil until its condition holds, ping until answered_ has reached the number it sent.
 */
#include "window_manager.h"

#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>

namespace xclient {

namespace {

// Set when the server refuses to make this client the window manager.
bool refused = false;

// Xlib hands an error handler no pointer of the caller's, so the result goes through the
// file-level flag. Errors other than BadAccess are dropped.
int noteRefusal(Display*, XErrorEvent* error)
{
    if (error->error_code == BadAccess)
        refused = true;
    return 0;
}

} // namespace

WindowManager::WindowManager(const std::string& display)
{
    display_ = XOpenDisplay(display.c_str());
    if (!display_)
        return;
    const auto before = XSetErrorHandler(noteRefusal);
    refused = false;
    // The server grants SubstructureRedirectMask on a window to one client at a time; with another
    // holder the request fails with BadAccess.
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureRedirectMask | SubstructureNotifyMask);
    // XSelectInput only queues its request, so the round trip brings a refusal in while
    // noteRefusal is still installed. Without it the error would reach the restored handler and
    // refused would stay false.
    XSync(display_, False);
    XSetErrorHandler(before);
    if (refused) {
        XCloseDisplay(display_);
        display_ = nullptr;
    }
}

WindowManager::~WindowManager()
{
    if (display_)
        XCloseDisplay(display_);
}

void WindowManager::handleEvents(std::chrono::milliseconds wait)
{
    // poll looks at the socket alone, so requests still in Xlib's buffer have to leave first, or
    // their answers could not come.
    XFlush(display_);
    pollfd ready{ConnectionNumber(display_), POLLIN, 0};
    poll(&ready, 1, static_cast<int>(wait.count()));
    const Atom protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
    const Atom pingAtom = XInternAtom(display_, "_NET_WM_PING", False);
    while (XPending(display_) > 0) {
        XEvent event{};
        XNextEvent(display_, &event);
        if (event.type == MapRequest) {
            XMapWindow(display_, event.xmaprequest.window);
        } else if (event.type == ConfigureRequest) {
            const XConfigureRequestEvent& asked = event.xconfigurerequest;
            XWindowChanges changes{};
            changes.x = asked.x;
            changes.y = asked.y;
            changes.width = asked.width;
            changes.height = asked.height;
            changes.border_width = asked.border_width;
            changes.sibling = asked.above;
            changes.stack_mode = asked.detail;
            // value_mask names the fields the client really asked for; the others are copied above
            // but ignored by the server.
            XConfigureWindow(display_, asked.window, static_cast<unsigned>(asked.value_mask), &changes);
        } else if (event.type == ClientMessage && event.xclient.message_type == protocols &&
                   static_cast<Atom>(event.xclient.data.l[0]) == pingAtom) {
            // The maximum keeps a late answer from taking the count back: after 4, an answer to
            // ping 3 leaves 4.
            answered_ = std::max(answered_, event.xclient.data.l[1]);
        }
    }
    XFlush(display_);
}

bool WindowManager::serveUntil(const std::function<bool()>& condition, std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // The condition is tested before the deadline, so it is asked at least once even with a
    // patience of zero.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        handleEvents(std::chrono::milliseconds(5));
    }
    return true;
}

std::optional<std::chrono::milliseconds> WindowManager::ping(WindowId window, std::chrono::milliseconds patience)
{
    // Numbers start at 1 and answered_ at 0, so no ping counts as answered beforehand. If ping 1
    // times out and its answer comes during ping 2, 1 >= 2 is false and the wait goes on.
    const long number = ++pings_;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "_NET_WM_PING", False));
    event.xclient.data.l[1] = number;
    event.xclient.data.l[2] = static_cast<long>(window);
    const auto sent = std::chrono::steady_clock::now();
    XSendEvent(display_, window, False, NoEventMask, &event);
    if (!serveUntil([&] { return answered_ >= number; }, patience))
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
}

} // namespace xclient
