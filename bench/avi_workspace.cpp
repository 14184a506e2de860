// Recording a device, against the file writer alone: 150 frames of 1920×1080 (5 s at 30 frames
// per second) go through AviWorkspace::addFrame with the view turned by 90 degrees, an overlay
// script drawing into every frame and H.264, and the same content already turned goes straight
// into MedFoundVideo::AviFile. Both include the final drain (stop, close). The two alternate
// within one run. Counters:
//   vs_writer        the workspace's wall time over the writer's; goal at most 1.5
//   realtime         the workspace's wall time over the 5 s the frames last; below 1 keeps up
//   workspace_s, writer_s   wall seconds per 150 frames
//   cpu_ratio        the same comparison in CPU time (user + system, all threads)
// The camera's frames are stored bottom-up, as the simulated and most RGB cameras deliver them.

#include "typical_overlay_script.h"

#include "gx/graphics.h"
#include "helper/directories.h"
#include "helper/files.h"
#include "helper/plugin_broadcast.h"
#include "helper/utf8.h"
#include "imagetypes/image_types.h"
#include "imageutil/image_util.h"
#include "plugins/overlay/host/script_state.h"
#include "plugins/overlay/lua_script.h"
#include "plugins/video/avi_file.h"
#include "plugins/video/avi_host.h"
#include "plugins/video/avi_workspace.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

constexpr int width = 1920, height = 1080, frames = 150, distinct = 10;
constexpr double seconds_of_video = frames / 30.0;

// The program around the workspace: one device whose live view is turned by 90 degrees.
class TurnedView : public app::IAviHost {
public:
    std::vector<std::shared_ptr<app::VideoDeviceController>> getDevices() override { return {}; }
    std::shared_ptr<app::VideoDeviceController> selectedDevice() override { return {}; }
    std::optional<app::ViewSettings> findLiveView(const cvn_imagesource::DeviceID&) override
    {
        return app::ViewSettings{1.0f, 90.0f, false, false};
    }
    app::IMenuButton* addMenuButton(const std::wstring&, const std::wstring&, const std::wstring&) override
    {
        return nullptr;
    }
    app::IMenuListButton* addMenuListButton(const std::wstring&, const std::wstring&, const std::wstring&) override
    {
        return nullptr;
    }
    app::IPropertyView* createPropertyView(const std::wstring&) override { return nullptr; }
    bool askYesNo(const std::wstring&, const std::wstring&) override { return true; }
    void showMessage(const std::wstring&, const std::wstring&) override {}
};

// The overlay pass with one script, as the overlay plug-in runs it.
class OneScript : public app::IPluginBroadcast {
public:
    OneScript() : script_("bench.lua") { script_.onInitialize(state_); }
    void onRender(const cvn_imagesource::DeviceID&, cvngx::Graphics& graphics) override
    {
        script_.onRender(state_, graphics);
    }
    void onDeviceClosed(const cvn_imagesource::DeviceID&) override {}

private:
    app::LuaScript script_;
    ScriptState state_;
};

struct Frames {
    std::vector<std::vector<uint8_t>> camera; // bottom-up B, G, R, X rows
    std::vector<ImageUtil::ImagePtr> turned;  // what the workspace makes of them
    Frames()
    {
        for (int i = 0; i < distinct; ++i) {
            std::vector<uint8_t> frame(size_t(width) * height * 4);
            for (int y = 0; y < height; ++y) {
                uint8_t* p = frame.data() + size_t(y) * width * 4;
                for (int x = 0; x < width; ++x, p += 4) {
                    p[0] = uint8_t(x / 4 + 3 * i);
                    p[1] = uint8_t(y / 3 + i);
                    p[2] = uint8_t(((x + 5 * i) ^ y) / 2);
                    p[3] = 255;
                }
            }
            camera.push_back(std::move(frame));
            ImageUtil::ImagePtr slot;
            turned.push_back(ImageUtil::convertOrientedBgra(descriptor(i), 90, false, false, slot));
        }
    }
    cvn_imagesource::image_descriptor descriptor(int i)
    {
        return {cvn_imagesource::RGB32, width, height, width * 4, true, camera[size_t(i)].data()};
    }
};

double cpu_seconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec) + double(u.ru_utime.tv_usec) / 1e6 + double(u.ru_stime.tv_sec) +
           double(u.ru_stime.tv_usec) / 1e6;
}

struct Times {
    double wall = 0;
    double cpu = 0;
};

template <typename Run>
Times timed(Run run)
{
    const double cpu0 = cpu_seconds();
    const auto t0 = steady::now();
    run();
    return {std::chrono::duration<double>(steady::now() - t0).count(), cpu_seconds() - cpu0};
}

void workspaceAgainstWriter(benchmark::State& state)
{
    static Frames input;
    const fs::path folder = fs::temp_directory_path() / ("dodadar-bench-avi-" + std::to_string(getpid()));
    fs::create_directories(folder);
    app::install_plugin_broadcast(std::make_shared<OneScript>());
    auto workspace = std::make_shared<app::AviWorkspace>(nullptr, std::make_shared<TurnedView>());
    workspace->setDevice({L"SimCam C2592", L"1a2b3c4d"});

    Times ours, writer;
    int runs = 0;
    for (auto _ : state) {
        const Times w = timed([&] {
            workspace->setFileName(helper::from_path(folder / "workspace.avi"));
            workspace->start();
            for (int i = 0; i < frames; ++i)
                workspace->addFrame(input.descriptor(i % distinct));
            workspace->stop();
        });
        const Times f = timed([&] {
            std::wstring path = helper::from_path(folder / "writer.avi");
            MedFoundVideo::AviFile file(path, MedFoundVideo::AviCodec("H264"), height, width, 30.0f);
            for (int i = 0; i < frames; ++i) {
                const auto& image = *input.turned[size_t(i % distinct)];
                file.addFrame(image.data.data(), image.width, image.height, image.stride);
            }
            file.close();
        });
        ours.wall += w.wall;
        ours.cpu += w.cpu;
        writer.wall += f.wall;
        writer.cpu += f.cpu;
        ++runs;
        state.SetIterationTime(w.wall);
    }
    workspace.reset();
    app::install_plugin_broadcast(nullptr);
    fs::remove_all(folder);

    state.counters["vs_writer"] = ours.wall / writer.wall;
    state.counters["realtime"] = ours.wall / runs / seconds_of_video;
    state.counters["workspace_s"] = ours.wall / runs;
    state.counters["writer_s"] = writer.wall / runs;
    state.counters["cpu_ratio"] = ours.cpu / writer.cpu;
}

BENCHMARK(workspaceAgainstWriter)->Name("avi_workspace/1920x1080")->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    // The script lives in a settings directory of the benchmark's own.
    const auto home = fs::temp_directory_path() / ("dodadar-bench-home-" + std::to_string(getpid()));
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    fs::create_directories(helper::to_path(settings_directory()) / "scripts");
    helper::write_file(helper::from_path(helper::to_path(settings_directory()) / "scripts" / "bench.lua"), bench::TypicalOverlayScript);
    spdlog::set_level(spdlog::level::warn);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(home);
    return 0;
}
