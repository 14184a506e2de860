// Saves into a full file system: each gives the program's error and leaves no partial file that
// looks finished. The file system is a small tmpfs, filled, where this process may mount one
// (root, and a system that allows it); otherwise each save runs in a child process whose files
// may grow to a few bytes only (RLIMIT_FSIZE, with SIGXFSZ ignored), which meets the same short
// writes.

#include "helper/utf8.h"
#include "imagesource/oq_imagesource.h"
#include "imageutil/image_util.h"
#include "model/main_model.h"
#include "model/save_image_thread.h"
#include "model/video_device_controller.h"
#include "plugins/measure/core/device_link.h"
#include "plugins/measure/core/workspace.h"
#include "plugins/video/avi_codec.h"
#include "plugins/video/avi_file.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class FixedFormatLink : public Dodadar::IDeviceLink {
public:
    std::shared_ptr<Dodadar::IViewSource> findView(const cvn_imagesource::DeviceID&) override { return nullptr; }
    cvngx::Vec2f formatSize(const cvn_imagesource::DeviceID&) override { return {640.f, 480.f}; }
};

ImageUtil::ImagePtr picture(int width, int height)
{
    auto image = std::make_shared<ImageUtil::Image>();
    image->width = width;
    image->height = height;
    image->stride = width * 4;
    image->data.resize(size_t(image->stride) * height);
    for (size_t i = 0; i < image->data.size(); ++i)
        image->data[i] = static_cast<uint8_t>(i * 7 + i / 4096);
    return image;
}

class FullDisk : public ::testing::Test {
protected:
    testsupport::TempDir dir{"dodadar-full"};
    fs::path folder = dir / "full";
    bool mounted = false;

