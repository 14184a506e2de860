// Edge snapping: the whole search on a 1920x1080 RGB32 frame shown turned by 90 degrees (window
// orientation, grey conversion, detector, nearest point) against a memcpy of the frame, and the
// detector alone against one pass of the Sobel filter's 8-bit kernel over the same 256 x 256
// window. The window holds a step edge, a corner or a textured patch.
// Run: bin/bench_snap

#include "memcpy_ratio.h"

#include "filter/sobel_filter.h"
#include "plugins/measure/snap/snap_search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using cvn_imagesource::image_descriptor;

constexpr bench::FrameSize frameSize{1920, 1080};
constexpr int rotation = 90;
// The cursor in the displayed (turned) picture, 1080 x 1920; the window is 256 x 256 around it.
constexpr float cursorX = 540.0f;
constexpr float cursorY = 960.0f;

struct Scene {
    const char* name;
    // Grey value of the displayed picture at (x, y), pixel centres at whole numbers.
    std::function<uint8_t(int x, int y)> grey;
};

// A step edge at 30 degrees through a point near the cursor, dark 50 to light 200, each pixel
// the mean of 4 x 4 samples so the edge is not jagged.
uint8_t stepEdge(int x, int y)
{
    const float nx = -std::sin(0.5235988f), ny = std::cos(0.5235988f);
    int bright = 0;
    for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
            const float px = float(x) - 0.375f + 0.25f * float(sx) - (cursorX + 9.3f);
            const float py = float(y) - 0.375f + 0.25f * float(sy) - (cursorY - 4.6f);
            bright += px * nx + py * ny > 0.0f;
        }
    return uint8_t(50 + (150 * bright + 8) / 16);
}

// One light quadrant whose corner lies near the cursor.
uint8_t corner(int x, int y) { return (x >= int(cursorX) + 20 && y >= int(cursorY) + 12) ? 200 : 50; }

const std::vector<uint8_t>& noise()
{
    static const std::vector<uint8_t> values = [] {
        std::vector<uint8_t> v(size_t(frameSize.width) * frameSize.height);
        std::mt19937 rng(7);
        std::normal_distribution<float> n(128.0f, 20.0f);
        for (auto& b : v)
            b = uint8_t(std::clamp(std::lround(n(rng)), 0L, 255L));
        return v;
    }();
    return values;
}

uint8_t texture(int x, int y) { return noise()[size_t(y) * frameSize.height + size_t(x)]; }

const Scene scenes[] = {{"step_edge", stepEdge}, {"corner", corner}, {"texture", texture}};

// The frame that shows `scene` when turned by 90 degrees: displayed (x, y) is frame pixel
// (y, height - 1 - x).
std::vector<uint8_t> renderFrame(const Scene& scene)
{
    std::vector<uint8_t> bytes(size_t(frameSize.width) * frameSize.height * 4);
    for (int sy = 0; sy < frameSize.height; ++sy)
        for (int sx = 0; sx < frameSize.width; ++sx) {
            const uint8_t g = scene.grey(frameSize.height - 1 - sy, sx);
            uint8_t* p = &bytes[(size_t(sy) * frameSize.width + sx) * 4];
            p[0] = p[1] = p[2] = g;
            p[3] = 255;
        }
    return bytes;
}

void registerSearch(const Scene& scene)
{
    bench::add(std::string("search_") + scene.name + "_rotate90/" + bench::size_name(frameSize),
        [scene](benchmark::State& state) {
            std::vector<uint8_t> bytes = renderFrame(scene);
            const image_descriptor frame{cvn_imagesource::RGB32, frameSize.width, frameSize.height,
                frameSize.width * 4, false, bytes.data()};
            Dodadar::SnapSearch search;
            ImageUtil::ImagePtr picture;
            const Dodadar::ViewOrientation view{rotation, false, false};
            const Dodadar::SnapPoint cursor{cursorX, cursorY};
            // Counted outside the timing; the first search also sizes the buffers. (Results are
            // kept from the optimiser as const values: with this Google Benchmark and GCC,
            // DoNotOptimize on a variable that is written may drop the write.)
            const auto first = search.search(frame, view, cursor, picture);
            state.counters["segments"] = first ? double(first->segments.size()) : -1.0;
            bench::time_against_memcpy(state, frameSize, bytes.size(), [&] {
                const auto result = search.search(frame, view, cursor, picture);
                benchmark::DoNotOptimize(result);
            });
        },
        benchmark::kMicrosecond);
}

// The detector on the 256 x 256 window against the Sobel filter's 8-bit kernel over it.
void registerDetector(const Scene& scene)
{
    const std::string name = std::string("detector_") + scene.name + "/256x256";
    benchmark::RegisterBenchmark(name.c_str(), [scene](benchmark::State& state) {
        constexpr int side = 256;
        std::vector<uint8_t> window(size_t(side) * side), sobelOut(window.size());
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                window[size_t(y) * side + x] = scene.grey(int(cursorX) - 128 + x, int(cursorY) - 128 + y);
        filter::SobelFilter sobel;
        sobel.selectKernel(cvn_imagesource::MONO8);
        const image_descriptor src{cvn_imagesource::MONO8, side, side, side, false, window.data()};
        const image_descriptor dst{cvn_imagesource::MONO8, side, side, side, false, sobelOut.data()};
        Dodadar::LineSegmentDetector detector;
        using clock = std::chrono::steady_clock;
        double detectorSeconds = 0, sobelSeconds = 0;
        state.counters["segments"] = double(detector.detectLineSegmentsDefault(window.data(), side, side).size());
        for (auto _ : state) {
            const auto t0 = clock::now();
            sobel.transform(src, dst);
            benchmark::ClobberMemory();
            const auto t1 = clock::now();
            const auto segments = detector.detectLineSegmentsDefault(window.data(), side, side);
            benchmark::DoNotOptimize(segments.data());
            const auto t2 = clock::now();
            const double seconds = std::chrono::duration<double>(t2 - t1).count();
            sobelSeconds += std::chrono::duration<double>(t1 - t0).count();
            detectorSeconds += seconds;
            state.SetIterationTime(seconds);
        }
        state.counters["vs_sobel"] = benchmark::Counter(detectorSeconds / sobelSeconds);
    })->UseManualTime()->Unit(benchmark::kMicrosecond);
}

} // namespace

int main(int argc, char** argv)
{
    for (const Scene& s : scenes)
        registerSearch(s);
    for (const Scene& s : scenes)
        registerDetector(s);
    return bench::run(argc, argv);
}
