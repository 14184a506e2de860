// Measurement labels burnt into a recorded frame: one memory Graphics re-pointed at each RGB32
// frame (begin/end, as the video recording does), a GUI context over it with the shipped skin,
// and 50 labels of 20 characters in the skin's "label" style, each drawn by its owner as the
// measurement overlay does. Reported against a memcpy of the frame. Run on one core:
//   taskset -c 2 bin/bench_labels [--benchmark_filter=1920x1080]

#include "memcpy_ratio.h"

#include "gx/controls/create_label.h"
#include "gx/controls/gui_context.h"
#include "gx/controls/label.h"
#include "gx/graphics.h"
#include "gx/graphics_context.h"
#include "gx/qt/memory_graphics.h"

#include <fmt/xchar.h>

#include <memory>
#include <vector>

namespace {

constexpr int kLabels = 50;

struct Frame {
    explicit Frame(bench::FrameSize s)
        : size(s), pixels(size_t(s.width) * size_t(s.height), 0xFF304050u),
          graphics(app::QtView::createMemoryGraphics(pixels.data(), s.width, s.height, s.width * 4,
                                                     cvngx::PixelFormat_RGB32, true)),
          gui(std::make_unique<cvngx::GuiContext>(*graphics))
    {
        // Ten columns of five labels, spread over the frame as measurements would be.
        for (int i = 0; i < kLabels; ++i) {
            const float x = float(20 + (i % 10) * (s.width - 260) / 9);
            const float y = float(20 + (i / 10) * (s.height - 60) / 4);
            // 20 characters: "#07 L=123.457 mm A=1" and so on.
            const std::wstring text = fmt::format(L"#{:02} L={:07.3f} mm A={}", i, 100.0 + i * 0.4567, i % 10);
            auto label = cvngx::createLabel(gui.get(), x, y, 240, 28, text);
            label->setVisible(false); // drawn by their owner, not by the tree
            labels.push_back(std::move(label));
        }
        graphics->context()->end();
    }
    ~Frame()
    {
        labels.clear();
        gui.reset();
    }
    bool begin()
    {
        return graphics->context()->begin(pixels.data(), size.width, size.height, size.width * 4,
                                          cvngx::PixelFormat_RGB32, true);
    }
    void drawLabels()
    {
        for (const auto& label : labels)
            label->draw(*graphics);
    }

    bench::FrameSize size;
    std::vector<uint32_t> pixels;
    std::shared_ptr<cvngx::Graphics> graphics;
    std::unique_ptr<cvngx::GuiContext> gui;
    std::vector<std::shared_ptr<cvngx::Label>> labels;
};

void register_all()
{
    for (const auto& s : bench::frame_sizes()) {
        bench::add("labels/" + bench::size_name(s), [s](benchmark::State& state) {
            Frame frame(s);
            bench::time_against_memcpy(state, s, frame.pixels.size() * 4, [&] {
                frame.begin();
                frame.drawLabels();
                frame.graphics->context()->end();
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
