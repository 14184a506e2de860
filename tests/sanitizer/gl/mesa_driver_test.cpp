// The AddressSanitizer build keeps Mesa's OpenGL driver loaded although Mesa closes it with the
// X display (src/sanitizer/leak_check.cpp): the blocks the driver keeps are then still reachable
// from its data when the leak check runs at exit.

#include <gtest/gtest.h>

#include <link.h>

#include <string_view>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <GL/glx.h>
#include <X11/Xlib.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

// Whether one of Mesa's drivers ("<chip>_dri.so" in a folder "dri") is mapped in this process.
bool mesaDriverLoaded()
{
    bool found = false;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const std::string_view name(info->dlpi_name != nullptr ? info->dlpi_name : "");
            if (name.find("/dri/") == std::string_view::npos || !name.ends_with("_dri.so"))
                return 0;
            *static_cast<bool*>(data) = true;
            return 1;
        },
        &found);
    return found;
}

} // namespace

TEST(LeakCheckOfMesa, TheDriverStaysLoadedAfterTheDisplayCloses)
{
    if (!address_sanitizer)
        GTEST_SKIP() << "only the AddressSanitizer build keeps the driver loaded";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, None};
    XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
    ASSERT_NE(visual, nullptr);
    GLXContext context = glXCreateContext(display, visual, nullptr, True);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(glXIsDirect(display, context)) << "Mesa renders through its driver only in a direct context";
    EXPECT_TRUE(mesaDriverLoaded()) << "no Mesa driver loaded for the context";

    glXDestroyContext(display, context);
    XFree(visual);
    XCloseDisplay(display);
    EXPECT_TRUE(mesaDriverLoaded()) << "Mesa's driver was unloaded with the display";
}