    void SetUp() override
    {
        fs::create_directories(folder);
        if (::geteuid() == 0 && ::mount("dodadar-full", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") == 0) {
            mounted = true;
            fill();
        }
    }
    void TearDown() override
    {
        if (mounted)
            ::umount2(folder.c_str(), MNT_DETACH);
    }

    // Writes a file until the file system refuses another byte.
    void fill()
    {
        std::FILE* f = std::fopen((folder / "filler").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::setvbuf(f, nullptr, _IONBF, 0);
        const std::vector<char> block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
        }
        while (std::fputc('x', f) != EOF) {
        }
        std::fclose(f);
    }

    // Runs the save in a child process (with its files limited to a few bytes when nothing is
    // mounted); the save returns the error the program gives, empty when it gave none.
    std::string save(const std::function<std::string()>& body)
    {
        int pipe_ends[2];
        if (::pipe(pipe_ends) != 0)
            return "(no pipe)";
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe_ends[0]);
            if (!mounted) {
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{16, 16};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            std::string error;
            try {
                error = body();
            } catch (const std::exception& e) {
                error = std::string("(escaped) ") + e.what();
            }
            [[maybe_unused]] const auto written = ::write(pipe_ends[1], error.data(), error.size());
            ::_exit(0);
        }
        ::close(pipe_ends[1]);
        std::string error;
        char buffer[512];
        ssize_t n;
        while ((n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0)
            error.append(buffer, static_cast<size_t>(n));
        ::close(pipe_ends[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the saving child crashed";
        return error;
    }

    // The system's reason a write fails here.
    std::string reason() const { return mounted ? "No space left on device" : "File too large"; }

    // Nothing but the filler is left in the folder.
    void expect_nothing_left()
    {
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename(), "filler") << "left behind: " << entry.path();
    }
};

} // namespace

TEST_F(FullDisk, ImagesGiveTheWritersErrorAndLeaveNoFile)
{
    for (const char* name : {"snap.png", "snap.jpg", "snap.bmp"}) {
        SCOPED_TRACE(name);
        const fs::path target = folder / name;
        const std::string error = save([&] {
            std::mutex mutex;
            std::string reported;
            app::save_image_thread writer;
            writer.error_callback = [&](const app::SaveFailure& failure) {
                std::lock_guard lock(mutex);
                reported += helper::wide_to_utf8(failure.message);
            };
            writer.push(picture(640, 480), helper::from_path(target), 90);
            if (!writer.wait_idle(30s))
                return std::string("(the writer did not finish)");
            std::lock_guard lock(mutex);
            return reported;
        });
        EXPECT_EQ(error, "failed to save image: Failed to write to : " + target.string() + ": " + reason() + "\n");
        expect_nothing_left();
    }
}

// The series runs on a picture opened as a device, a shot on every frame, with no end set: the
// first image that cannot be written stops it, the user is told once with the folder and the
// system's reason, no image is announced as saved, and none leaves a file.
TEST_F(FullDisk, ASequenceStopsAtTheFirstFailedWriteAndSaysWhyOnce)
{
    testsupport::ScopedEnv home{"HOME", (dir / "home").string()};
    testsupport::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    const fs::path source = dir / "picture.ppm";
    {
        std::ofstream out(source, std::ios::binary);
        out << "P6\n64 48\n255\n" << std::string(64 * 48 * 3, '\x5a');
    }
    const std::string error = save([&] {
        oq_imagesource::init_library();
        app::MainModel model;
        std::mutex mutex;
        std::condition_variable ended;
        bool stopped = false;
        std::string told, announced, reported;
        model.sequence_image_saved += [&](app::IViewBase*, app::VideoDeviceController&, const std::wstring& path) {
            std::lock_guard lock(mutex);
            announced += helper::wide_to_utf8(path) + "\n";
        };
        model.save_error += [&](app::IViewBase*, const app::SaveFailure& failure) {
            std::lock_guard lock(mutex);
            reported += helper::wide_to_utf8(failure.message);
        };
        model.sequence_write_failed +=
            [&](app::IViewBase*, const cvn_imagesource::DeviceID&, const app::SaveFailure& failure) {
                std::lock_guard lock(mutex);
                told += helper::to_path(failure.path).parent_path().string() + ": " +
                        helper::wide_to_utf8(failure.reason) + "\n";
            };
        model.sequence_stopped += [&](app::IViewBase*, app::VideoDeviceController&) {
            std::lock_guard lock(mutex);
            stopped = true;
            ended.notify_all();
        };
        if (!model.open_device(helper::from_path(source), false))
            return std::string("(the picture did not open)");
        app::ImageSequence& sequence = model.selected_instance()->sequence;
        app::SequenceViewData settings = sequence.getSettings();
        settings.targetDirectory = helper::from_path(folder);
        settings.filenamePrefix = L"shot";
        settings.imageFiletype = L"PNG";
        settings.intervallMinutes = 0;
        settings.intervallSeconds = 0;
        sequence.setSettings(settings);
        sequence.start();
        model.start();
        {
            std::unique_lock lock(mutex);
            if (!ended.wait_for(lock, 30s, [&] { return stopped; }))
                return std::string("(the series did not stop)");
        }
        const bool running = sequence.isRunning();
        model.stop();
        if (!model.wait_images_written(30s))
            return std::string("(the writer did not finish)");
        std::lock_guard lock(mutex);
        return "running: " + std::string(running ? "yes" : "no") + "\ntold:\n" + told + "announced:\n" + announced +
               "reported:\n" + reported;
    });
    EXPECT_EQ(error, "running: no\ntold:\n" + folder.string() + ": " + reason() + "\nannounced:\nreported:\n");
    expect_nothing_left();
}

TEST_F(FullDisk, ACsvGivesFalseAndLeavesNoFile)
{
    const fs::path target = folder / "measurands.csv";
    const std::string error = save([&] {
        Dodadar::Workspace workspace(nullptr, std::make_shared<FixedFormatLink>());
        if (!workspace.objectsFromJson(
                R"({"objects": [{"appearance": {"edgeColor": -16745780, "edgeOverColor": -65536, "edgeSize": 5,)"
                R"( "lineColor": -1, "lineWidth": 1.0}, "points": [{"x": 10, "y": 20}, {"x": 30, "y": 40}],)"
                R"( "relativePoints": [{"x": 0.1, "y": 0.1}, {"x": 0.2, "y": 0.2}], "type": 1}]})"))
            return std::string("(no objects)");
        return workspace.exportCSV(helper::from_path(target)) ? std::string() : std::string("not saved");
    });
    EXPECT_EQ(error, "not saved");
    expect_nothing_left();
}

// Saved over an older objects file: the failure comes with the system's reason, for the box
// that names the file, and the older file stays as it was.
TEST_F(FullDisk, AnObjectsFileGivesTheReasonAndKeepsTheOlderFile)
{
    const fs::path target = folder / "drawing.oqmo";
    if (mounted)
        fs::remove(folder / "filler");
    testsupport::write_file_bytes(target, "older");
    if (mounted)
        fill();
    const std::string error = save([&] {
        Dodadar::Workspace workspace(nullptr, std::make_shared<FixedFormatLink>());
        std::string reason;
        return workspace.saveObjects(helper::from_path(target), &reason) ? std::string("saved") : reason;
    });
    EXPECT_EQ(error, reason());
    EXPECT_EQ(testsupport::read_file_bytes(target), "older");
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_TRUE(entry.path() == target || entry.path().filename() == "filler") << "left behind: " << entry.path();
}

TEST_F(FullDisk, ARecordingStopsWithTheWritersError)
{
    std::wstring path = helper::from_path(folder / "recording.avi");
    const std::string error = save([&] {
        try {
            MedFoundVideo::AviFile file(path, MedFoundVideo::AviCodec("RGB32"), 320, 240, 10.0f);
            const auto frame = picture(320, 240);
            // The recording runs until a frame cannot be written.
            for (int i = 0; i < 1000; ++i)
                file.addFrame(frame->data.data(), 320, 240, frame->stride);
            file.close();
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string();
    });
    EXPECT_EQ(error.rfind("AviFile::", 0), 0u) << error;
    EXPECT_NE(error.find("'" + (folder / "recording.avi").string() + "': " + reason()), std::string::npos) << error;
    expect_nothing_left();
}
