// The recording of one device, fed by the simulated colour camera: defaults, the file opened by
// the first frame, the view's turn and flips, the overlay pass, pause, stop and the failures.

#include "plugins/video/avi_workspace.h"

#include "helper/utf8.h"
#include "imagetypes/image_types.h"
#include "plugins/video/avi_codec.h"
#include "plugins/video/avi_writer.h"
#include "plugins/video/video_file_name.h"

#include "avi_test_kit.h"
#include "support/other_instance.h"
#include "video_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace avitest;
using app::AviWorkspace;
using cvn_imagesource::RGB32;

class AviWorkspaceTest : public AviTest, protected ProgramStandIns {
protected:
    void SetUp() override
    {
        AviTest::SetUp();
        workspace = std::make_shared<AviWorkspace>(nullptr, host);
        workspace->recordingFailed = [this](const app::RecordingFailure& failure) {
            failures.push_back(failure.message);
            told.push_back(failure);
        };
    }

    // The colour camera at 1280 × 720 (or another size), its frames going to the workspace;
    // shown upright. Recordings are timed by the camera's frames.
    void openCamera(float rate = 30.0f, int width = 1280, int height = 720)
    {
        camera = std::make_unique<SimDevice>(colour_camera, colour_friendly, RGB32, width, height, rate,
                                             [this](const auto&, const auto& frame) { workspace->addFrame(frame); });
        host->setClock(camera->clock);
        host->addDevice(camera->controller);
        host->setView(camera->id(), {});
        workspace->setDevice(camera->id());
    }

    // Records `frames` frames, then stops.
    void record(unsigned frames)
    {
        workspace->start();
        camera->step(frames);
        workspace->stop();
    }

    fs::path written() const { return helper::to_path(workspace->fileName()); }

    std::shared_ptr<AviWorkspace> workspace;
    // The whole text of each failure told, and what was told.
    std::vector<std::string> failures;
    std::vector<app::RecordingFailure> told;
    std::unique_ptr<SimDevice> camera;
};

bool is_mark(const uint8_t* p)
{
    // Magenta: blue and red full, no green.
    return p[0] > 240 && p[1] < 15 && p[2] > 240;
}

TEST_F(AviWorkspaceTest, ANewWorkspaceRecordsH264ToVideoAviInTheCreatedDocumentsFolder)
{
    EXPECT_TRUE(fs::is_directory(documents()));
    EXPECT_EQ(workspace->fileName(), helper::from_path(documents() / "video.avi"));
    const auto codec = workspace->codec();
    EXPECT_EQ(codec.name, "H264");
    EXPECT_EQ(codec.quality, 75);
    EXPECT_FALSE(codec.hardware);
    EXPECT_EQ(workspace->frameRate(), 30.0f);
    EXPECT_FALSE(workspace->isRecording());
    EXPECT_FALSE(workspace->isPaused());
}

TEST_F(AviWorkspaceTest, NoFileWithoutARecordedFrame)
{
    openCamera();
    camera->step(2); // idle: ignored
    workspace->start();
    workspace->stop();
    EXPECT_EQ(files_in(documents()), std::vector<std::string>{});
    EXPECT_EQ(broadcast->passes(camera->id()), 0);
}

TEST_F(AviWorkspaceTest, TheFirstFrameOpensTheFileWithTheCodecsExtensionAtTheDevicesRate)
{
    openCamera(15.0f);
    record(6);
    EXPECT_EQ(workspace->frameRate(), 15.0f);
    EXPECT_EQ(workspace->fileName(), helper::from_path(documents() / "video.mp4"));
    EXPECT_EQ(files_in(documents()), std::vector<std::string>{"video.mp4"});
    const auto probe = videotest::probe(written());
    EXPECT_EQ(probe.at("codec_name"), "h264");
    EXPECT_EQ(probe.at("width"), "1280");
    EXPECT_EQ(probe.at("height"), "720");
    EXPECT_EQ(probe.at("nb_read_frames"), "6");
    EXPECT_NEAR(std::stod(probe.at("duration")), 6 / 15.0, 1 / 15.0);
    EXPECT_EQ(broadcast->passes(camera->id()), 6);
}

