// The device model's costs, each as a ratio to a plain operation measured in the same run:
//   handoff/*          a frame through the device controller (no filter, no snap) vs memcpy of it
//   snap/*             the wait of a snap on the simulated colour camera at 30 fps, in frame
//                      intervals (median_intervals, worst_intervals)
//   writer_png|bmp/*   the image writer (push until written) vs stbi_write_png|bmp to the same folder
//   open/*             the controller's open with filter files, default format and rate vs the
//                      bare camera source's open with the same choice of format and rate
//   histogram/*        get_histogram of an RGB32 frame vs memcpy of it
//   sequence_shot/*    MainModel::save_image of an RGB32 frame as a sequence shot takes it on the
//                      frame thread (turned by 90 degrees, the overlay pass through an application
//                      context with no plug-ins, the push) vs memcpy of the frame
//   frame_handler/*    MainModel::frame_handler with no listener and no sequence vs memcpy
//   model_open/*       MainModel::open_device of the colour camera vs the controller's own open
//                      with default format and rate (vs_controller)
// Run: bin/bench_model [--benchmark_filter=handoff]

#include "memcpy_ratio.h"

#include "support/test_application_context.h"

#include "helper/utf8.h"
#include "imagesource/oq_imagesource.h"
#include "imageutil/image_util.h"
#include "model/format_rules.h"
#include "model/histogram.h"
#include "model/main_model.h"
#include "model/save_image_thread.h"
#include "model/video_device_controller.h"

#include <QtGui/QGuiApplication>

#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;
using namespace cvn_imagesource;

const std::wstring colour_camera = L"SimCam C2592 (1a2b3c4d)";

double thread_cpu_seconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double seconds_since(clock_type::time_point t)
{
    return std::chrono::duration<double>(clock_type::now() - t).count();
}

// A source that is open and live at once and delivers only what the benchmark hands over.
class HandSource : public imagesource_base {
public:
    void refresh_properties() override {}
    void open(const std::wstring&) override { open_ = true; }
    void close() override { open_ = false; }
    void start() override { live_ = true; }
    void stop() override { live_ = false; }
    void pause() override {}
    void resume() override {}
    bool is_paused() const override { return false; }
    std::wstring device_name() const override { return L"Hand"; }
    bool is_open() const override { return open_; }
    bool is_valid() const override { return open_; }
    bool is_live() const override { return live_; }
    std::string serial_number() const override { return "1"; }
    std::vector<video_format_info> get_videoformats() override { return {format_}; }
    video_format_info get_videoformat() override { return format_; }
    void set_videoformat(const std::string&) override {}
    bool has_videonorms() override { return false; }
    std::vector<std::string> get_videonorms() override { return {}; }
    void set_videonorm(const std::string&) override {}
    std::string get_videonorm() override { return {}; }
    bool has_inputchannels() override { return false; }
    std::vector<std::string> get_inputchannels() override { return {}; }
    void set_inputchannel(const std::string&) override {}
    std::string get_inputchannel() override { return {}; }
    bool has_binning_modes() override { return false; }
    std::vector<binning_mode> get_binning_modes() override { return {}; }
    binning_mode get_binning_mode() override { return {}; }
    void set_binning_mode(const binning_mode&) override {}
    std::vector<float> get_framerates() override { return {30.0f}; }
    float get_framerate() override { return 30.0f; }
    void set_framerate(float) override {}

    video_format_info format_{0, 0, 4, RGB32, "RGB32"};

private:
    bool open_ = false;
    bool live_ = false;
};

