// The sanitizer builds keep Mesa's OpenGL driver and GLX vendor library loaded although Mesa
// closes them with the X display (src/sanitizer/kept_drivers.cpp): the blocks the driver keeps
// are then still reachable from its data when the leak check runs at exit, and ThreadSanitizer,
// which leaves out both libraries' calls by name, does not end the process when they go.

#include "sanitizer_build.h"

#include <gtest/gtest.h>

#include <link.h>

#include <string_view>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <GL/glx.h>
#include <X11/Xlib.h>

namespace {

using sanitizertest::address_sanitizer;
using sanitizertest::thread_sanitizer;

// Whether a library whose path `accept` takes is mapped in this process.
bool mapped(bool (*accept)(std::string_view path))
{
    struct Search {
        bool (*accept)(std::string_view);
        bool found = false;
    } search{accept};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* search = static_cast<Search*>(data);
            if (!search->accept(info->dlpi_name != nullptr ? info->dlpi_name : ""))
                return 0;
            search->found = true;
            return 1;
        },
        &search);
    return search.found;
}

// One of Mesa's drivers ("<chip>_dri.so" in a folder "dri").
bool mesaDriverLoaded()
{
    return mapped([](std::string_view name) {
        return name.find("/dri/") != std::string_view::npos && name.ends_with("_dri.so");
    });
}

// Mesa's GLX vendor library.
bool mesaVendorLibraryLoaded()
{
    return mapped([](std::string_view name) { return name.find("/libGLX_mesa.so") != std::string_view::npos; });
}

} // namespace

TEST(SanitizerBuildOfMesa, TheDriverAndTheVendorLibraryStayLoadedAfterTheDisplayCloses)
{
    if (!address_sanitizer && !thread_sanitizer)
        GTEST_SKIP() << "only the sanitizer builds keep the driver loaded";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, None};
    XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
    ASSERT_NE(visual, nullptr);
    GLXContext context = glXCreateContext(display, visual, nullptr, True);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(glXIsDirect(display, context)) << "Mesa renders through its driver only in a direct context";
    EXPECT_TRUE(mesaDriverLoaded()) << "no Mesa driver loaded for the context";
    EXPECT_TRUE(mesaVendorLibraryLoaded()) << "Mesa's GLX vendor library is not loaded";

    // Under ThreadSanitizer the context goes with the display. Mesa takes a lock of its own as it
    // destroys a context and releases it with a jump to pthread_mutex_unlock, so a release on
    // behalf of a glXDestroyContext called from here would seem to come from this frame (the
    // lock's taking is left out with Mesa's calls) and read as "unlock of an unlocked mutex".
    // The program destroys its contexts only through Qt.
    if (!thread_sanitizer)
        glXDestroyContext(display, context);
    XFree(visual);
    XCloseDisplay(display);
    EXPECT_TRUE(mesaDriverLoaded()) << "Mesa's driver was unloaded with the display";
    EXPECT_TRUE(mesaVendorLibraryLoaded()) << "Mesa's GLX vendor library was unloaded with the display";
}
