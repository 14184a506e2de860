// The live view's frame hand-off on the capture thread: a kept frame copied into the pool of
// three display buffers (memory buffers here: no application context, no display), a frame the
// display throttle drops, and for reference a bare copy into three rotating buffers. Run on one
// core:
//   taskset -c 2 bin/bench_liveview [--benchmark_filter=1920x1080]

#include "memcpy_ratio.h"

#include "imagesource/video_format.h"
#include "imagetypes/image_types.h"
#include "liveview/live_view_controller.h"

#include <spdlog/spdlog.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using cvn_imagesource::image_type;

class BenchView : public app::ILiveView {
public:
    cvngx::Vec2f physicalSize() const override { return {1280, 720}; }
    void setSelected(bool) override {}
    cvngx::GuiContext* guiContext() override { return nullptr; }
    cvngx::Graphics* graphics() override { return nullptr; }
    float devicePixelRatio() const override { return 1.0f; }
    std::shared_ptr<cvngx::graphics_context> graphicsContext() override { return {}; }
};

struct Case {
    bench::FrameSize size;
    image_type type;
    bool bottomUp;

    std::string name() const
    {
        return cvn_imagesource::image_type_to_string(type) + (bottomUp ? "_bottom_up/" : "/") + bench::size_name(size);
    }
    size_t bytes() const
    {
        return size_t(size.width) * size_t(size.height) * size_t(cvn_imagesource::bytes_per_pixel(type));
    }
};

// A controller whose pool is built, and a frame of the case's format. step_ns is how far the
// injected clock moves per frame: a second keeps every frame (the throttle's interval for a
// 4096 x 3000 RGB32 frame is 24 ms), 0 has the throttle drop them.
struct Handoff {
    Handoff(const Case& c, int64_t step_ns)
        : frame(c.bytes(), 0x5A),
          controller(std::make_shared<BenchView>(), [this, step_ns] { return now += step_ns; })
    {
        format.width = c.size.width;
        format.height = c.size.height;
        format.bytes_per_pixel = cvn_imagesource::bytes_per_pixel(c.type);
        format.type = c.type;
        format.name = c.name();
        descriptor = {c.type, c.size.width, c.size.height, c.size.width * format.bytes_per_pixel, c.bottomUp,
                      frame.data()};
        // The first frame goes to the direct buffer, the paint builds the pool, and a second
        // later the first pool frame drops the direct buffer; after that a step of 0 has the
        // throttle drop every frame.
        now = 1'000'000'000;
        controller.updateBuffer(descriptor, format, false);
        controller.uploadNewestFrame([](const std::shared_ptr<cvngx::IImageBuffer>&) {});
        now += 1'000'000'000;
        controller.updateBuffer(descriptor, format, false);
    }
    void hand() { controller.updateBuffer(descriptor, format, false); }

    int64_t now = 0;
    std::vector<uint8_t> frame;
    cvn_imagesource::video_format_info format;
    cvn_imagesource::image_descriptor descriptor;
    app::LiveViewController controller;
};

void register_all()
{
    const std::vector<Case> cases = {{{1920, 1080}, image_type::RGB32, false},
                                     {{4096, 3000}, image_type::RGB32, false},
                                     {{1920, 1080}, image_type::RGB24, true}};
    for (const auto& c : cases) {
        bench::add("kept_frame/" + c.name(), [c](benchmark::State& state) {
            Handoff handoff(c, 1'000'000'000);
            bench::time_against_memcpy(state, c.size, c.bytes(), [&] { handoff.hand(); });
        }, benchmark::kMicrosecond);
        // A fixed count: the time that counts is tiny, so the copies around it would otherwise
        // run for a very long while before the benchmark's minimum time is reached.
        bench::add("dropped_frame/" + c.name(), [c](benchmark::State& state) {
            Handoff handoff(c, 0);
            bench::time_against_memcpy(state, c.size, c.bytes(), [&] { handoff.hand(); });
        }, benchmark::kMicrosecond)->Iterations(500);
        // What the pool path cannot beat: the same copy, into three buffers in turn.
        bench::add("rotating_copy/" + c.name(), [c](benchmark::State& state) {
            const std::vector<uint8_t> frame(c.bytes(), 0x5A);
            std::array<std::vector<uint8_t>, 3> buffers;
            for (auto& b : buffers)
                b.assign(c.bytes(), 0);
            size_t next = 0;
            bench::time_against_memcpy(state, c.size, c.bytes(), [&] {
                std::memcpy(buffers[next].data(), frame.data(), frame.size());
                next = (next + 1) % buffers.size();
            });
        }, benchmark::kMicrosecond);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Without an application context the pool falls back to memory buffers and says so once
    // per benchmark; that line is not what is measured.
    spdlog::set_level(spdlog::level::off);
    register_all();
    return bench::run(argc, argv);
}
