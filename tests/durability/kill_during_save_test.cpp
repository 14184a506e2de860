// A save killed at any moment leaves the old file or the new one, never a broken one: a child
// process saves one kind of file in a loop, alternating two contents, while this process kills
// it with SIGKILL at random moments. After every kill the file on disk must be one of the two
// contents; after the last, the start-up clean-up must leave no temporary file in the settings
// folder.

#include "helper/directories.h"
#include "helper/files.h"
#include "helper/parameter_container.h"
#include "helper/utf8.h"
#include "imagesource/oq_imagesource.h"
#include "model/main_model.h"
#include "model/video_device_controller.h"
#include "plugins/measure/core/config_file.h"
#include "plugins/measure/core/device_link.h"
#include "plugins/measure/core/workspace.h"
#include "plugins/overlay/overlay_files.h"
#include "plugins/overlay/overlay_host.h"
#include "plugins/overlay/overlay_workspace.h"
#include "plugins/overlay/plugin_overlay.h"
#include "plugins/overlay/script_folder.h"
#include "plugins/overlay/script_manager.h"
#include "support/fixtures.h"
#include "support/named_device_overlay_host.h"
#include "ui/controller/window_settings.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

constexpr int kills_per_kind = 200;

class FixedFormatLink : public Dodadar::IDeviceLink {
public:
    std::shared_ptr<Dodadar::IViewSource> findView(const cvn_imagesource::DeviceID&) override { return nullptr; }
    cvngx::Vec2f formatSize(const cvn_imagesource::DeviceID&) override { return {640.f, 480.f}; }
};

// Two drawings of one line each, as the program writes them.
std::string line_objects(int x)
{
    const std::string point = std::to_string(x);
    return R"({"objects": [{"appearance": {"edgeColor": -16745780, "edgeOverColor": -65536, "edgeSize": 5,)"
           R"( "lineColor": -1, "lineWidth": 1.0}, "points": [{"x": )" + point + R"(, "y": 20}, {"x": 30, "y": 40}],)"
           R"( "relativePoints": [{"x": 0.1, "y": 0.1}, {"x": 0.2, "y": 0.2}], "type": 1}]})";
}

// One kind of file: where it lies and how the program saves version 0 or 1 of it.
struct Kind {
    std::string name;
    fs::path file;
    std::function<void(int version)> save;
};

// What the saving child tells: that it runs, whether a save is under way, and why it ended
// when it ended by itself.
struct ChildProgress {
    std::atomic<bool> started{false};
    std::atomic<bool> saving{false};
    char failure[512] = {};
};

