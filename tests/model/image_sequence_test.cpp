// Timed image series: the parameters, the file names at a fixed time and zone, the shot timing
// and the end conditions on an injected clock, the hot-key shot, the overwrite question and the
// status texts.

#include "model/image_sequence.h"

#include "helper/utf8.h"

#include "model_test_kit.h"
#include "support/other_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace model_test;

// 5 March 2024, 09:07:02.250 in Central European Time (08:07:02 UTC).
constexpr int64_t march_fifth_ms = 1709626022250;

// A time zone for the test's duration.
class ScopedZone {
public:
    explicit ScopedZone(const char* zone) : env_("TZ", zone) { tzset(); }
    ~ScopedZone() { tzset(); }

private:
    testsupport::ScopedEnv env_;
};

class Sequence : public ModelTest {
protected:
    Sequence()
    {
        sequence.steady_clock = clock.function();
        sequence.wall_clock = [] { return march_fifth_ms; };
        auto s = sequence.getSettings();
        s.targetDirectory = helper::from_path(dir.path());
        sequence.setSettings(s);
        // Stands for the model: the writer takes the shot unless told it has no room.
        sequence.shotCallback = [this](const cvn_imagesource::image_descriptor&, const std::wstring& path) {
            const bool taken = writer_takes.empty() || writer_takes.front();
            if (!writer_takes.empty())
                writer_takes.pop_front();
            (taken ? shots : offered_but_skipped).push_back(path);
            return taken;
        };
        sequence.stoppedCallback = [this](app::ImageSequence&) { ++stopped; };
        sequence.startedCallback = [this](app::ImageSequence&) { ++started; };
        sequence.questionCallback = [this](std::string folder, std::string file) {
            questions.push_back(folder + "|" + file);
            return answer;
        };
    }

    void change(const std::function<void(app::SequenceViewData&)>& edit)
    {
        auto s = sequence.getSettings();
        edit(s);
        sequence.setSettings(s);
    }
    void frame() { sequence.onFrame(image.descriptor); }
    std::string name_of(const std::wstring& path) const { return helper::to_path(path).filename().string(); }
    std::vector<std::string> shot_names() const
    {
        std::vector<std::string> names;
        for (const auto& s : shots)
            names.push_back(name_of(s));
        return names;
    }
    void touch(const std::string& name) { testsupport::write_file_bytes(dir / name, "x"); }

    testsupport::TempDir dir{"dodadar-sequence"};
    ManualClock clock;
    app::ImageSequence sequence;
    OwnedFrame image{cvn_imagesource::RGB32, 4, 4};
    std::vector<std::wstring> shots;
    std::vector<std::wstring> offered_but_skipped;
    std::deque<bool> writer_takes; // the writer's answers to the next shots; empty: it takes all
    std::vector<std::string> questions;
    bool answer = true;
    int stopped = 0;
    int started = 0;
};

TEST_F(Sequence, HasItsSixteenParametersInOrderWithTheirDefaults)
{
    app::ImageSequence fresh;
    std::vector<std::wstring> names;
    for (const auto& p : fresh.parameterList())
        names.push_back(p->name);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"targetDirectory", L"filenamePrefix", L"indexEnabled", L"index",
                                                L"timestampEnabled", L"timestampFormat", L"imageFiletype",
                                                L"jpgQuality", L"hotkey", L"intervallMinutes", L"intervallSeconds",
                                                L"endAfterTimeEnabled", L"endTimeMinutes", L"endTimeSeconds",
                                                L"endAfterFramesEnabled", L"endFrames"}));
    const app::SequenceViewData d = fresh.getSettings();
    EXPECT_EQ(d.filenamePrefix, L"Image");
    EXPECT_TRUE(d.indexEnabled);
    EXPECT_EQ(d.index, 0);
    EXPECT_FALSE(d.timestampEnabled);
    EXPECT_EQ(d.timestampFormat, L"HH_MM_SS");
    EXPECT_EQ(d.imageFiletype, L"BMP");
    EXPECT_EQ(d.jpgQuality, 100);
    EXPECT_EQ(d.hotkey, L"Space");
    EXPECT_EQ(d.intervallMinutes, 0);
    EXPECT_EQ(d.intervallSeconds, 20);
    EXPECT_FALSE(d.endAfterTimeEnabled);
    EXPECT_EQ(d.endTimeSeconds, 20);
    EXPECT_FALSE(d.endAfterFramesEnabled);
    EXPECT_EQ(d.endFrames, 0);
    EXPECT_EQ(fresh.intervalSeconds(), 20);
    EXPECT_FALSE(fresh.isRunning());
    EXPECT_NE(fresh.serialize().find("\"intervallMinutes\""), std::string::npos);
}

