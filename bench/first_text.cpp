// The first drawString of a font size: a fresh Graphics (as every saved picture makes one, and as a
// live view has when a script first asks for the size) loads the font, renders the glyph page of
// the text and draws it. At 64, 256 and 1024 pixels, on the memory surface of saved images and
// video frames (QPainter) and, when an X server is there, on the live view's OpenGL driver. Each
// iteration also draws the same text at 64 pixels on a Graphics of its own, and vs_64px reports
// the size's time over that one's in the same run. Run on one core:
//   taskset -c 2 xvfb-run -a -s "-screen 0 1280x1024x24" bin/bench_first_text

#include "memcpy_ratio.h"

#include "gx/graphics.h"
#include "gx/graphics_context.h"
#include "gx/opengl/gl_graphics.h"
#include "gx/opengl/gl_offscreen_context.h"
#include "gx/qt/memory_graphics.h"

#include <QtGui/QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr const char* kFont = "OpenSans-Regular.ttf";
const std::wstring kText = L"Dodadar 1024 px";
const unsigned kSizes[] = {64, 256, 1024};

using MakeGraphics = std::function<std::shared_ptr<cvngx::Graphics>()>;

// The live view's surface as far as a Graphics needs one: its size.
class SurfaceContext : public cvngx::graphics_context {
public:
    bool isKeyDown(cvngx::Keys) const override { return false; }
    int32_t keyPressCount(cvngx::Keys) const override { return 0; }
    void resetKeyPresses() override {}
    bool isValid() const override { return true; }
    cvngx::MouseState mouseState() const override { return {}; }
    int32_t width() const override { return kWidth; }
    int32_t height() const override { return kHeight; }
    bool begin(void*, int32_t, int32_t, int32_t, cvngx::PixelFormat, bool) override { return false; }
    void end() override {}
    void keyDown(cvngx::Keys) override {}
    void keyUp(cvngx::Keys) override {}
};

struct GlView {
    cvngx::OpenGL::OffscreenContext surface{kWidth, kHeight};
    std::shared_ptr<cvngx::OpenGL::glGraphics> driver = std::make_shared<cvngx::OpenGL::glGraphics>();
    std::shared_ptr<SurfaceContext> context = std::make_shared<SurfaceContext>();

    GlView() { driver->beginPaint(surface.framebuffer()); }
};

GlView* glView = nullptr;

// One first drawString: font, glyph page and glyphs; finished, so a driver that draws later has
// drawn. The Graphics goes with its fonts and pages.
double firstDrawString(const MakeGraphics& make, unsigned size)
{
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    {
        const auto g = make();
        g->setFont(g->getFont(kFont, size));
        g->drawText(kText, 10.0f, 10.0f);
        g->driver()->finish();
        g->context()->end();
    }
    return std::chrono::duration<double>(clock::now() - start).count();
}

void registerSize(const std::string& surface, const MakeGraphics& make, unsigned size)
{
    bench::add("first_text/" + surface + "/" + std::to_string(size) + "px",
               [make, size](benchmark::State& state) {
                   double seconds = 0;
                   double reference = 0;
                   for (auto _ : state) {
                       const double s = firstDrawString(make, size);
                       seconds += s;
                       state.SetIterationTime(s);
                       reference += firstDrawString(make, 64);
                   }
                   state.counters["vs_64px"] = benchmark::Counter(seconds / reference);
               },
               benchmark::kMillisecond)
        ->MinTime(0.5);
}

} // namespace

int main(int argc, char** argv)
{
    const bool display = std::getenv("DISPLAY") != nullptr;
    setenv("QT_QPA_PLATFORM", display ? "xcb" : "offscreen", 0);
    static int qtArgc = 1;
    static char name[] = "bench_first_text";
    static char* qtArgv[] = {name, nullptr};
    QGuiApplication app(qtArgc, qtArgv);

    std::vector<uint32_t> frame(size_t(kWidth) * kHeight, 0xFF203040u);
    const MakeGraphics memory = [&frame] {
        return app::QtView::createMemoryGraphics(frame.data(), kWidth, kHeight, kWidth * 4, cvngx::PixelFormat_RGB32,
                                                 true);
    };
    for (const unsigned size : kSizes)
        registerSize("memory", memory, size);

    std::unique_ptr<GlView> view;
    if (display) {
        view = std::make_unique<GlView>();
        glView = view.get();
        const MakeGraphics gl = [] { return std::make_shared<cvngx::Graphics>(glView->driver, glView->context); };
        for (const unsigned size : kSizes)
            registerSize("gl", gl, size);
    } else {
        std::fprintf(stderr, "bench_first_text: no X server, so no OpenGL figures (run it under xvfb-run)\n");
    }
    const int result = bench::run(argc, argv);
    glView = nullptr;
    return result;
}