// How a recorded frame must be undone to give the camera's picture back.
struct Orientation {
    const char* name;
    float rotation;
    bool horizontalFlip;
    bool verticalFlip;
    int width, height; // of the recording
};

class AviWorkspaceOrientation : public AviWorkspaceTest, public ::testing::WithParamInterface<Orientation> {};

TEST_P(AviWorkspaceOrientation, FramesAreRecordedAsTheViewShowsThemWithTheOverlayOnTop)
{
    const Orientation o = GetParam();
    workspace->setCodec("RGB32");
    openCamera();
    host->setView(camera->id(), {1.0f, o.rotation, o.verticalFlip, o.horizontalFlip});
    record(3);

    const auto decoded = videotest::decode(written());
    ASSERT_EQ(decoded.width, o.width);
    ASSERT_EQ(decoded.height, o.height);
    ASSERT_EQ(decoded.frames.size(), 3u);
    uint32_t previous = 0;
    for (size_t i = 0; i < decoded.frames.size(); ++i) {
        SCOPED_TRACE(i);
        auto frame = decoded.frames[i];
        // The plug-ins drew in the recorded frame's own coordinates.
        using M = MarkingBroadcast;
        EXPECT_TRUE(is_mark(videotest::pixel(frame, o.width, M::markX + 1, M::markY + 1)));
        EXPECT_TRUE(is_mark(videotest::pixel(frame, o.width, M::markX + M::markSide - 2, M::markY + M::markSide - 2)));
        EXPECT_FALSE(is_mark(videotest::pixel(frame, o.width, M::markX + M::markSide + 1, M::markY)));
        // Undone, the camera's picture reads upright.
        int w = o.width, h = o.height;
        if (o.rotation == 90.0f) {
            frame = turn_back_90(frame, w, h);
            std::swap(w, h);
        }
        if (o.horizontalFlip) {
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w / 2; ++x)
                    std::swap_ranges(frame.data() + (size_t(y) * w + x) * 4, frame.data() + (size_t(y) * w + x) * 4 + 4,
                                     frame.data() + (size_t(y) * w + (w - 1 - x)) * 4);
            }
        }
        const auto read = read_pattern(frame, w, h);
        EXPECT_TRUE(read.ok) << read.problem;
        if (i > 0) {
            EXPECT_EQ(read.counter, previous + 1);
        }
        previous = read.counter;
    }
    // One drawing surface, aimed at each frame.
    EXPECT_EQ(context->graphicsCreated(), 1);
}

