// Orientation converters: every turn and flip of an RGB32 frame in both byte orders, and the
// other source types at the turns that cost most, each reusing its slot as the video recording
// and the measurement do. Run: bin/bench_orientation [--benchmark_filter=1920x1080]

#include "memcpy_ratio.h"

#include "imageutil/image_util.h"

#include <memory>
#include <vector>

namespace {

using cvn_imagesource::image_type;

struct Combination {
    const char* name;
    int angle;
    bool vflip;
    bool hflip;
};

const Combination combinations[] = {
    {"upright", 0, false, false},
    {"vflip", 0, true, false},
    {"hflip", 0, false, true},
    {"rotate90", 90, false, false},
    {"rotate90_vflip", 90, true, false},
    {"rotate180", 180, false, false},
    {"rotate270", 270, false, false},
    {"rotate270_hflip", 270, false, true},
};

void register_conversion(image_type type, const char* type_name, bool rgba, const Combination& c, bench::FrameSize s)
{
    const std::string name = std::string(c.name) + (rgba ? "_rgba/" : "_bgra/") + type_name + "/" + bench::size_name(s);
    bench::add(name, [=](benchmark::State& state) {
        const int bpp = ImageUtil::bytesPerPixel(type);
        std::vector<uint8_t> frame(size_t(s.width) * s.height * bpp);
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = uint8_t(i * 7 + (i >> 12));
        const cvn_imagesource::image_descriptor d{type, s.width, s.height, s.width * bpp, false, frame.data()};
        ImageUtil::ImagePtr slot;
        const auto convert = [&] {
            auto p = rgba ? ImageUtil::convertOrientedRgba(d, c.angle, c.vflip, c.hflip, slot)
                          : ImageUtil::convertOrientedBgra(d, c.angle, c.vflip, c.hflip, slot);
            benchmark::DoNotOptimize(p->data.data());
        };
        // The first call makes the slot's picture, and mapping a new frame-sized picture costs
        // far more than converting into it: at 4096x3000 that one call would fill the benchmark's
        // whole time. Every later call reuses the picture, as recording and measuring do.
        convert();
        // The ratio is to a copy of the RGB32 picture that comes out.
        bench::time_against_memcpy(state, s, size_t(s.width) * s.height * 4, convert);
    }, benchmark::kMicrosecond);
}

void register_all()
{
    for (const auto& s : bench::frame_sizes()) {
        for (const auto& c : combinations)
            for (const bool rgba : {false, true})
                register_conversion(image_type::RGB32, "RGB32", rgba, c, s);
        for (const auto& c : {combinations[0], combinations[3]}) {
            register_conversion(image_type::RGB24, "RGB24", true, c, s);
            register_conversion(image_type::RGB64, "RGB64", true, c, s);
            register_conversion(image_type::MONO8, "MONO8", true, c, s);
            register_conversion(image_type::MONO16, "MONO16", true, c, s);
            register_conversion(image_type::YUY2, "YUY2", true, c, s);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    register_all();
    return bench::run(argc, argv);
}