TEST_F(Sequence, SettingsAreStoredClampedToTheirRanges)
{
    change([](auto& s) {
        s.index = -5;
        s.jpgQuality = 150;
        s.intervallMinutes = 61;
        s.intervallSeconds = 99;
        s.endFrames = 12;
        s.hotkey = L"Enter";
    });
    const auto d = sequence.getSettings();
    EXPECT_EQ(d.index, 0);
    EXPECT_EQ(d.jpgQuality, 100);
    EXPECT_EQ(d.intervallMinutes, 60);
    EXPECT_EQ(d.intervallSeconds, 59);
    EXPECT_EQ(d.endFrames, 12);
    EXPECT_EQ(d.hotkey, L"Enter");
    EXPECT_EQ(sequence.intervalSeconds(), 60 * 60 + 59);
}

TEST_F(Sequence, NamesAtAFixedTimeAndZone)
{
    ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    change([](auto& s) { s.intervallSeconds = 0; });
    sequence.start();
    for (int i = 0; i < 3; ++i)
        frame();
    sequence.stop();

    struct Case {
        bool index;
        bool timestamp;
        const wchar_t* format;
        const wchar_t* type;
        const char* name;
    };
    const Case cases[] = {
        {true, false, L"HH_MM_SS", L"BMP", "Image_3.bmp"},
        {true, true, L"DD_MM_YY_HH_MM_SS", L"PNG", "Image_3_5_3_2024_9_7_2.png"},
        {false, true, L"HH_MM_SS", L"JPG", "Image_9_7_2.jpg"},
        {false, true, L"DD_MM_YY", L"JPEG", "Image_5_3_2024_9_7_2.jpg"},
        {false, false, L"", L"jpg", "Image.tga"},
        {false, false, L"", L"TGA", "Image.tga"},
    };
    for (const auto& c : cases) {
        change([&](auto& s) {
            s.indexEnabled = c.index;
            s.timestampEnabled = c.timestamp;
            s.timestampFormat = c.format;
            s.imageFiletype = c.type;
        });
        const std::wstring next = sequence.nextFileName();
        EXPECT_EQ(name_of(next), c.name);
        EXPECT_EQ(helper::to_path(next).parent_path(), dir.path());
    }
}

TEST_F(Sequence, WithIntervalZeroEveryFrameIsAShot)
{
    change([](auto& s) { s.intervallSeconds = 0; });
    sequence.start();
    EXPECT_EQ(started, 1);
    for (int i = 0; i < 4; ++i)
        frame();
    EXPECT_EQ(shot_names(), (std::vector<std::string>{"Image_0.bmp", "Image_1.bmp", "Image_2.bmp", "Image_3.bmp"}));
    EXPECT_TRUE(sequence.isRunning());
}

