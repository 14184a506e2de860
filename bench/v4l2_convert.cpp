// The V4L2 back-end's conversion of a YUYV camera frame to the delivered RGB32 frame, the frame
// in a buffer of exactly its size as a driver maps it (at each size below it fills whole pages,
// so nothing follows it): converted where it lies, against the same frame first copied into a
// buffer with room after it (the way every such frame used to go), timed in the same run.
// vs_reference is the first's time over the second's.

#include "memcpy_ratio.h"

#include "vcaplib/v4l2/convert.h"
#include "vcaplib/v4l2/formats.h"

#include <linux/videodev2.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using VcapLib::v4l2::FrameConverter;

void convert_yuyv(benchmark::State& state, bench::FrameSize size)
{
    const auto w = static_cast<uint32_t>(size.width), h = static_cast<uint32_t>(size.height);
    const size_t bytes = size_t(w) * h * 2;
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t mapped = (bytes + page - 1) / page * page;
    void* buffer = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (buffer == MAP_FAILED) {
        state.SkipWithError("mmap failed");
        return;
    }
    auto* frame = static_cast<uint8_t*>(buffer);
    std::mt19937 rng(7);
    for (size_t i = 0; i < bytes; ++i)
        frame[i] = static_cast<uint8_t>(rng());
    std::vector<uint8_t> copy(bytes + 128);

    FrameConverter converter(*VcapLib::v4l2::find_rule(V4L2_PIX_FMT_YUYV), {w, h, 0, false, false});
    std::string why;
    bench::time_against_memcpy_and_reference(
        state, size, bytes, [&] { converter.convert(frame, bytes, mapped, why); },
        [&] {
            std::memcpy(copy.data(), frame, bytes);
            converter.convert(copy.data(), bytes, copy.size(), why);
        });
    if (converter.scaler_copies() != 0)
        state.SkipWithError("the frame was copied");
    munmap(buffer, mapped);
}

void registerAll()
{
    for (const bench::FrameSize size : {bench::FrameSize{640, 480}, {1280, 720}, {1920, 1080}, {4096, 3000}})
        bench::add(
            "V4l2Convert/YUYV_to_RGB32/" + bench::size_name(size),
            [size](benchmark::State& st) { convert_yuyv(st, size); }, benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    registerAll();
    return bench::run(argc, argv);
}
