// Overlays burnt into recorded frames: one memory Graphics re-pointed at each RGB32 frame
// (begin/end, as the video recording does) drawing 20 lines, 10 translucent rectangles and 200
// glyphs of one colour; and the re-pointing alone. Run on one core:
//   taskset -c 2 bin/bench_overlay [--benchmark_filter=1920x1080]

#include "memcpy_ratio.h"

#include "gx/graphics.h"
#include "gx/graphics_context.h"
#include "gx/qt/memory_graphics.h"

#include <memory>
#include <vector>

namespace {

// Owns the pixels and the Graphics that draws into them. The Graphics works on frame.data(), so
// the vector must keep its size and outlive it.
struct Frames {
    explicit Frames(bench::FrameSize s)
        : size(s), frame(size_t(s.width) * size_t(s.height), 0xFF304050u),
          graphics(app::QtView::createMemoryGraphics(frame.data(), s.width, s.height, s.width * 4,
                                                     cvngx::PixelFormat_RGB32, true))
    {
        // Closes the pass that creation leaves open, so that each later begin() is matched by one
        // end().
        graphics->context()->end();
        graphics->setFont(graphics->getFont("OpenSans-Regular.ttf", 18));
    }
    bool begin()
    {
        return graphics->context()->begin(frame.data(), size.width, size.height, size.width * 4,
                                          cvngx::PixelFormat_RGB32, true);
    }

    // Declaration order matters: graphics is built from size and frame, and is released before the
    // pixels it points at.
    bench::FrameSize size;
    std::vector<uint32_t> frame;
    std::shared_ptr<cvngx::Graphics> graphics;
};

void draw_overlay(cvngx::Graphics& g, bench::FrameSize s)
{
    g.setLineWidth(2);
    g.setColor(0xFFFFFF00u);
    for (int i = 0; i < 20; ++i) {
        // Multiplying before dividing spreads the lines over the height: at 1080 the step is 50,
        // so y runs from 40 to 990.
        const float y = float(40 + i * (s.height - 80) / 20);
        g.drawLine(20, y, float(s.width / 3), y + 30);
    }
    g.setColor(0x80206080u);
    // Five columns 40 apart hold rectangles 200 wide, and at height 1080 the rows step by 94 for a
    // height of 100, so neighbours overlap and blend.
    for (int i = 0; i < 10; ++i)
        g.fillRect(float(s.width / 2 + (i % 5) * 40), float(20 + i * (s.height - 140) / 10), 200.0f, 100.0f);
    // 10 lines of 20 visible characters: 200 glyphs in one colour.
    g.setColor(0xFFFFFFFFu);
    for (int i = 0; i < 10; ++i)
        g.drawText(L"Len=12.345mm/A=67.8\x00B0", 30.0f, float(s.height / 2 + i * 24 - 120));
}

void register_all()
{
    for (const auto& s : bench::frame_sizes()) {
        // The size is captured by value because the lambda runs from bench::run, after this loop
        // has ended. The frame is allocated only then.
        bench::add("overlay/" + bench::size_name(s), [s](benchmark::State& state) {
            Frames frames(s);
            bench::time_against_memcpy(state, s, frames.frame.size() * 4, [&] {
                frames.begin();
                draw_overlay(*frames.graphics, s);
                frames.graphics->context()->end();
            });
        }, benchmark::kMicrosecond);
        // Same begin and end without drawing; subtracting it from the overlay time leaves the cost
        // of the shapes and text.
        bench::add("repoint/" + bench::size_name(s), [s](benchmark::State& state) {
            Frames frames(s);
            bench::time_against_memcpy(state, s, frames.frame.size() * 4, [&] {
                frames.begin();
                frames.graphics->context()->end();
            });
        }, benchmark::kMicrosecond);
    }
}

} // namespace

int main(int argc, char** argv)
{
    register_all();
    return bench::run(argc, argv);
}