// Names to the second without a running number, a shot a second, and the wall clock set back
// 6 s while the series runs (the monotonic clock runs on): the seconds it passes again take the
// names with a number in brackets, every image of the series stays on disk, and the log says so
// once. The next series starts afresh: files of earlier series are the question's concern.
TEST_F(Sequence, ASeriesNeverWritesOverItsOwnImagesWhenTheClockGoesBack)
{
    ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    change([](auto& s) {
        s.indexEnabled = false;
        s.timestampEnabled = true;
        s.intervallSeconds = 1;
    });
    int64_t wall = march_fifth_ms; // 09:07:02.250
    sequence.wall_clock = [&wall] { return wall; };
    // The writer: each image a file of its own.
    sequence.shotCallback = [this](const cvn_imagesource::image_descriptor&, const std::wstring& path) {
        shots.push_back(path);
        testsupport::write_file_bytes(helper::to_path(path), std::to_string(shots.size()));
        return true;
    };
    sequence.start();
    for (int i = 0; i < 12; ++i) {
        clock.advance(1000);
        wall += i == 5 ? -5000 : 1000;
        frame();
    }
    EXPECT_EQ(shot_names(), (std::vector<std::string>{"Image_9_7_3.bmp", "Image_9_7_4.bmp", "Image_9_7_5.bmp",
                                                      "Image_9_7_6.bmp", "Image_9_7_7.bmp", "Image_9_7_2.bmp",
                                                      "Image_9_7_3 (2).bmp", "Image_9_7_4 (2).bmp",
                                                      "Image_9_7_5 (2).bmp", "Image_9_7_6 (2).bmp",
                                                      "Image_9_7_7 (2).bmp", "Image_9_7_8.bmp"}));
    std::set<std::string> contents;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        contents.insert(testsupport::read_file_bytes(entry.path()));
    EXPECT_EQ(contents.size(), 12u) << "an image of the series was written over";
    // The timer dock shows the name the next image takes.
    EXPECT_EQ(name_of(sequence.nextFileName()), "Image_9_7_8 (2).bmp");
    size_t told = 0;
    for (const std::string& line : log_.texts())
        told += line.find("its images never replace its own files") != std::string::npos;
    EXPECT_EQ(told, 1u);
    EXPECT_TRUE(log_.contains("this series has written Image_9_7_3.bmp already"));
    EXPECT_TRUE(log_.contains("this one is Image_9_7_3 (2).bmp"));
    EXPECT_TRUE(questions.empty());

    sequence.stop();
    EXPECT_EQ(name_of(sequence.nextFileName()), "Image_9_7_8.bmp");
    sequence.start();
    EXPECT_EQ(questions.size(), 1u);
    clock.advance(1000);
    frame();
    EXPECT_EQ(name_of(shots.back()), "Image_9_7_8.bmp");
}

// At an interval of 0 every frame is a shot, many within one second of the names: each takes the
// next number in brackets. A frame the writer has no room for takes none; a number that became a
// name of its own (the prefix changed while the series ran) is passed over.
TEST_F(Sequence, AtIntervalZeroImagesOfOneSecondAreNumbered)
{
    ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    change([](auto& s) {
        s.indexEnabled = false;
        s.timestampEnabled = true;
        s.intervallSeconds = 0;
    });
    writer_takes = {true, false, true, true};
    sequence.start();
    for (int i = 0; i < 4; ++i)
        frame();
    EXPECT_EQ(shot_names(), (std::vector<std::string>{"Image_9_7_2.bmp", "Image_9_7_2 (2).bmp", "Image_9_7_2 (3).bmp"}));
    ASSERT_EQ(offered_but_skipped.size(), 1u);
    EXPECT_EQ(name_of(offered_but_skipped[0]), "Image_9_7_2 (2).bmp");

    change([](auto& s) { s.filenamePrefix = L"Image_9_7_2 (4)"; s.timestampEnabled = false; });
    frame();
    change([](auto& s) { s.filenamePrefix = L"Image"; s.timestampEnabled = true; });
    frame();
    EXPECT_EQ(name_of(shots[3]), "Image_9_7_2 (4).bmp");
    EXPECT_EQ(name_of(shots[4]), "Image_9_7_2 (5).bmp");
    size_t told = 0;
    for (const std::string& line : log_.texts())
        told += line.find("its images never replace its own files") != std::string::npos;
    EXPECT_EQ(told, 1u);
}

TEST_F(Sequence, ShotsComeOneIntervalApartAndTheTimeLimitIsTestedAtAShot)
{
    change([](auto& s) {
        s.intervallSeconds = 20;
        s.endAfterTimeEnabled = true;
        s.endTimeSeconds = 30;
    });
    sequence.start();
    for (int ms = 0; ms <= 60000 && sequence.isRunning(); ms += 100) {
        frame();
        if (shots.size() == 1 && ms == 20000) {
            EXPECT_EQ(sequence.timeToNextShot(), 20000);
        }
        clock.advance(100);
    }
    ASSERT_EQ(shots.size(), 2u); // at 20 s and at 40 s, the first shot at or after the end time
    EXPECT_FALSE(sequence.isRunning());
    EXPECT_EQ(stopped, 1);
}

