// One live-view paint through the OpenGL back-end into a 1000x700 framebuffer object, the size of
// a view in a window of about 1000x700: the opaque clear, a 2560x1920 RGB32 frame drawn zoomed
// into it, the border, and the paint's end (finished with glFinish). Beside it, for reference,
// the same paint with one more clear of the surface's alpha at the end, which is how the paint
// used to keep the view opaque; the two are reported against a memcpy of the frame in the same
// run, so their ratio shows what the second pass over every pixel cost. Needs an X server with
// OpenGL:
//   xvfb-run -a -s "-screen 0 1920x1080x24" bin/bench_gl_paint

#include "memcpy_ratio.h"

#include "gx/image.h"
#include "gx/opengl/gl_graphics.h"
#include "gx/opengl/gl_offscreen_context.h"

#include <GL/glew.h>
#include <QtGui/QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr bench::FrameSize kView{1000, 700};
constexpr bench::FrameSize kFrame{2560, 1920};

struct View {
    cvngx::OpenGL::OffscreenContext surface{kView.width, kView.height};
    cvngx::OpenGL::glGraphics driver;
    std::shared_ptr<cvngx::Image> image;

    View()
    {
        std::vector<uint8_t> bytes(size_t(kFrame.width) * kFrame.height * 4);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 7 + (i >> 11));
        image = driver.createSharedImage(kFrame.width, kFrame.height, cvngx::PixelFormat_RGB32,
                                         cvngx::DefaultImageFlags);
        image->upload(bytes.data(), kFrame.width, kFrame.height, kFrame.width * 4, cvngx::PixelFormat_RGB32, 0);
    }

    void paint(bool secondAlphaPass)
    {
        driver.beginPaint(surface.framebuffer());
        driver.setViewport(0, 0, kView.width, kView.height);
        driver.setClip(0, 0, kView.width, kView.height);
        driver.clear(37, 37, 38);
        driver.setBlendMode(cvngx::BlendMode_None);
        driver.setColor(255, 255, 255);
        driver.setOpacity(1);
        cvngx::Matrix m;
        m.translate(100, 10);
        m.scale(0.35f, 0.35f);
        driver.setTransform(m);
        driver.drawImage(image.get(), 0, 0);
        driver.setTransform(cvngx::Matrix());
        driver.setColor(63, 63, 70);
        driver.fillRect(0, 0, float(kView.width), 1);
        driver.fillRect(0, float(kView.height - 1), float(kView.width), 1);
        driver.fillRect(float(kView.width - 1), 0, 1, float(kView.height));
        driver.fillRect(0, 0, 1, float(kView.height));
        driver.endPaint();
        if (secondAlphaPass) {
            glDisable(GL_SCISSOR_TEST);
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        }
        glFinish();
    }
};

View* view = nullptr;

void registerPaint(const char* name, bool secondAlphaPass)
{
    bench::add(std::string("gl_paint/") + name + "/" + bench::size_name(kView),
               [secondAlphaPass](benchmark::State& state) {
                   for (int i = 0; i < 3; ++i)
                       view->paint(secondAlphaPass);
                   bench::time_against_memcpy(state, kView, size_t(kFrame.width) * kFrame.height * 4,
                                              [&] { view->paint(secondAlphaPass); });
               },
               benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "xcb", 0);
    if (std::strcmp(std::getenv("QT_QPA_PLATFORM"), "xcb") == 0 && !std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_gl_paint needs an X server: xvfb-run -a -s \"-screen 0 1920x1080x24\" ...\n");
        return 1;
    }
    static int qtArgc = 1;
    static char name[] = "bench_gl_paint";
    static char* qtArgv[] = {name, nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    View v;
    view = &v;
    registerPaint("alpha_never_written", false);
    registerPaint("with_second_alpha_clear", true);
    const int result = bench::run(argc, argv);
    view = nullptr;
    return result;
}
