// Recording 1080p30 H.264: our writer against the ffmpeg command line on the same raw frames.
//
// 150 frames (5 s of video) of a moving pattern lie in a raw B, G, R, X file. Each iteration
// records them with MedFoundVideo::AviFile, reading frame by frame inside the measured time,
// and then has ffmpeg encode the same file with the same encoder, preset and bit rate. Counters:
//   cpu_ratio        our CPU time (user + system, all threads) over ffmpeg's; goal at most 1.1
//   ffmpeg_cpu_s     ffmpeg's CPU time per run, writer_cpu_s ours
//   realtime         our wall time on the calling thread, final drain included, over the 5 s the
//                    video lasts; below 1 keeps up with the camera
//   ffmpeg_wall_s    ffmpeg's wall time
// "ffmpeg_yuv420p" gives ffmpeg "-pix_fmt yuv420p", the format our files have; "ffmpeg_as_is"
// leaves it out, and ffmpeg then encodes 4:4:4 from BGRA input, a heavier and larger file.
//
// Needs ffmpeg on the PATH and about 1.3 GB in the temporary folder.
//
// BM_SlowDisk: a camera of 1280x720 at 30 frames per second recorded for 6 s in real time onto a
// disk that takes 60 MB/s (a USB stick: every write into the file sleeps for its bytes). The
// frame thread takes the camera's next frame once it is free; the frames that come while it
// writes are lost. Counters:
//   real_fps         frames that reached the file per second of recording
//   last_second_fps  the same in the last second: a recording that falls further behind the
//                    longer it runs shows it here
//   longest_ms       the longest a frame kept the frame thread

#include "plugins/video/avi_file.h"
#include "plugins/video/file_output.h"
#include "plugins/video/video_numbers.h"

#include "helper/utf8.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

constexpr int width = 1920, height = 1080, frames = 150;
constexpr float fps = 30.0f;
constexpr size_t frame_bytes = size_t{width} * height * 4;

struct Workspace {
    fs::path folder;
    fs::path raw;
    Workspace()
    {
        char name[] = "/tmp/dodadar-bench-video-XXXXXX";
        if (!::mkdtemp(name))
            throw std::runtime_error("cannot create a temporary folder");
        folder = name;
        raw = folder / "frames.bgra";
        std::ofstream out(raw, std::ios::binary);
        std::vector<uint8_t> frame(frame_bytes);
        for (int i = 0; i < frames; ++i) {
            for (int y = 0; y < height; ++y) {
                uint8_t* p = frame.data() + static_cast<size_t>(y) * width * 4;
                for (int x = 0; x < width; ++x, p += 4) {
                    p[0] = static_cast<uint8_t>(x / 4 + 3 * i);
                    p[1] = static_cast<uint8_t>(y / 3 + i);
                    p[2] = static_cast<uint8_t>(((x + 5 * i) ^ y) / 2);
                    p[3] = 255;
                }
            }
            out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
        }
        if (!out)
            throw std::runtime_error("cannot write the raw frames");
    }
    ~Workspace()
    {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

double cpu_seconds(const rusage& u)
{
    return double(u.ru_utime.tv_sec) + double(u.ru_utime.tv_usec) / 1e6 + double(u.ru_stime.tv_sec) +
           double(u.ru_stime.tv_usec) / 1e6;
}

double self_cpu()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return cpu_seconds(u);
}

struct Times {
    double wall = 0;
    double cpu = 0;
};

Times record_with_writer(const Workspace& w)
{
    std::wstring path = helper::from_path(w.folder / "writer");
    std::vector<uint8_t> frame(frame_bytes);
    const double cpu0 = self_cpu();
    const auto t0 = steady::now();
    {
        std::FILE* raw = std::fopen(w.raw.c_str(), "rb");
        if (!raw)
            throw std::runtime_error("cannot open the raw frames");
        MedFoundVideo::AviFile file(path, MedFoundVideo::AviCodec("H264"), width, height, fps);
        for (int i = 0; i < frames; ++i) {
            if (std::fread(frame.data(), 1, frame.size(), raw) != frame.size())
                throw std::runtime_error("short raw file");
            file.addFrame(frame.data(), width, height, width * 4);
        }
        file.close();
        std::fclose(raw);
    }
    const auto t1 = steady::now();
    return {std::chrono::duration<double>(t1 - t0).count(), self_cpu() - cpu0};
}

Times record_with_ffmpeg(const Workspace& w, bool yuv420p)
{
    const int32_t bitrate = MedFoundVideo::video_numbers(width, height, fps, 75).bitrate;
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra",
                                     "-s", "1920x1080", "-r", "30", "-i", w.raw.string(), "-c:v", "libx264",
                                     "-preset", "veryfast", "-b:v", std::to_string(bitrate)};
    if (yuv420p) {
        args.push_back("-pix_fmt");
        args.push_back("yuv420p");
    }
    args.push_back((w.folder / "ffmpeg.mp4").string());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto t0 = steady::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start ffmpeg");
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("ffmpeg failed");
    const auto t1 = steady::now();
    return {std::chrono::duration<double>(t1 - t0).count(), cpu_seconds(usage)};
}