TEST_F(Sequence, AFrameLimitEndsTheSeriesRightAfterItsLastImage)
{
    change([](auto& s) {
        s.intervallSeconds = 0;
        s.endAfterFramesEnabled = true;
        s.endFrames = 5;
        s.endAfterTimeEnabled = true;
        s.endTimeSeconds = 0; // both conditions meet on the fifth frame
    });
    sequence.start();
    for (int i = 0; i < 8; ++i)
        frame();
    EXPECT_EQ(shots.size(), 1u); // the time limit of 0 s ends it at once
    EXPECT_EQ(stopped, 1);       // reported once

    change([](auto& s) { s.endAfterTimeEnabled = false; });
    sequence.start();
    EXPECT_EQ(sequence.endConditionText(), L"After 5 more frames.");
    for (int i = 0; i < 8; ++i)
        frame();
    EXPECT_EQ(shots.size(), 6u);
    EXPECT_EQ(stopped, 2);
    EXPECT_FALSE(sequence.isRunning());
    EXPECT_EQ(sequence.endConditionText(), L"After 0 more frames.");
}

TEST_F(Sequence, AZeroFrameLimitEndsAfterTheFirstImage)
{
    change([](auto& s) {
        s.intervallSeconds = 0;
        s.endAfterFramesEnabled = true;
    });
    sequence.start();
    frame();
    frame();
    EXPECT_EQ(shots.size(), 1u);
    EXPECT_FALSE(sequence.isRunning());
}

TEST_F(Sequence, AHotKeyShotTakesOneImageWithTheNextNumberThenStops)
{
    change([](auto& s) { s.intervallSeconds = 0; });
    sequence.start();
    frame();
    frame();
    sequence.triggerHotkey(); // a series runs: nothing
    frame();
    sequence.stop();
    EXPECT_EQ(stopped, 1);
    sequence.stop(); // nothing left to stop: not reported again
    EXPECT_EQ(stopped, 1);

    shots.clear();
    sequence.triggerHotkey();
    EXPECT_TRUE(sequence.isRunning());
    EXPECT_EQ(started, 1);
    frame();
    frame();
    EXPECT_EQ(shot_names(), std::vector<std::string>{"Image_3.bmp"});
    EXPECT_FALSE(sequence.isRunning());
    EXPECT_EQ(stopped, 2);
}

TEST_F(Sequence, AHotKeyShotNeverWritesOverAFile)
{
    touch("Image_0.bmp");
    touch("Image_1.bmp");
    sequence.triggerHotkey();
    frame();
    EXPECT_EQ(shot_names(), std::vector<std::string>{"Image_2.bmp"});

    // Without a running number there is no other name: the shot is not taken.
    change([](auto& s) { s.indexEnabled = false; });
    touch("Image.bmp");
    shots.clear();
    sequence.triggerHotkey();
    frame();
    EXPECT_TRUE(shots.empty());
    EXPECT_FALSE(sequence.isRunning());
    EXPECT_EQ(stopped, 2);
    EXPECT_TRUE(log_.contains("Image.bmp exists; the image was not taken"));
}

TEST_F(Sequence, StopEndsAPendingHotKeyShotForGood)
{
    change([](auto& s) { s.intervallSeconds = 0; });
    sequence.triggerHotkey();
    sequence.stop();
    EXPECT_EQ(stopped, 1);
    sequence.start();
    frame();
    frame();
    EXPECT_EQ(shots.size(), 2u);
    EXPECT_TRUE(sequence.isRunning()); // not ended after its first image
}