// A settings directory of the benchmark's own, so filter files are read and written there.
struct SettingsHome {
    SettingsHome()
    {
        dir = fs::temp_directory_path() / ("dodadar-bench-model-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
    ~SettingsHome()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

void register_handoff(bench::FrameSize s)
{
    bench::add("handoff/" + bench::size_name(s), [s](benchmark::State& state) {
        auto source = std::make_shared<HandSource>();
        source->format_ = {s.width, s.height, 4, RGB32, "RGB32"};
        app::VideoDeviceController controller(source, true);
        controller.open(L"Hand");
        controller.set_videoformat(L"RGB32"); // filters allowed, none enabled
        uint64_t frames = 0;
        controller.frame_callback = [&](app::VideoDeviceController&, const image_descriptor&) { ++frames; };
        controller.start();
        std::vector<uint8_t> pixels(size_t(s.width) * s.height * 4, 7);
        const image_descriptor frame{RGB32, s.width, s.height, s.width * 4, true, pixels.data()};
        bench::time_against_memcpy(state, s, pixels.size(), [&] { controller.imageready_handler(frame); });
        benchmark::DoNotOptimize(frames);
        controller.close();
    }, benchmark::kNanosecond)
        // The hand-off takes microseconds and each copy milliseconds: a fixed count, or the
        // library would copy for an hour to gather half a second of hand-offs.
        ->Iterations(300);
}

void register_snap(const wchar_t* format, const std::string& name)
{
    benchmark::RegisterBenchmark(("snap/" + name).c_str(), [format](benchmark::State& state) {
        oq_imagesource::init_library();
        app::VideoDeviceController controller(false);
        if (!controller.open(colour_camera)) {
            state.SkipWithError("the colour camera did not open");
            return;
        }
        controller.set_videoformat(format);
        controller.set_framerate(30.0f);
        const double interval = 1.0 / 30.0;
        controller.start();
        // Snaps come at any moment of a frame interval: a pause of a random part of one first.
        std::mt19937 rng(1);
        std::uniform_real_distribution<double> phase(0.0, interval);
        for (int i = 0; i < 3; ++i)
            controller.snap_image(); // the snapshot buffers exist after these
        std::vector<double> waits;
        for (auto _ : state) {
            state.PauseTiming();
            std::this_thread::sleep_for(std::chrono::duration<double>(phase(rng)));
            state.ResumeTiming();
            const auto asked = clock_type::now();
            const app::SnapResult snap = controller.snap_image();
            const double waited = seconds_since(asked);
            if (!snap.arrived)
                state.SkipWithError("a snap timed out");
            waits.push_back(waited);
            state.SetIterationTime(waited);
        }
        controller.close();
        std::sort(waits.begin(), waits.end());
        if (!waits.empty()) {
            state.counters["median_intervals"] = waits[waits.size() / 2] / interval;
            state.counters["worst_intervals"] = waits.back() / interval;
        }
    })->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);
}

ImageUtil::ImagePtr test_picture(bench::FrameSize s)
{
    auto image = std::make_shared<ImageUtil::Image>();
    image->width = s.width;
    image->height = s.height;
    image->stride = s.width * 4;
    image->data.resize(size_t(image->stride) * s.height);
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            uint8_t* p = image->data.data() + size_t(y) * image->stride + size_t(x) * 4;
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = uint8_t((x ^ y) >> 2);
            p[3] = 255;
        }
    }
    return image;
}

