// The ThreadSanitizer build leaves out the reports from inside Mesa and X by their libraries'
// names (tests/support/tsan_suppressions.txt). With those libraries loaded and
// rendering, a race through this program's own memcpy and two mutexes taken in opposite orders
// must still be reported, and so must a picture written on one thread while another uploads it to
// a texture (Mesa's read of it is not seen, the program's own read in that build is): a child of
// this program does each, with the options the tests on an X server are given, and its report is
// read here (it is not this test's own output).

#include "own_faults.h"
#include "sanitizer_build.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

namespace {

using sanitizertest::childOutput;
using sanitizertest::RacingWriter;
using sanitizertest::thread_sanitizer;

// Renders through Mesa's driver, so that its worker threads and the GL, X and Qt-less libraries
// under it are loaded and busy while the faults below happen.
struct RenderingContext {
    Display* display = XOpenDisplay(nullptr);
    XVisualInfo* visual = nullptr;
    GLXContext context = nullptr;
    Pixmap pixmap = 0;
    GLXPixmap glx_pixmap = 0;

    bool render()
    {
        if (display == nullptr)
            return false;
        int attributes[] = {GLX_RGBA, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
        visual = glXChooseVisual(display, DefaultScreen(display), attributes);
        if (visual == nullptr)
            return false;
        context = glXCreateContext(display, visual, nullptr, True);
        pixmap = XCreatePixmap(display, DefaultRootWindow(display), 64, 64, static_cast<unsigned>(visual->depth));
        glx_pixmap = glXCreateGLXPixmap(display, visual, pixmap);
        if (context == nullptr || !glXMakeCurrent(display, glx_pixmap, context))
            return false;
        glClearColor(0.25F, 0.5F, 0.75F, 1.0F);
        glClear(GL_COLOR_BUFFER_BIT);
        std::array<unsigned char, 4> pixel{};
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
        return pixel[2] > 150;
    }

    ~RenderingContext()
    {
        if (display == nullptr)
            return;
        glXMakeCurrent(display, 0, nullptr);
        if (glx_pixmap != 0)
            glXDestroyGLXPixmap(display, glx_pixmap);
        if (pixmap != 0)
            XFreePixmap(display, pixmap);
        if (context != nullptr)
            glXDestroyContext(display, context);
        if (visual != nullptr)
            XFree(visual);
        XCloseDisplay(display);
    }
};

__attribute__((noinline)) void drawPictureOnOurThread(std::array<unsigned char, 64 * 64 * 4>& picture)
{
    for (unsigned char& byte : picture)
        byte = static_cast<unsigned char>(byte + 1);
}

} // namespace

// The child: run only by the test below.
TEST(ThreadSanitizerOnX, DISABLED_RacesAndInvertsLocksWhileRendering)
{
    RenderingContext gl;
    ASSERT_TRUE(gl.render());

    sanitizertest::raceThroughMemcpyAndInvertLocks();
    ASSERT_TRUE(gl.render());
}

TEST(ThreadSanitizerOnX, ThisProgramsRacesAreReportedWithTheLibrariesLoaded)
{
    if (!thread_sanitizer)
        GTEST_SKIP() << "only the ThreadSanitizer build reports races";
    const std::string output = childOutput("ThreadSanitizerOnX.DISABLED_RacesAndInvertsLocksWhileRendering");
    sanitizertest::expectOwnFaultsReported(output, "RacesAndInvertsLocksWhileRendering");
}

// The child: run only by the test below. A picture drawn on a thread of this program's while the
// thread that renders uploads it, as the live view uploads a frame.
TEST(ThreadSanitizerOnX, DISABLED_UploadsAPictureBeingDrawn)
{
    RenderingContext gl;
    ASSERT_TRUE(gl.render());
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    std::array<unsigned char, 64 * 64 * 4> picture{};
    {
        const RacingWriter writer([&] { drawPictureOnOurThread(picture); });
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
    }
    glFinish();
    glDeleteTextures(1, &texture);
    ASSERT_TRUE(gl.render());
}

TEST(ThreadSanitizerOnX, AnUploadOfAPictureBeingDrawnIsReported)
{
    if (!thread_sanitizer)
        GTEST_SKIP() << "only the ThreadSanitizer build reports races";
    const std::string output = childOutput("ThreadSanitizerOnX.DISABLED_UploadsAPictureBeingDrawn");
    ASSERT_NE(output.find("UploadsAPictureBeingDrawn"), std::string::npos) << output;
    const size_t report = output.find("WARNING: ThreadSanitizer: data race");
    ASSERT_NE(report, std::string::npos) << output;
    EXPECT_NE(output.find("drawPictureOnOurThread", report), std::string::npos) << output;
    EXPECT_NE(output.find("glTexSubImage2D", report), std::string::npos) << output;
}