INSTANTIATE_TEST_SUITE_P(Views, AviWorkspaceOrientation,
                         ::testing::Values(Orientation{"Upright", 0.0f, false, false, 1280, 720},
                                           Orientation{"QuarterTurn", 90.0f, false, false, 720, 1280},
                                           Orientation{"Mirrored", 0.0f, true, false, 1280, 720}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AviWorkspaceTest, ATurnWhileRecordingLosesTheFramesUntilStopAndStart)
{
    workspace->setCodec("RGB32");
    openCamera();
    workspace->start();
    camera->step(2);
    host->setView(camera->id(), {1.0f, 90.0f, false, false});
    camera->step(3);
    EXPECT_EQ(error_lines("AviWorkspace::addFrame: AviFile::addFrame: Invalid bitmap size."), 3u);
    EXPECT_TRUE(workspace->isRecording());
    workspace->stop();
    auto decoded = videotest::decode(written());
    EXPECT_EQ(decoded.width, 1280);
    // The recording ran for five frame times: the last frame that fitted is shown for the time of
    // the three lost ones, an empty chunk each but the last, where it is written once more.
    ASSERT_EQ(decoded.frames.size(), 3u);
    EXPECT_EQ(read_pattern(decoded.frames[1], 1280, 720).counter - read_pattern(decoded.frames[0], 1280, 720).counter,
              1u);
    EXPECT_EQ(decoded.frames[2], decoded.frames[1]);
    EXPECT_NEAR(decoded.seconds[2], 4 / 30.0, 1e-3);
    const auto probe = videotest::probe(written());
    EXPECT_EQ(probe.at("nb_frames"), "5");
    EXPECT_NEAR(std::stod(probe.at("duration")), 5 / 30.0, 1e-3);

    record(2);
    decoded = videotest::decode(written());
    EXPECT_EQ(decoded.width, 720);
    EXPECT_EQ(decoded.height, 1280);
    EXPECT_EQ(decoded.frames.size(), 2u);
    EXPECT_EQ(error_lines("Invalid bitmap size."), 3u);
    // The surface was made again for the new size.
    EXPECT_EQ(context->graphicsCreated(), 2);
}

TEST_F(AviWorkspaceTest, APauseLeavesNoGapInTheFile)
{
    workspace->setCodec("RGB32");
    openCamera();
    workspace->start();
    camera->step(2);
    EXPECT_TRUE(workspace->togglePause());
    camera->step(3);
    EXPECT_FALSE(workspace->togglePause());
    camera->step(2);
    workspace->stop();

    const auto decoded = videotest::decode(written());
    ASSERT_EQ(decoded.frames.size(), 4u);
    std::vector<uint32_t> counters;
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(decoded.seconds[i], double(i) / 30.0, 1e-6);
        counters.push_back(read_pattern(decoded.frames[i], 1280, 720).counter);
    }
    // Frames 2 to 4 of the camera fell into the pause.
    EXPECT_EQ(counters[1] - counters[0], 1u);
    EXPECT_EQ(counters[2] - counters[1], 4u);
    EXPECT_EQ(counters[3] - counters[2], 1u);
    EXPECT_EQ(broadcast->passes(camera->id()), 4);
}

TEST_F(AviWorkspaceTest, AStopWhilePausedLetsTheNextRecordingBeginPaused)
{
    workspace->setCodec("RGB32");
    openCamera();
    EXPECT_FALSE(workspace->togglePause()); // idle: no change
    workspace->start();
    EXPECT_TRUE(workspace->togglePause());
    workspace->stop();
    EXPECT_TRUE(workspace->isPaused());

    workspace->start();
    EXPECT_TRUE(workspace->isRecording());
    EXPECT_TRUE(workspace->isPaused());
    camera->step(2);
    EXPECT_EQ(files_in(documents()), std::vector<std::string>{});
    EXPECT_FALSE(workspace->togglePause());
    camera->step(1);
    workspace->stop();
    EXPECT_EQ(videotest::decode(written()).frames.size(), 1u);
}

TEST_F(AviWorkspaceTest, AFileThatCannotBeOpenedIsReportedOnceAndEndsTheRecording)
{
    openCamera();
    const fs::path missing = home_.path() / "no such folder" / "take.avi";
    workspace->setFileName(helper::from_path(missing));
    workspace->start();
    camera->step(3);
    EXPECT_FALSE(workspace->isRecording());
    EXPECT_EQ(error_lines("AviWorkspace::addFrame: AviFile::AviFile: "), 1u);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("AviFile::AviFile: "), std::string::npos) << failures[0];
    EXPECT_EQ(told[0].file, helper::from_path(missing.parent_path() / "take.mp4"));
    EXPECT_EQ(told[0].reason, L"No such file or directory");
    EXPECT_FALSE(fs::exists(missing.parent_path()));

    // The user picks a folder that exists and starts again.
    workspace->setFileName(helper::from_path(documents() / "take.avi"));
    record(2);
    EXPECT_EQ(files_in(documents()), std::vector<std::string>{"take.mp4"});
    EXPECT_EQ(failures.size(), 1u);
}