void register_writer(const std::string& kind, bench::FrameSize s)
{
    benchmark::RegisterBenchmark(("writer_" + kind + "/" + bench::size_name(s)).c_str(), [kind, s](benchmark::State& state) {
        const fs::path dir = fs::temp_directory_path() / ("dodadar-bench-writer-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const auto image = test_picture(s);
        const fs::path plain = dir / ("plain." + kind);
        const fs::path written = dir / ("writer." + kind);
        app::save_image_thread writer;
        writer.error_callback = [&](const app::SaveFailure& failure) {
            state.SkipWithError(helper::wide_to_utf8(failure.message).c_str());
        };
        double plain_seconds = 0, writer_seconds = 0;
        for (auto _ : state) {
            auto t = clock_type::now();
            const int ok = kind == "png" ? stbi_write_png(plain.c_str(), s.width, s.height, 4, image->data.data(), image->stride)
                                         : stbi_write_bmp(plain.c_str(), s.width, s.height, 4, image->data.data());
            plain_seconds += seconds_since(t);
            if (!ok)
                state.SkipWithError("stbi_write failed");
            t = clock_type::now();
            writer.push(image, helper::from_path(written), 90);
            writer.wait_idle(std::chrono::minutes(1));
            const double seconds = seconds_since(t);
            writer_seconds += seconds;
            state.SetIterationTime(seconds);
        }
        state.counters["vs_plain"] = writer_seconds / plain_seconds;
        std::error_code ec;
        fs::remove_all(dir, ec);
    })->UseManualTime()->Unit(benchmark::kMillisecond);
}

// Opens and closes the colour camera once, so that its filter files exist before anything is
// timed. False, with the benchmark skipped, when it does not open.
bool open_colour_camera_once(benchmark::State& state)
{
    app::VideoDeviceController first(false);
    if (!first.open(colour_camera)) {
        state.SkipWithError("the colour camera did not open");
        return false;
    }
    first.close();
    return true;
}

void register_open()
{
    benchmark::RegisterBenchmark("open/colour_camera_default_format", [](benchmark::State& state) {
        oq_imagesource::init_library();
        SettingsHome home;
        if (!open_colour_camera_once(state))
            return;
        double source_seconds = 0, controller_seconds = 0;
        for (auto _ : state) {
            // The same choice of format and rate, made on the bare source.
            auto t = clock_type::now();
            auto source = oq_imagesource::create();
            source->open(colour_camera);
            source->set_videoformat(app::default_videoformat(source->get_videoformats()));
            source->set_framerate(app::default_framerate(source->get_framerates()));
            source_seconds += seconds_since(t);
            source->close();
            source.reset();

            t = clock_type::now();
            app::VideoDeviceController controller(false);
            controller.open(colour_camera);
            controller.set_videoformat(controller.get_default_videoformat());
            controller.set_framerate(controller.get_default_framerate());
            const double seconds = seconds_since(t);
            controller_seconds += seconds;
            state.SetIterationTime(seconds);
            controller.close();
        }
        state.counters["vs_source"] = controller_seconds / source_seconds;
    })->UseManualTime()->Unit(benchmark::kMicrosecond);
}

// RGB32 frames with some content, so the counts spread over many levels.
std::vector<uint8_t> frame_pixels(bench::FrameSize s)
{
    std::vector<uint8_t> pixels(size_t(s.width) * s.height * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t((i * 2654435761u) >> 13);
    return pixels;
}

void register_histogram(bench::FrameSize s)
{
    bench::add("histogram/" + bench::size_name(s), [s](benchmark::State& state) {
        std::vector<uint8_t> pixels = frame_pixels(s);
        const image_descriptor frame{RGB32, s.width, s.height, s.width * 4, true, pixels.data()};
        bench::time_against_memcpy(state, s, pixels.size(), [&] { benchmark::DoNotOptimize(app::get_histogram(frame)); });
    }, benchmark::kMicrosecond)->Iterations(300);
}

// The drawing objects an application context makes for saved images; Qt's application object
// for them is made once and kept, as a program keeps it.
std::shared_ptr<testsupport::TestApplicationContext> graphics_context()
{
    if (!QCoreApplication::instance()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "bench_model";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
    }
    static const auto context = std::make_shared<testsupport::TestApplicationContext>();
    return context;
}

void register_sequence_shot(bench::FrameSize s)
{
    bench::add("sequence_shot/" + bench::size_name(s), [s](benchmark::State& state) {
        testsupport::ScopedApplicationContext installed(graphics_context());
        SettingsHome home;
        app::MainModel model;
        // Each image is written before the next shot is timed: the writer neither fills its queue
        // nor competes for memory meanwhile, and the shot reuses the memory it gave back.
        const std::wstring path = helper::from_path(home.dir / "shot.bmp");
        model.save_error += [&](app::IViewBase*, const app::SaveFailure& failure) {
            state.SkipWithError(helper::wide_to_utf8(failure.message).c_str());
        };
        std::vector<uint8_t> pixels = frame_pixels(s);
        const image_descriptor frame{RGB32, s.width, s.height, s.width * 4, true, pixels.data()};
        const app::ViewSettings view{1.0f, 90.0f, false, false};
        const cvn_imagesource::DeviceID device{L"Hand", L"1"};
        std::vector<uint8_t> from(pixels.size(), 1), to(pixels.size(), 2);
        // A sequence's first shot finds no memory to reuse and waits for fresh pages (and the
        // first overlay pass sets up the painter's fonts); every later one is the steady state
        // measured here.
        if (!model.save_image(frame, view, device, path, 90))
            state.SkipWithError("the shot was not queued");
        double shot_seconds = 0, copy_seconds = 0, shot_cpu = 0, copy_cpu = 0;
        for (auto _ : state) {
            model.wait_images_written(std::chrono::minutes(1));
            const double c0 = thread_cpu_seconds();
            const auto t0 = clock_type::now();
            std::memcpy(to.data(), from.data(), from.size());
            benchmark::ClobberMemory();
            const auto t1 = clock_type::now();
            const double c1 = thread_cpu_seconds();
            if (!model.save_image(frame, view, device, path, 90))
                state.SkipWithError("the shot was not queued");
            const double seconds = seconds_since(t1);
            shot_cpu += thread_cpu_seconds() - c1;
            copy_cpu += c1 - c0;
            copy_seconds += std::chrono::duration<double>(t1 - t0).count();
            shot_seconds += seconds;
            state.SetIterationTime(seconds);
        }
        model.wait_images_written(std::chrono::minutes(1));
        state.counters["vs_memcpy"] = shot_seconds / copy_seconds;
        // The same in processor time of the frame thread: a thread that sleeps between shots is
        // often preempted right after it wakes on a busy machine, which the wall clock counts.
        state.counters["cpu_vs_memcpy"] = shot_cpu / copy_cpu;
        state.counters["MP/s"] = double(s.width) * s.height * double(state.iterations()) / 1e6 / shot_seconds;
    }, benchmark::kMillisecond)->Iterations(100);
}

void register_frame_handler(bench::FrameSize s)
{
    bench::add("frame_handler/" + bench::size_name(s), [s](benchmark::State& state) {
        SettingsHome home;
        auto source = std::make_shared<HandSource>();
        source->format_ = {s.width, s.height, 4, RGB32, "RGB32"};
        app::MainModel model;
        model.controller_factory = [&](bool) { return std::make_shared<app::VideoDeviceController>(source, true); };
        if (!model.open_device(L"Hand", false)) {
            state.SkipWithError("the device did not open");
            return;
        }
        const auto controller = model.selected_device();
        std::vector<uint8_t> pixels(size_t(s.width) * s.height * 4, 7);
        const image_descriptor frame{RGB32, s.width, s.height, s.width * 4, true, pixels.data()};
        bench::time_against_memcpy(state, s, pixels.size(), [&] { model.frame_handler(*controller, frame); });
    }, benchmark::kNanosecond)->Iterations(1000);
}

void register_model_open()
{
    benchmark::RegisterBenchmark("model_open/colour_camera", [](benchmark::State& state) {
        oq_imagesource::init_library();
        SettingsHome home;
        if (!open_colour_camera_once(state))
            return;
        double controller_seconds = 0, model_seconds = 0;
        for (auto _ : state) {
            auto t = clock_type::now();
            {
                app::VideoDeviceController controller(false);
                controller.open(colour_camera);
                controller.set_videoformat(controller.get_default_videoformat());
                controller.set_framerate(controller.get_default_framerate());
                controller_seconds += seconds_since(t);
                controller.close();
            }
            // A model of its own each time, gone without saving: every open finds no state
            // file and applies the defaults, as the controller above does.
            app::MainModel model;
            t = clock_type::now();
            const bool opened = model.open_device(colour_camera, false);
            const double seconds = seconds_since(t);
            if (!opened)
                state.SkipWithError("the model did not open the colour camera");
            model_seconds += seconds;
            state.SetIterationTime(seconds);
        }
        state.counters["vs_controller"] = model_seconds / controller_seconds;
    })->UseManualTime()->Unit(benchmark::kMicrosecond);
}

void register_all()
{
    for (const auto& s : bench::frame_sizes())
        register_handoff(s);
    register_snap(L"RGB32 (2560x1920)", "colour_camera_2560x1920_30fps");
    register_snap(L"RGB32 (640x480)", "colour_camera_640x480_30fps");
    for (const auto& s : bench::frame_sizes()) {
        register_writer("png", s);
        register_writer("bmp", s);
    }
    register_open();
    for (const auto& s : bench::frame_sizes()) {
        register_histogram(s);
        register_sequence_shot(s);
        register_frame_handler(s);
    }
    register_model_open();
}

} // namespace

int main(int argc, char** argv)
{
    register_all();
    return bench::run(argc, argv);
}