TEST_F(Sequence, EveryStartAsksAboutFilesTheSeriesCouldWriteOver)
{
    touch("Image_01.BMP");
    touch("Other_0.bmp");
    touch("Image_5.png");
    answer = false;
    sequence.start();
    EXPECT_FALSE(sequence.isRunning());
    EXPECT_EQ(questions, std::vector<std::string>{dir.path().string() + "|Image_01.BMP"});
    sequence.start();
    EXPECT_EQ(questions.size(), 2u); // asked again

    answer = true;
    sequence.start();
    EXPECT_TRUE(sequence.isRunning());
    sequence.stop();
    sequence.start(); // the files are still there: asked again
    EXPECT_EQ(questions.size(), 4u);
    EXPECT_EQ(started, 2);
}

TEST_F(Sequence, TheQuestionCoversEveryNumberAndLetterCase)
{
    change([](auto& s) { s.index = 100; });
    touch("image_7_9_7_2.Bmp"); // a number the series would reach, another time, other case
    answer = false;
    sequence.start();
    EXPECT_EQ(questions.size(), 1u);

    fs::remove(dir / "image_7_9_7_2.Bmp");
    touch("Other.bmp");
    touch("Image_1.jpg");
    sequence.start();
    EXPECT_EQ(questions.size(), 1u); // nothing of this series: no question
    EXPECT_TRUE(sequence.isRunning());

    // Without anyone to ask, a series that would write over a file does not start.
    sequence.stop();
    touch("Image_100.bmp");
    sequence.questionCallback = nullptr;
    sequence.start();
    EXPECT_FALSE(sequence.isRunning());
}

// Two cameras' series into one folder with one prefix would replace each other's images: the
// second is refused at its start, before any question, with the camera that holds the names.
// Names meet in the same folder (whatever path leads to it) with the same prefix and extension,
// letter case aside; any other prefix, extension or folder starts as before. A series that ends,
// by Stop or by itself, frees its names.
TEST_F(Sequence, ASeriesIntoTheNamesAnotherCamerasSeriesWritesDoesNotStart)
{
    sequence.deviceName = L"Camera A";
    change([](auto& s) { s.intervallSeconds = 0; });
    sequence.start();
    ASSERT_TRUE(sequence.isRunning());
    frame();
    touch(name_of(shots.at(0))); // as the writer leaves it

    const fs::path other_folder = home_.path() / "other";
    fs::create_directories(other_folder);
    fs::create_directory_symlink(dir.path(), home_.path() / "link");
    struct Case {
        fs::path folder;
        const wchar_t* prefix;
        const wchar_t* type;
        bool refused;
    };
    const Case cases[] = {
        {dir.path(), L"Image", L"BMP", true},
        {home_.path() / "link", L"IMAGE", L"BMP", true},
        {dir.path() / "sub" / "..", L"image", L"BMP", true},
        {dir.path(), L"Image", L"PNG", false},
        {dir.path(), L"Other", L"BMP", false},
        {other_folder, L"Image", L"BMP", false},
    };
    // Camera B's sequence into the folder with the prefix and type; the files it asks about go
    // to `asked`, and each is answered Yes.
    std::vector<std::string> asked;
    const auto cameraB = [&](app::ImageSequence& other, const fs::path& folder, const wchar_t* prefix,
                             const wchar_t* type) {
        other.deviceName = L"Camera B";
        other.questionCallback = [&](std::string, std::string file) {
            asked.push_back(file);
            return true;
        };
        app::SequenceViewData settings = other.getSettings();
        settings.targetDirectory = helper::from_path(folder);
        settings.filenamePrefix = prefix;
        settings.imageFiletype = type;
        other.setSettings(settings);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.string() + " " + helper::wide_to_utf8(c.prefix) + " " + helper::wide_to_utf8(c.type));
        fs::create_directories(dir.path() / "sub");
        app::ImageSequence other;
        cameraB(other, c.folder, c.prefix, c.type);
        if (c.refused) {
            try {
                other.start();
                ADD_FAILURE() << "the series started";
            } catch (const app::SeriesNamesTaken& e) {
                EXPECT_EQ(e.holder(), L"Camera A");
                EXPECT_EQ(e.names(), helper::from_path(c.folder / c.prefix));
            }
            EXPECT_TRUE(asked.empty());
            EXPECT_FALSE(other.isRunning());
        } else {
            other.start();
            EXPECT_TRUE(other.isRunning());
            other.stop();
        }
    }
    EXPECT_TRUE(sequence.isRunning());

    // Stopped, its names are free: the second camera's series asks about its images as about
    // any file, and starts.
    app::ImageSequence other;
    cameraB(other, dir.path(), L"Image", L"BMP");
    EXPECT_TRUE(asked.empty());
    sequence.stop();
    other.start();
    EXPECT_TRUE(other.isRunning());
    EXPECT_EQ(asked, std::vector<std::string>{"Image_0.bmp"});

    // Now the first camera is refused, naming the second; once the second's series ends by its
    // frame limit, the first starts.
    EXPECT_THROW(sequence.start(), app::SeriesNamesTaken);
    other.stop();
    app::SequenceViewData settings = other.getSettings();
    settings.endAfterFramesEnabled = true;
    settings.endFrames = 1;
    settings.intervallSeconds = 0;
    other.setSettings(settings);
    other.start();
    try {
        sequence.start();
        ADD_FAILURE() << "the series started";
    } catch (const app::SeriesNamesTaken& e) {
        EXPECT_EQ(e.holder(), L"Camera B");
    }
    other.onFrame(image.descriptor);
    ASSERT_FALSE(other.isRunning());
    sequence.start();
    EXPECT_TRUE(sequence.isRunning());
    // A series that starts again into its own names keeps them.
    sequence.start();
    EXPECT_TRUE(sequence.isRunning());
    EXPECT_THROW(other.start(), app::SeriesNamesTaken);
}