// Shared with the children, which write it after the fork.
class SharedProgress {
public:
    SharedProgress()
    {
        void* p = ::mmap(nullptr, sizeof(ChildProgress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::runtime_error("mmap failed");
        progress_ = new (p) ChildProgress;
    }
    ~SharedProgress() { ::munmap(progress_, sizeof(ChildProgress)); }
    SharedProgress(const SharedProgress&) = delete;
    SharedProgress& operator=(const SharedProgress&) = delete;
    ChildProgress* operator->() const { return progress_; }
    ChildProgress& operator*() const { return *progress_; }

private:
    ChildProgress* progress_;
};

// A tmpfs where there is one: a kill cuts a save the same way on any file system, and the saves'
// flushes to a busy disk would make the hundreds of rounds slow.
std::optional<std::string> memory_folder()
{
    std::error_code ec;
    if (fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0)
        return std::string("/dev/shm");
    return std::nullopt;
}

class KillDuringSave : public ::testing::Test {
protected:
    testsupport::ScopedEnv tmp{"TMPDIR", memory_folder()};
    testsupport::TempDir dir{"dodadar-kill"};
    testsupport::ScopedEnv home{"HOME", (dir / "home").string()};
    testsupport::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};

    fs::path settings() { return helper::to_path(settings_directory()); }

    // Kills a child that saves the kind in a loop, kills_per_kind times, and checks the file
    // after each kill.
    void run(const Kind& kind)
    {
        SCOPED_TRACE(kind.name);
        std::string versions[2];
        for (int v : {0, 1}) {
            kind.save(v);
            versions[v] = testsupport::read_file_bytes(kind.file);
        }
        ASSERT_NE(versions[0], versions[1]);
        ASSERT_FALSE(versions[0].empty());

        // The kill moments spread over about two saves from the moment the child runs, so they
        // fall before, in and after each step of one.
        const auto begin = clock_type::now();
        for (int i = 0; i < 10; ++i)
            kind.save(i % 2);
        const auto save_time = (clock_type::now() - begin) / 10;
        std::mt19937_64 rng(std::random_device{}());
        std::uniform_int_distribution<int64_t> moment(
            0, std::chrono::duration_cast<std::chrono::microseconds>(save_time * 2).count() + 1);

        SharedProgress progress;
        int kills_in_a_save = 0;
        for (int k = 0; k < kills_per_kind; ++k) {
            progress->started = false;
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0)
                save_until_killed(kind, k % 2, *progress);
            const auto limit = clock_type::now() + std::chrono::seconds(10);
            while (!progress->started && clock_type::now() < limit)
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::microseconds(moment(rng)));
            if (progress->saving)
                ++kills_in_a_save;
            ::kill(child, SIGKILL);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                << "the saving child ended by itself: " << progress->failure;

            const std::string now = testsupport::read_file_bytes(kind.file);
            if (now != versions[0] && now != versions[1]) {
                ADD_FAILURE() << "after kill " << k << " the file holds neither version: " << now.size()
                              << " bytes:\n" << now.substr(0, 200);
                return;
            }
        }
        // Enough kills met a save under way (the others fell between two).
        EXPECT_GE(kills_in_a_save, kills_per_kind / 10);
    }

    // The child saves until it is killed. It never leaves through the test's code: returning
    // from here, it would run the rest of the test and the fixture's clean-up, which removes the
    // folder the parent goes on to read. A save that fails is told to the parent instead.
    [[noreturn]] static void save_until_killed(const Kind& kind, int first, ChildProgress& progress)
    {
        try {
            progress.started = true;
            for (int v = first;; v ^= 1) {
                progress.saving = true;
                kind.save(v);
                progress.saving = false;
            }
        } catch (const std::exception& e) {
            std::snprintf(progress.failure, sizeof progress.failure, "%s", e.what());
        } catch (...) {
            std::snprintf(progress.failure, sizeof progress.failure, "an exception of an unknown kind");
        }
        ::_exit(1);
    }

    void expect_no_temporary_files_after_a_start()
    {
        helper::remove_stale_temporaries(settings_directory(), fs::file_time_type::clock::now());
        for (const auto& entry : fs::directory_iterator(settings()))
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    }
};

} // namespace

TEST_F(KillDuringSave, ParameterFile)
{
    helper::ParameterContainer parameters;
    parameters.addIntParameter(L"Threshold", 0, 255, 128);
    parameters.addStringParameter(L"Prefix", L"image_");
    const fs::path file = settings() / "SimCam C2592 (1a2b3c4d)_Sobel_.json";
    run({"parameter file", file, [&](int v) {
             parameters.setIntParameter(L"Threshold", v ? 200 : 10);
             parameters.saveToFile(helper::from_path(file));
         }});
    expect_no_temporary_files_after_a_start();
}

TEST_F(KillDuringSave, WindowSettings)
{
    run({"window settings", settings() / helper::to_path(window_settings_file_name), [](int v) {
             save_window_settings(v ? L"de-DE" : L"en-US", {10 * v, 20}, {1024, 768 + v});
         }});
    expect_no_temporary_files_after_a_start();
}

TEST_F(KillDuringSave, DeviceState)
{
    oq_imagesource::init_library();
    app::VideoDeviceController camera(false);
    ASSERT_TRUE(camera.open(L"SimCam C2592 (1a2b3c4d)"));
    const fs::path file = settings() / "SimCam C2592.json";
    run({"device state", file, [&](int v) {
             camera.set_framerate(v ? 15.0f : 30.0f);
             camera.save_device_state(helper::from_path(file));
         }});
    camera.close();
    expect_no_temporary_files_after_a_start();
}