// Stands in for the video file on a disk that fills up: takes `room` frames, then refuses that
// frame and every later one with the writer's text, as a file whose writes fail does. Finishing
// it fails when told to. Gives the path the codec's extension, as the writer does.
class FillingFile : public avi_writer::IAviFile {
public:
    struct Record {
        int taken = 0;
        int refused = 0;
        int closed = 0;
    };
    FillingFile(std::wstring& path, int room, bool closeFails, std::shared_ptr<Record> record)
        : room_(room), closeFails_(closeFails), record_(std::move(record))
    {
        MedFoundVideo::replace_extension(path, L".mp4");
        path_ = helper::wide_to_utf8(path);
    }
    void addFrame(const uint8_t*, int, int, int, std::chrono::microseconds) override
    {
        if (record_->taken >= room_) {
            ++record_->refused;
            throw avi_writer::write_error("AviFile::addFrame: Failed to write to '" + path_ +
                                              "': No space left on device",
                                          path_, "No space left on device");
        }
        ++record_->taken;
    }
    void close(std::chrono::microseconds) override
    {
        if (closed_)
            return;
        closed_ = true;
        ++record_->closed;
        if (closeFails_)
            throw avi_writer::write_error("AviFile::close: Failed to finish '" + path_ + "': Input/output error", path_,
                                          "Input/output error");
    }

private:
    const int room_;
    const bool closeFails_;
    const std::shared_ptr<Record> record_;
    std::string path_;
    bool closed_ = false;
};

class AviWorkspaceFailingFile : public AviWorkspaceTest {
protected:
    // The next files the workspace opens: how many frames each takes and whether finishing fails.
    void nextFile(int room, bool closeFails = false)
    {
        auto record = std::make_shared<FillingFile::Record>();
        records.push_back(record);
        planned.push_back({room, closeFails, record});
        workspace->openFile = [this](std::wstring& path, const MedFoundVideo::AviCodec&, int, int, float) {
            const Plan plan = planned.front();
            planned.pop_front();
            return std::make_shared<FillingFile>(path, plan.room, plan.closeFails, plan.record);
        };
    }

    struct Plan {
        int room;
        bool closeFails;
        std::shared_ptr<FillingFile::Record> record;
    };
    std::deque<Plan> planned;
    std::vector<std::shared_ptr<FillingFile::Record>> records;
};

TEST_F(AviWorkspaceFailingFile, TheFirstFailedWriteEndsTheRecordingFinishesTheFileAndIsToldOnce)
{
    openCamera();
    nextFile(3);
    workspace->start();
    camera->step(8);
    EXPECT_FALSE(workspace->isRecording());
    EXPECT_EQ(records[0]->taken, 3);
    EXPECT_EQ(records[0]->refused, 1);
    EXPECT_EQ(records[0]->closed, 1);
    // Frames after the failure are not even drawn.
    EXPECT_EQ(broadcast->passes(camera->id()), 4);
    const std::string told = "AviFile::addFrame: Failed to write to '" + written().string() + "': No space left on device";
    EXPECT_EQ(failures, std::vector<std::string>{told});
    EXPECT_EQ(error_lines("AviWorkspace::addFrame: " + told), 1u);
    EXPECT_EQ(error_lines(""), 1u);

    // The user makes room and records again: a new file, and nothing more to tell.
    nextFile(100);
    record(2);
    EXPECT_EQ(records[1]->taken, 2);
    EXPECT_EQ(records[1]->closed, 1);
    EXPECT_EQ(failures.size(), 1u);
}

TEST_F(AviWorkspaceFailingFile, AFileThatCannotBeFinishedIsToldWhenTheRecordingStops)
{
    openCamera();
    nextFile(100, true);
    record(2);
    EXPECT_FALSE(workspace->isRecording());
    EXPECT_EQ(records[0]->closed, 1);
    const std::string told = "AviFile::close: Failed to finish '" + written().string() + "': Input/output error";
    EXPECT_EQ(failures, std::vector<std::string>{told});
    EXPECT_EQ(error_lines("AviWorkspace::stop: " + told), 1u);
}

// A small file system of its own that a recording fills: a tmpfs where this process may mount
// one (root, and a system that allows it).
struct FullDiskCase {
    const char* codec;
    const char* extension;
    const char* size; // of the file system
};