// The same across instances of the program: a series of another instance (a process of its own
// that runs a series as the program does) refuses this one's start, and this one's refuses the
// other's. A claim goes with its process, however that ends.
TEST_F(Sequence, ASeriesOfAnotherInstanceIntoTheSameNamesRefusesTheStart)
{
    sequence.deviceName = L"Camera A";
    {
        testsupport::OtherInstance other({"series", dir.path().string(), "image", "BMP"});
        ASSERT_EQ(other.line(), "running");
        try {
            sequence.start();
            ADD_FAILURE() << "the series started";
        } catch (const app::SeriesNamesTaken& e) {
            EXPECT_EQ(e.holder(), L"");
            EXPECT_EQ(e.names(), helper::from_path(dir.path() / "Image"));
        }
        EXPECT_FALSE(sequence.isRunning());
        EXPECT_TRUE(questions.empty());
        EXPECT_EQ(other.end(), "stopped");
    }
    sequence.start();
    ASSERT_TRUE(sequence.isRunning());
    {
        testsupport::OtherInstance other({"series", dir.path().string(), "Image", "BMP"});
        EXPECT_EQ(other.line(), "refused: another instance");
        EXPECT_EQ(other.exitCode(), 3);
    }
    sequence.stop();
    {
        testsupport::OtherInstance other({"series", dir.path().string(), "Image", "BMP"});
        ASSERT_EQ(other.line(), "running");
        other.kill();
    }
    sequence.start();
    EXPECT_TRUE(sequence.isRunning());
}

TEST_F(Sequence, AFolderThatCannotBeListedStopsTheStart)
{
    change([&](auto& s) { s.targetDirectory = helper::from_path(dir / "missing"); });
    try {
        sequence.start();
        FAIL() << "expected a file-system error";
    } catch (const fs::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("directory_iterator::directory_iterator"), std::string::npos);
    }
    EXPECT_FALSE(sequence.isRunning());
    EXPECT_EQ(started, 0);
}

TEST_F(Sequence, APrefixCannotLeadOutOfTheFolder)
{
    change([](auto& s) { s.filenamePrefix = L"../elsewhere"; });
    EXPECT_THROW(sequence.start(), std::runtime_error);
    EXPECT_THROW(sequence.triggerHotkey(), std::runtime_error);
    EXPECT_FALSE(sequence.isRunning());
}

