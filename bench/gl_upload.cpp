// One live-view frame through the OpenGL back-end, per pixel format: a 1920x1080 frame waiting in
// its pixel buffer is unlocked, uploaded into the display texture, drawn with drawImage into a
// 1920x1080 framebuffer object, flushed and finished (glFinish), and its buffer locked again for
// the next frame, as the paint does. Reported against a memcpy of a 1920x1080 RGB32 frame in the
// same run. Needs an X server with OpenGL:
//   xvfb-run -a -s "-screen 0 1920x1080x24" bin/bench_gl_upload

#include "memcpy_ratio.h"

#include "gx/image.h"
#include "gx/opengl/gl_graphics.h"
#include "gx/opengl/gl_offscreen_context.h"
#include "gx/opengl/gl_pixel_buffer.h"

#include <QtGui/QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using cvngx::PixelFormat;

constexpr bench::FrameSize kFrame{1920, 1080};

struct Format {
    const char* name;
    PixelFormat format;
    int32_t stride;
};

const Format kFormats[] = {
    {"RGB32", cvngx::PixelFormat_RGB32, 1920 * 4},
    {"RGB24", cvngx::PixelFormat_RGB24, 1920 * 3},
    {"RGB64", cvngx::PixelFormat_RGB64, 1920 * 8},
    {"MONO8", cvngx::PixelFormat_MONO8, 1920},
    {"MONO16", cvngx::PixelFormat_MONO16, 1920 * 2},
    {"YUY2", cvngx::PixelFormat_YUY2, 1920 * 2},
    {"RGGB8", cvngx::PixelFormat_RGGB8, 1920},
    {"RGGB16", cvngx::PixelFormat_RGGB16, 1920 * 2},
    {"RGGB12_PACKED", cvngx::PixelFormat_RGGB12_PACKED, 1920 * 3 / 2},
};

// The view: one context and driver for every benchmark, like one live view.
struct View {
    cvngx::OpenGL::OffscreenContext surface{kFrame.width, kFrame.height};
    cvngx::OpenGL::glGraphics driver;

    View()
    {
        driver.beginPaint(surface.framebuffer());
        driver.setViewport(0, 0, kFrame.width, kFrame.height);
        driver.setClip(0, 0, kFrame.width, kFrame.height);
        driver.setBlendMode(cvngx::BlendMode_None);
        driver.setColor(255, 255, 255);
        driver.setOpacity(1);
    }
};

View* view = nullptr;

void registerFormat(const Format& f)
{
    bench::add(std::string("gl_upload/") + f.name + "/" + bench::size_name(kFrame),
               [f](benchmark::State& state) {
                   auto& driver = view->driver;
                   cvngx::OpenGL::Pixelbuffer buffer(kFrame.width, kFrame.height, f.stride, f.format, 0);
                   uint8_t* bytes = buffer.lock();
                   for (size_t i = 0; i < buffer.byteSize(); ++i)
                       bytes[i] = uint8_t(i * 7 + (i >> 11));
                   auto image = driver.createSharedImage(kFrame.width, kFrame.height, f.format,
                                                         cvngx::DefaultImageFlags);
                   auto frame = [&] {
                       buffer.unlock();
                       image->upload(&buffer, 0);
                       driver.drawImage(image.get(), 0, 0);
                       driver.finish();
                       buffer.lock();
                   };
                   // The first frames compile the shaders for this state: not part of a frame's cost.
                   for (int i = 0; i < 3; ++i)
                       frame();
                   bench::time_against_memcpy(state, kFrame, size_t(kFrame.width) * kFrame.height * 4, frame);
               },
               benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "xcb", 0);
    if (std::strcmp(std::getenv("QT_QPA_PLATFORM"), "xcb") == 0 && !std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_gl_upload needs an X server: xvfb-run -a -s \"-screen 0 1920x1080x24\" ...\n");
        return 1;
    }
    static int qtArgc = 1;
    static char name[] = "bench_gl_upload";
    static char* qtArgv[] = {name, nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    View v;
    view = &v;
    for (const auto& f : kFormats)
        registerFormat(f);
    const int result = bench::run(argc, argv);
    view = nullptr;
    return result;
}
