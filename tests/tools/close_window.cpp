// Closes the program's main window as a window manager does: waits for a top-level window whose
// name contains the given text and that belongs to the program started beside this one (the
// other process of the pipeline, by _NET_WM_PID), sends it WM_DELETE_WINDOW, then copies
// standard input to standard output until its end (the program's output comes through the
// pipe). Several tests may share one X server.
//
//   test_close_window <name part> <seconds to wait> [seconds before closing]
// Exit code 0 when the window was found and told to close, 2 when none appeared in time.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The other processes with this one's parent: the program of the pipeline.
std::vector<long> siblings()
{
    std::vector<long> result;
    const long parent = static_cast<long>(getppid());
    const long self = static_cast<long>(getpid());
    DIR* proc = opendir("/proc");
    if (!proc)
        return result;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (!end || *end || pid == self)
            continue;
        const std::string statPath = std::string("/proc/") + entry->d_name + "/stat";
        FILE* stat = std::fopen(statPath.c_str(), "r");
        if (!stat)
            continue;
        long ppid = 0;
        // pid (comm) state ppid: comm may hold blanks, so read past the last ')'.
        char line[1024] = {};
        const size_t n = std::fread(line, 1, sizeof line - 1, stat);
        std::fclose(stat);
        line[n] = 0;
        const char* close = std::strrchr(line, ')');
        if (close && std::sscanf(close + 1, " %*c %ld", &ppid) == 1 && ppid == parent)
            result.push_back(pid);
    }
    closedir(proc);
    return result;
}

bool ownedBySibling(Display* display, Window window)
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
        return false;
    const long pid = count == 1 ? static_cast<long>(*reinterpret_cast<unsigned long*>(data)) : 0;
    XFree(data);
    for (const long sibling : siblings()) {
        if (sibling == pid)
            return true;
    }
    return false;
}

bool nameContains(Display* display, Window window, const char* part)
{
    bool found = false;
    XTextProperty text{};
    if (XGetWMName(display, window, &text) && text.value) {
        found = std::strstr(reinterpret_cast<const char*>(text.value), part) != nullptr;
        XFree(text.value);
    }
    return found;
}

Window findWindow(Display* display, Window parent, const char* part)
{
    if (nameContains(display, parent, part) && ownedBySibling(display, parent))
        return parent;
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return 0;
    Window result = 0;
    for (unsigned int i = 0; i < count && !result; ++i)
        result = findWindow(display, children[i], part);
    if (children)
        XFree(children);
    return result;
}

// Windows of other programs come and go while the tree is walked: a request about one that is
// gone is no failure here.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

void copyInput()
{
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
        std::fwrite(buffer, 1, n, stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: test_close_window <name part> <seconds to wait> [seconds before closing]\n", stderr);
        return 1;
    }
    const char* part = argv[1];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
    const int linger = argc > 3 ? std::atoi(argv[3]) : 0;

    // The input is read on a thread of its own, so the program never blocks on a full pipe.
    std::thread reader(copyInput);
    XSetErrorHandler(ignoreErrors);

    Display* display = nullptr;
    Window window = 0;
    while (!window && std::chrono::steady_clock::now() < deadline) {
        if (!display)
            display = XOpenDisplay(nullptr);
        if (display) {
            XWindowAttributes attributes{};
            window = findWindow(display, DefaultRootWindow(display), part);
            if (window && (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable))
                window = 0;
        }
        if (!window)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    int code = 2;
    if (window) {
        std::this_thread::sleep_for(std::chrono::seconds(linger));
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
        code = 0;
    } else {
        std::fprintf(stderr, "no window named '%s' appeared\n", part);
    }
    reader.join();
    if (display)
        XCloseDisplay(display);
    return code;
}