TEST_F(Sequence, StatusTexts)
{
    struct Case {
        bool frames, time;
        const wchar_t* text;
    };
    change([](auto& s) {
        s.endFrames = 7;
        s.endTimeMinutes = 2;
        s.endTimeSeconds = 5;
    });
    const Case cases[] = {
        {true, true, L"After 7 more frames or after 2 minutes and 5 seconds."},
        {true, false, L"After 7 more frames."},
        {false, true, L"After 2 minutes and 5 seconds."},
        {false, false, L"On user request"},
    };
    for (const auto& c : cases) {
        change([&](auto& s) {
            s.endAfterFramesEnabled = c.frames;
            s.endAfterTimeEnabled = c.time;
        });
        EXPECT_EQ(sequence.endConditionText(), c.text);
    }

    // While running the time counts down, and never below zero.
    change([](auto& s) { s.endAfterTimeEnabled = true; });
    EXPECT_EQ(sequence.timeToNextShot(), 0);
    sequence.start();
    clock.advance(65500);
    EXPECT_EQ(sequence.endConditionText(), L"After 1 minutes and 0 seconds.");
    EXPECT_EQ(sequence.timeToNextShot(), 20000 - 65500);
    clock.advance(600000);
    EXPECT_EQ(sequence.endConditionText(), L"After 0 minutes and 0 seconds.");
}

// The writer has no room for some shots: those frames take no number, so the numbers of the
// images written have no gaps; they are counted, and the shot is taken by the next frame
// without waiting for another interval.
TEST_F(Sequence, AFrameTheWriterCannotTakeUsesNoNumberAndIsCounted)
{
    change([](auto& s) {
        s.intervallSeconds = 0;
        s.endAfterFramesEnabled = true;
        s.endFrames = 3;
    });
    writer_takes = {true, false, false, true, false, true};
    sequence.start();
    for (int i = 0; i < 8; ++i)
        frame();
    EXPECT_EQ(shot_names(), (std::vector<std::string>{"Image_0.bmp", "Image_1.bmp", "Image_2.bmp"}));
    EXPECT_EQ(offered_but_skipped.size(), 3u);
    EXPECT_EQ(sequence.skippedFrames(), 3u);
    EXPECT_FALSE(sequence.isRunning());
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(sequence.endConditionText(), L"After 0 more frames.");

    // With an interval the shot stays due after a skip: the next frame takes it.
    change([](auto& s) {
        s.intervallSeconds = 20;
        s.endAfterFramesEnabled = false;
    });
    shots.clear();
    writer_takes = {false, true};
    sequence.start();
    EXPECT_EQ(sequence.skippedFrames(), 0u); // counted per series
    clock.advance(20000);
    frame();
    EXPECT_TRUE(shots.empty());
    clock.advance(40);
    frame();
    EXPECT_EQ(shot_names(), std::vector<std::string>{"Image_0.bmp"});
    EXPECT_EQ(sequence.timeToNextShot(), 20000);
    EXPECT_EQ(sequence.skippedFrames(), 1u);

    // A hot-key shot the writer cannot take is taken by the next frame.
    sequence.stop();
    shots.clear();
    writer_takes = {false, true};
    sequence.triggerHotkey();
    frame();
    EXPECT_TRUE(sequence.isRunning());
    frame();
    EXPECT_EQ(shot_names(), std::vector<std::string>{"Image_1.bmp"});
    EXPECT_FALSE(sequence.isRunning());
}

// An image of the run could not be written: the sequence counts as stopped at once, ends the run
// on its next frame without another shot, and a new start is a new run.
TEST_F(Sequence, AFailedWriteEndsTheRun)
{
    change([](auto& s) { s.intervallSeconds = 0; });
    sequence.start();
    frame();
    const std::shared_ptr<app::SequenceRun> run = sequence.currentRun();
    EXPECT_TRUE(run->fail());
    EXPECT_FALSE(run->fail()); // only the first failure is news
    EXPECT_FALSE(sequence.isRunning());
    EXPECT_EQ(sequence.timeToNextShot(), 0);
    EXPECT_EQ(stopped, 0);
    frame();
    frame();
    EXPECT_EQ(shots.size(), 1u);
    EXPECT_EQ(stopped, 1);
    sequence.stop(); // ended already: not reported again
    EXPECT_EQ(stopped, 1);

    sequence.start();
    EXPECT_NE(sequence.currentRun(), run);
    EXPECT_TRUE(sequence.isRunning());
    frame();
    EXPECT_EQ(shot_names(), (std::vector<std::string>{"Image_0.bmp", "Image_0.bmp"}));

    // The hot key after a failed series starts a run of its own.
    sequence.currentRun()->fail();
    shots.clear();
    sequence.triggerHotkey();
    EXPECT_TRUE(sequence.isRunning());
    frame();
    EXPECT_EQ(shots.size(), 1u);
    EXPECT_FALSE(sequence.isRunning());
}

