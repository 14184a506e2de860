/*
 * Finds and drives another process's windows over one X connection that Session opens and closes.
 * The lookups filter the root window's children by process id and name, and the waiting calls
 * repeat such a lookup through waitFor until it yields something or time runs out. Clicks and
 * close requests are sent as synthetic events, so the real pointer stays where it is. Apart from
 * ok(), the methods need an open display.
 */
#include "x_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <thread>

namespace xclient {

namespace {

using Clock = std::chrono::steady_clock;

// Windows of other programs come and go while the tree is walked: a request about one that is
// gone is no failure here.
int ignoreErrors(Display*, XErrorEvent*)
{
    // Returning lets the program go on, where Xlib's default handler would end the process. The
    // failed call then shows its failure in its return value.
    return 0;
}

// Gives 0 when the property is absent, has another type than CARDINAL or holds no value.
long pidOf(Display* display, Window window)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
            != Success
        || !data)
        return 0;
    // Xlib delivers 32-bit property items as an array of longs, also where long has 64 bits, hence
    // the cast to unsigned long rather than to a 32-bit type.
    const long pid = count == 1 ? static_cast<long>(*reinterpret_cast<unsigned long*>(data)) : 0;
    XFree(data);
    return pid;
}

// Calls found at least once and returns its last result, so a null pointer or a 0 tells the caller
// that time ran out.
template <typename Found>
auto waitFor(std::chrono::milliseconds patience, Found found)
{
    const auto deadline = Clock::now() + patience;
    for (;;) {
        const auto result = found();
        if (result || Clock::now() > deadline)
            return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace

Session::Session(const std::string& display, std::chrono::milliseconds patience)
{
    // The handler holds for the whole process, not just for this connection, and is not put back
    // by the destructor.
    XSetErrorHandler(ignoreErrors);
    display_ = waitFor(patience, [&] { return XOpenDisplay(display.empty() ? nullptr : display.c_str()); });
}

Session::~Session()
{
    if (display_)
        XCloseDisplay(display_);
}

Geometry Session::screen() const
{
    const int number = DefaultScreen(display_);
    return {0, 0, DisplayWidth(display_, number), DisplayHeight(display_, number)};
}

std::vector<WindowId> Session::windowsOf(long pid, const std::string& namePart) const
{
    std::vector<WindowId> found;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Lists the direct children of the root from the bottom of the stack to the top; waitForWindow
    // therefore returns the lowest match.
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count))
        return found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        // A window can vanish between the listing and this request; the call then returns 0 and
        // the window is passed over.
        if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        if (pidOf(display_, children[i]) != pid)
            continue;
        if (namePart.empty() || name(children[i]).find(namePart) != std::string::npos)
            found.push_back(children[i]);
    }
    if (children)
        XFree(children);
    return found;
}

WindowId Session::waitForWindow(long pid, const std::string& namePart, std::chrono::milliseconds patience) const
{
    return waitFor(patience, [&]() -> WindowId {
        const auto windows = windowsOf(pid, namePart);
        return windows.empty() ? 0 : windows.front();
    });
}

WindowId Session::waitForPopup(long pid, std::chrono::milliseconds patience) const
{
    // The return type is spelled out because the unsigned long and the plain 0 returned below
    // would not deduce to one type.
    return waitFor(patience, [&]() -> WindowId {
        for (const WindowId window : windowsOf(pid)) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display_, window, &attributes) && attributes.override_redirect)
                return window;
        }
        return 0;
    });
}

std::string Session::name(WindowId window) const
{
    std::string text;
    XTextProperty property{};
    if (XGetWMName(display_, window, &property) && property.value) {
        text = reinterpret_cast<const char*>(property.value);
        XFree(property.value);
    }
    return text;
}

Geometry Session::geometry(WindowId window) const
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window, &attributes))
        return {};
    int x = 0;
    int y = 0;
    Window child = 0;
    // The attributes give a position relative to the parent, so the window's own origin is
    // translated to root coordinates instead.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

void Session::click(WindowId window, int x, int y) const
{
    const Geometry at = geometry(window);
    XEvent event{};
    event.xbutton.display = display_;
    event.xbutton.window = window;
    event.xbutton.root = DefaultRootWindow(display_);
    event.xbutton.x = x;
    event.xbutton.y = y;
    // Root coordinates are the window's place plus the point in it: a window at (40, 30) clicked
    // at (10, 5) gives (50, 35).
    event.xbutton.x_root = at.x + x;
    event.xbutton.y_root = at.y + y;
    event.xbutton.same_screen = True;
    event.xbutton.time = CurrentTime;
    event.xbutton.button = Button1;

    XEvent motion = event;
    motion.xmotion.type = MotionNotify;
    // In the event union is_hint overlaps the button field copied from event, where Button1 is 1.
    // It is set anew so that the motion does not pass for a hint.
    motion.xmotion.is_hint = NotifyNormal;
    motion.xmotion.same_screen = True;
    XSendEvent(display_, window, True, PointerMotionMask, &motion);
    event.xbutton.type = ButtonPress;
    XSendEvent(display_, window, True, ButtonPressMask, &event);
    XFlush(display_);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    event.xbutton.type = ButtonRelease;
    // The state field tells which buttons were down just before the event: none for the press,
    // button 1 for the release.
    event.xbutton.state = Button1Mask;
    XSendEvent(display_, window, True, ButtonReleaseMask, &event);
    XFlush(display_);
}

void Session::close(WindowId window) const
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the event to the client that created the window,
    // whatever events it selected.
    XSendEvent(display_, window, False, NoEventMask, &event);
    XSync(display_, False);
}

std::vector<uint32_t> Session::pixels(WindowId window, const Geometry& part) const
{
    std::vector<uint32_t> out;
    XImage* image = XGetImage(display_, window, part.x, part.y, static_cast<unsigned>(part.width),
                              static_cast<unsigned>(part.height), AllPlanes, ZPixmap);
    // XGetImage fails, for example, when the window is not viewable or the part reaches outside
    // it; the caller then gets an empty vector.
    if (!image)
        return out;
    out.reserve(static_cast<size_t>(part.width) * static_cast<size_t>(part.height));
    // Rows run from top to bottom, so pixel (x, y) of the part is at index y * width + x. The mask
    // drops what lies above 24 bits: 0xFF102030 becomes 0x102030.
    for (int y = 0; y < part.height; ++y)
        for (int x = 0; x < part.width; ++x)
            out.push_back(static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
    XDestroyImage(image);
    return out;
}

} // namespace xclient