void BM_H264_1080p30(benchmark::State& state, bool yuv420p)
{
    static const Workspace workspace;
    Times writer, ffmpeg;
    for (auto _ : state) {
        try {
            const Times ours = record_with_writer(workspace);
            const Times theirs = record_with_ffmpeg(workspace, yuv420p);
            writer.wall += ours.wall;
            writer.cpu += ours.cpu;
            ffmpeg.wall += theirs.wall;
            ffmpeg.cpu += theirs.cpu;
            state.SetIterationTime(ours.wall);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
    const double n = double(state.iterations());
    state.counters["writer_cpu_s"] = writer.cpu / n;
    state.counters["ffmpeg_cpu_s"] = ffmpeg.cpu / n;
    state.counters["cpu_ratio"] = writer.cpu / ffmpeg.cpu;
    state.counters["writer_wall_s"] = writer.wall / n;
    state.counters["ffmpeg_wall_s"] = ffmpeg.wall / n;
    state.counters["realtime"] = writer.wall / n / (frames / double(fps));
    state.counters["MP/s"] = double(width) * height * frames * n / writer.wall / 1e6;
}

struct SlowDiskRun {
    int frames = 0;
    int lastSecond = 0;
    double longest = 0;
};

SlowDiskRun record_on_slow_disk(const fs::path& folder, const char* codec)
{
    constexpr int w = 1280, h = 720, seconds = 6;
    constexpr double disk_bytes_per_second = 60e6;
    std::vector<std::vector<uint8_t>> pictures(4, std::vector<uint8_t>(size_t{w} * h * 4));
    for (size_t i = 0; i < pictures.size(); ++i) {
        for (size_t b = 0; b < pictures[i].size(); ++b)
            pictures[i][b] = static_cast<uint8_t>(b / 4 + 16 * i);
    }
    MedFoundVideo::test_seams::set_slow_disk([](int64_t bytes) {
        std::this_thread::sleep_for(std::chrono::duration<double>(double(bytes) / disk_bytes_per_second));
    });
    SlowDiskRun run;
    std::wstring path = helper::from_path(folder / "slow");
    {
        MedFoundVideo::AviFile file(path, MedFoundVideo::AviCodec(codec), w, h, fps);
        const auto start = steady::now();
        const auto frame_time = std::chrono::duration<double>(1.0 / fps);
        for (int64_t k = 0;; ++k) {
            // The camera's next frame once the frame thread is free: those before it were lost.
            while (start + k * frame_time < steady::now())
                ++k;
            const auto at = start + std::chrono::duration_cast<steady::duration>(k * frame_time);
            if (at >= start + std::chrono::seconds(seconds))
                break;
            std::this_thread::sleep_until(at);
            const auto& picture = pictures[static_cast<size_t>(k) % pictures.size()];
            file.addFrame(picture.data(), w, h, w * 4,
                          std::chrono::duration_cast<std::chrono::microseconds>(at - start));
            run.longest = std::max(run.longest, std::chrono::duration<double>(steady::now() - at).count());
            ++run.frames;
            if (at >= start + std::chrono::seconds(seconds - 1))
                ++run.lastSecond;
        }
        MedFoundVideo::test_seams::set_slow_disk({});
        file.close(std::chrono::seconds(seconds));
    }
    MedFoundVideo::test_seams::set_slow_disk({});
    std::error_code ec;
    fs::remove(helper::to_path(path), ec);
    run.frames /= seconds;
    return run;
}

void BM_SlowDisk(benchmark::State& state, const char* codec)
{
    char name[] = "/tmp/dodadar-bench-slow-XXXXXX";
    if (!::mkdtemp(name)) {
        state.SkipWithError("cannot create a temporary folder");
        return;
    }
    const fs::path folder = name;
    SlowDiskRun run;
    for (auto _ : state) {
        try {
            run = record_on_slow_disk(folder, codec);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    state.counters["real_fps"] = run.frames;
    state.counters["last_second_fps"] = run.lastSecond;
    state.counters["longest_ms"] = run.longest * 1e3;
}

BENCHMARK_CAPTURE(BM_SlowDisk, RGB32_720p30, "RGB32")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_SlowDisk, WMV3_720p30, "WMV3")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_SlowDisk, H264_720p30, "H264")->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_CAPTURE(BM_H264_1080p30, ffmpeg_yuv420p, true)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_H264_1080p30, ffmpeg_as_is, false)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