TEST_F(KillDuringSave, MeasurementConfiguration)
{
    const cvn_imagesource::DeviceID device{L"SimCam C2592", L"1a2b3c4d"};
    Dodadar::Workspace workspace(nullptr, std::make_shared<FixedFormatLink>());
    workspace.setDevice(device);
    workspace.addMicroscope(L"Stereo");
    const fs::path file = settings() / helper::to_path(helper::utf8_to_wide(Dodadar::configFileName(device)));
    run({"measurement configuration", file, [&](int v) {
             workspace.selectMicroscope(v ? L"Stereo" : L"Microscope 1");
             workspace.saveConfig();
         }});
    expect_no_temporary_files_after_a_start();
}

TEST_F(KillDuringSave, Configuration)
{
    oq_imagesource::init_library();
    app::MainModel model;
    ASSERT_TRUE(model.open_device(L"SimCam C2592 (1a2b3c4d)", false));
    const auto camera = model.selected_device();
    model.device_order = {camera->device_id()};
    run({"configuration", settings() / app::MainModel::settings_file_name, [&](int v) {
             model.image_directory = v ? L"/home/user/Bilder \u00fc" : L"/home/user/Pictures";
             camera->set_view_settings({v ? 2.5f : 1.0f, v ? 90.0f : 0.0f, v == 1, false});
             model.save_application_settings();
         }});
    expect_no_temporary_files_after_a_start();
}

// The list is written when the device closes; each save opens the device's workspace afresh,
// switches the scripts and closes it.
TEST_F(KillDuringSave, OverlayList)
{
    app::test_seams::reset_script_folder();
    app::test_seams::set_script_watch_interval(24 * 3600 * 1000);
    fs::create_directories(settings() / "scripts");
    for (const char* name : {"a.lua", "b.lua"})
        testsupport::write_file_bytes(settings() / "scripts" / name, "function onLoad() end\n");
    {
        app::PluginOverlay plugin(nullptr, std::make_shared<testsupport::NamedDeviceOverlayHost>());
        const cvn_imagesource::DeviceID device{L"SimCam C2592", L"1a2b3c4d"};
        run({"overlay list", helper::to_path(app::overlayListPath(device)), [&](int v) {
                 ScriptManager* manager = plugin.getWorkspace(device)->manager();
                 ASSERT_NE(manager, nullptr);
                 manager->setScriptEnabled("a", v == 1);
                 manager->setScriptEnabled("b", v == 0);
                 plugin.onDeviceClosed(device);
             }});
    }
    app::test_seams::reset_script_folder();
    app::test_seams::set_script_watch_interval(0);
    expect_no_temporary_files_after_a_start();
}

// An object file and a CSV go to the user's own folder; a killed save may leave its temporary
// file there, never a damaged target.
class KillDuringUserSave : public KillDuringSave {
protected:
    std::shared_ptr<FixedFormatLink> link = std::make_shared<FixedFormatLink>();
    Dodadar::Workspace drawings[2] = {{nullptr, link}, {nullptr, link}};
    fs::path folder = dir / "Zeichnungen \xc3\xa4";

    void SetUp() override
    {
        for (int v : {0, 1})
            ASSERT_TRUE(drawings[v].objectsFromJson(line_objects(10 + 100 * v)));
        fs::create_directories(folder);
    }
};

TEST_F(KillDuringUserSave, ObjectFile)
{
    const fs::path file = folder / "drawing.oqmo";
    run({"object file", file, [&](int v) { drawings[v].saveObjects(helper::from_path(file)); }});
}

TEST_F(KillDuringUserSave, Csv)
{
    const fs::path file = folder / "measurands.csv";
    run({"CSV", file, [&](int v) { drawings[v].exportCSV(helper::from_path(file)); }});
}