class AviWorkspaceFullDisk : public AviWorkspaceTest, public ::testing::WithParamInterface<FullDiskCase> {
protected:
    void SetUp() override
    {
        AviWorkspaceTest::SetUp();
        fs::create_directories(folder);
        const std::string options = std::string("size=") + GetParam().size;
        mounted = ::geteuid() == 0 &&
                  ::mount("dodadar-small", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        if (!mounted)
            GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    void TearDown() override
    {
        if (mounted)
            ::umount2(folder.c_str(), MNT_DETACH);
        AviWorkspaceTest::TearDown();
    }

    fs::path folder = home_.path() / "small";
    bool mounted = false;
};

TEST_P(AviWorkspaceFullDisk, ARecordingThatFillsTheDiskEndsWithAMessageAndAFileThatPlays)
{
    const FullDiskCase c = GetParam();
    workspace->setCodec(c.codec);
    openCamera(30.0f, 640, 480);
    workspace->setFileName(helper::from_path(folder / "take.avi"));
    workspace->start();
    for (int i = 0; i < 2000 && workspace->isRecording(); ++i)
        camera->step(1);
    ASSERT_FALSE(workspace->isRecording()) << "the disk did not fill";

    const fs::path file = folder / (std::string("take") + c.extension);
    EXPECT_EQ(written(), file);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("'" + file.string() + "'"), std::string::npos) << failures[0];
    EXPECT_NE(failures[0].find("No space left on device"), std::string::npos) << failures[0];
    EXPECT_EQ(told[0].file, helper::from_path(file));
    EXPECT_EQ(told[0].reason, L"No space left on device");
    EXPECT_EQ(error_lines(""), 1u);
    // Nothing but the recording, which plays to its end.
    EXPECT_EQ(files_in(folder), std::vector<std::string>{file.filename().string()});
    EXPECT_EQ(videotest::decode_errors(file), "");
    const int frames = std::stoi(videotest::probe(file).at("nb_read_frames"));
    const int drawn = broadcast->passes(camera->id());
    EXPECT_GE(frames, 2);
    EXPECT_LT(frames, drawn);
    if (std::string(c.codec) == "RGB32") {
        // Each frame is written as it comes: all but the refused one are there.
        EXPECT_EQ(frames, drawn - 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, AviWorkspaceFullDisk,
                         ::testing::Values(FullDiskCase{"H264", ".mp4", "280k"}, FullDiskCase{"WMV3", ".wmv", "320k"},
                                           FullDiskCase{"RGB32", ".avi", "4m"}),
                         [](const auto& info) { return std::string(info.param.codec); });

// A disk with room for the file's header but not for its first frame: the recording ends with
// the same box, and nothing is left under the recording's name, in any container.
class AviWorkspaceDiskFullAtOnce : public AviWorkspaceFullDisk {};

TEST_P(AviWorkspaceDiskFullAtOnce, ARecordingWithNoFrameWrittenLeavesNoFile)
{
    const FullDiskCase c = GetParam();
    workspace->setCodec(c.codec);
    openCamera(30.0f, 640, 480);
    workspace->setFileName(helper::from_path(folder / "take.avi"));
    workspace->start();
    camera->step(1);
    ASSERT_FALSE(workspace->isRecording()) << "the first frame found room";

    const fs::path file = folder / (std::string("take") + c.extension);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].file, helper::from_path(file));
    EXPECT_EQ(told[0].reason, L"No space left on device");
    EXPECT_EQ(files_in(folder), std::vector<std::string>{});
    EXPECT_TRUE(log_.contains("holds no frame and is removed"));
}

INSTANTIATE_TEST_SUITE_P(Codecs, AviWorkspaceDiskFullAtOnce,
                         ::testing::Values(FullDiskCase{"H264", ".mp4", "256k"}, FullDiskCase{"WMV3", ".wmv", "256k"},
                                           FullDiskCase{"RGB32", ".avi", "1m"}),
                         [](const auto& info) { return std::string(info.param.codec); });

// The recording's file is no longer where the user will look for it: its folder removed, the
// file removed, another file renamed over its name or copied onto it (cp writes into the
// recording itself), or the folder moved away. The recording
// stops by itself within a little recording time and tells once why, naming the file; nothing
// is said of a file that plays, and nothing at the path is removed or replaced by finishing.
// Every container alike.
struct GoneCase {
    const char* codec;
    const char* extension;
    const char* how;
};

class AviWorkspaceFileGone : public AviWorkspaceTest, public ::testing::WithParamInterface<GoneCase> {
protected:
    // Takes the file away as the case says.
    void takeAway(const fs::path& file)
    {
        const std::string how = GetParam().how;
        if (how == "FolderRemoved") {
            fs::remove_all(folder);
        } else if (how == "FileRemoved") {
            fs::remove(file);
        } else if (how == "Replaced") {
            testsupport::write_file_bytes(folder / "other", "another file");
            fs::rename(folder / "other", file);
        } else if (how == "FolderMoved") {
            fs::rename(folder, moved);
        } else if (how == "CopiedOnto") {
            // As cp does: the same file, emptied and written anew.
            const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, "another file", 12), 12);
            ::close(fd);
        }
    }

    // Records `frames` frames of the case's codec into rec/v with the codec's extension, then
    // takes the file away; its path.
    fs::path recordThenTakeAway(unsigned frames)
    {
        workspace->setCodec(GetParam().codec);
        openCamera(30.0f, 640, 480);
        fs::create_directories(folder);
        workspace->setFileName(helper::from_path(folder / "v.avi"));
        workspace->start();
        camera->step(frames);
        const fs::path file = folder / (std::string("v") + GetParam().extension);
        EXPECT_TRUE(fs::exists(file));
        takeAway(file);
        return file;
    }

    fs::path folder = home_.path() / "rec";
    fs::path moved = home_.path() / "moved";
};