TEST_F(Sequence, AShotThatFailsStillCounts)
{
    change([](auto& s) {
        s.intervallSeconds = 0;
        s.endAfterFramesEnabled = true;
        s.endFrames = 2;
    });
    sequence.shotCallback = [](const cvn_imagesource::image_descriptor&, const std::wstring&) -> bool {
        throw std::runtime_error("disk full");
    };
    sequence.start();
    EXPECT_THROW(frame(), std::runtime_error);
    EXPECT_THROW(frame(), std::runtime_error);
    EXPECT_FALSE(sequence.isRunning());
    EXPECT_EQ(stopped, 1);
}

TEST_F(Sequence, TheFrameThreadAndTheUserInterfaceMeet)
{
    change([](auto& s) { s.intervallSeconds = 0; });
    sequence.shotCallback = [this](const cvn_imagesource::image_descriptor&, const std::wstring&) {
        (void)sequence.nextFileName();
        return clock.now() % 3 != 0; // now and then the writer has no room
    };
    sequence.stoppedCallback = nullptr;
    std::atomic<bool> done{false};
    std::thread frames([&] {
        while (!done) {
            frame();
            clock.advance(1);
        }
    });
    for (int i = 0; i < 300; ++i) {
        change([&](auto& s) {
            s.filenamePrefix = i % 2 ? L"Image" : L"Shot";
            s.endAfterFramesEnabled = i % 3 == 0;
            s.endFrames = i % 7;
        });
        if (i % 5 == 0)
            sequence.start();
        if (i % 11 == 0)
            sequence.stop();
        if (i % 13 == 0)
            sequence.triggerHotkey();
        (void)sequence.endConditionText();
        (void)sequence.timeToNextShot();
        (void)sequence.isRunning();
    }
    done = true;
    frames.join();
}

// Stop comes while a shot is on its way to the writer: the run has stopped, but it is done with
// only once the shot is counted, and the next name then follows that shot's.
TEST_F(Sequence, AStopThatOvertakesAShotFinishesTheRunOnceTheShotIsCounted)
{
    change([](auto& s) { s.intervallSeconds = 0; });
    std::mutex mutex;
    std::condition_variable changed;
    bool hold = false, held = false;
    sequence.shotCallback = [&](const cvn_imagesource::image_descriptor&, const std::wstring& path) {
        std::unique_lock lock(mutex);
        shots.push_back(path);
        held = hold;
        changed.notify_all();
        changed.wait(lock, [&] { return !hold; });
        return true;
    };
    sequence.start();
    frame();
    EXPECT_EQ(name_of(sequence.nextFileName()), "Image_1.bmp");
    hold = true;
    std::thread overtaken([this] { frame(); });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::minutes(1), [&] { return held; }));
    }
    sequence.stop();
    EXPECT_FALSE(sequence.isRunning());
    EXPECT_FALSE(sequence.finished());
    EXPECT_EQ(name_of(sequence.nextFileName()), "Image_1.bmp");
    {
        std::lock_guard lock(mutex);
        hold = false;
    }
    changed.notify_all();
    overtaken.join();
    EXPECT_TRUE(sequence.finished());
    EXPECT_EQ(shot_names(), (std::vector<std::string>{"Image_0.bmp", "Image_1.bmp"}));
    EXPECT_EQ(name_of(sequence.nextFileName()), "Image_2.bmp");

    // A run whose write failed takes no shot after it, and is done with once nothing is under way.
    sequence.start();
    EXPECT_FALSE(sequence.finished());
    sequence.currentRun()->fail();
    EXPECT_TRUE(sequence.finished());
    frame();
    EXPECT_EQ(shots.size(), 2u);
}

} // namespace