TEST_P(AviWorkspaceFileGone, TheRecordingStopsAndSaysSo)
{
    const GoneCase c = GetParam();
    const fs::path file = recordThenTakeAway(10);
    for (int i = 0; i < 300 && workspace->isRecording(); ++i)
        camera->step(1);
    EXPECT_FALSE(workspace->isRecording()) << "the recording went on into a file nobody finds";

    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].cause, app::RecordingFailure::Cause::gone);
    EXPECT_EQ(told[0].file, helper::from_path(file));
    EXPECT_TRUE(log_.contains("'" + file.string() + "' is no longer where it was recorded"));
    EXPECT_FALSE(log_.contains("plays as it is"));
    EXPECT_FALSE(log_.contains("is removed"));
    if (std::string(c.how) == "Replaced" || std::string(c.how) == "CopiedOnto") {
        EXPECT_EQ(testsupport::read_file_bytes(file), "another file");
        EXPECT_EQ(files_in(folder), std::vector<std::string>{file.filename().string()});
    }
    if (std::string(c.how) == "FolderMoved") {
        // What was recorded is where the folder went, finished.
        const fs::path there = moved / file.filename();
        EXPECT_EQ(videotest::decode_errors(there), "");
        EXPECT_GE(std::stoi(videotest::probe(there).at("nb_read_frames")), 10);
        EXPECT_FALSE(fs::exists(folder));
    }
}

// Taken away and stopped before the recording looked: finishing finds it, and tells it once.
TEST_P(AviWorkspaceFileGone, AFileGoneBeforeTheRecordingLookedIsToldWhenItIsFinished)
{
    const GoneCase c = GetParam();
    const fs::path file = recordThenTakeAway(3);
    workspace->stop();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].cause, app::RecordingFailure::Cause::gone);
    EXPECT_EQ(told[0].file, helper::from_path(file));
    EXPECT_FALSE(log_.contains("plays as it is"));
    if (std::string(c.how) == "Replaced" || std::string(c.how) == "CopiedOnto") {
        EXPECT_EQ(testsupport::read_file_bytes(file), "another file");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, AviWorkspaceFileGone,
    ::testing::Values(GoneCase{"H264", ".mp4", "FolderRemoved"}, GoneCase{"WMV3", ".wmv", "FolderRemoved"},
                      GoneCase{"RGB32", ".avi", "FolderRemoved"}, GoneCase{"H264", ".mp4", "FileRemoved"},
                      GoneCase{"WMV3", ".wmv", "Replaced"}, GoneCase{"H264", ".mp4", "Replaced"},
                      GoneCase{"RGB32", ".avi", "FolderMoved"}, GoneCase{"H264", ".mp4", "FolderMoved"},
                      GoneCase{"H264", ".mp4", "CopiedOnto"}, GoneCase{"WMV3", ".wmv", "CopiedOnto"},
                      GoneCase{"RGB32", ".avi", "CopiedOnto"}),
    [](const auto& info) { return std::string(info.param.codec) + info.param.how; });

// Another instance of the program records the file (a process of its own that records as the
// program does): the first frame finds it claimed, the recording ends with that cause, and the
// other recording is left whole.
TEST_F(AviWorkspaceTest, AFileAnotherInstanceRecordsIsLeftAsItIs)
{
    fs::create_directories(documents());
    const fs::path file = documents() / "take.mp4";
    testsupport::OtherInstance other({"record", file.string(), "H264"});
    ASSERT_EQ(other.line(), "recording");
    openCamera(30.0f, 640, 480);
    workspace->setFileName(helper::from_path(file));
    workspace->start();
    camera->step(2);
    EXPECT_FALSE(workspace->isRecording());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].cause, app::RecordingFailure::Cause::in_use);
    EXPECT_EQ(told[0].file, helper::from_path(file));
    EXPECT_EQ(other.end(), "finished");
    EXPECT_EQ(videotest::probe(file).at("nb_read_frames"), "2");
}

TEST_F(AviWorkspaceTest, AFrameTheConverterCannotTurnIsSkipped)
{
    workspace->setCodec("RGB32");
    openCamera();
    workspace->start();
    camera->step(1);
    std::vector<uint8_t> pixels(64 * 48 * 4, 0x80);
    for (const auto type : {cvn_imagesource::UNKNOWN, static_cast<cvn_imagesource::image_type>(15)}) {
        cvn_imagesource::image_descriptor odd{type, 64, 48, 64 * 4, false, pixels.data()};
        workspace->addFrame(odd);
    }
    camera->step(1);
    workspace->stop();
    EXPECT_EQ(broadcast->passes(camera->id()), 2);
    EXPECT_EQ(videotest::decode(written()).frames.size(), 2u);
    EXPECT_EQ(error_lines(""), 0u);
}

TEST_F(AviWorkspaceTest, ADeviceWithoutALiveViewIsNotRecorded)
{
    openCamera();
    host->removeView(camera->id());
    record(2);
    EXPECT_EQ(files_in(documents()), std::vector<std::string>{});
    EXPECT_EQ(broadcast->passes(camera->id()), 0);
}

TEST_F(AviWorkspaceTest, CodecsAreMadeByNameAndAnUnknownNameKeepsTheCodec)
{
    workspace->setCodec("WMV3", 40, true);
    auto codec = workspace->codec();
    EXPECT_EQ(codec.type, MedFoundVideo::WMV3);
    EXPECT_EQ(codec.quality, 40);
    EXPECT_TRUE(codec.hardware);

    workspace->setCodec("RGB32");
    codec = workspace->codec();
    EXPECT_EQ(codec.type, MedFoundVideo::RGB32);
    EXPECT_EQ(codec.quality, 75);
    EXPECT_FALSE(codec.hardware);

    for (const char* name : {"h264", "", "MP4"}) {
        EXPECT_THROW(workspace->setCodec(name), std::runtime_error) << name;
        EXPECT_EQ(workspace->codec().type, MedFoundVideo::RGB32);
    }
    workspace->setQuality(140);
    workspace->setHardwareEncoding(true);
    EXPECT_EQ(workspace->codec().quality, 100);
    EXPECT_TRUE(workspace->codec().hardware);
}

} // namespace
