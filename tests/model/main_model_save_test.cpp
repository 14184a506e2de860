// Saving images: the turn by the view settings, the plug-ins' overlays and the hand-over to the
// image writer, for snapshots and sequence images.

#include "model/main_model.h"

#include "helper/utf8.h"
#include "imageutil/image_util.h"
#include "model/image_sequence.h"
#include "model/save_image_thread.h"

#include "main_model_fixture.h"
#include "support/test_application_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

namespace {

using namespace model_test;
using cvn_imagesource::DeviceID;

// Holds each image the writer takes until the test releases it, counting those it holds.
class WriterGate {
public:
    explicit WriterGate(app::MainModel& model)
    {
        model.image_writer().before_write = [this](const app::save_image_thread::img_item&) {
            std::unique_lock lock(mutex_);
            ++held_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        };
    }
    // Until the writer has held that many images; false after a minute, which only ends a hang.
    bool waitHeld(int count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return held_ == count; });
    }
    int held()
    {
        std::lock_guard lock(mutex_);
        return held_;
    }
    void release()
    {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }
    // Holds the next images again, counted from none.
    void close()
    {
        std::lock_guard lock(mutex_);
        held_ = 0;
        released_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0;
    bool released_ = false;
};

class SaveImage : public ModelFixture {
protected:
    SaveImage()
    {
        model.image_writer().before_write = [this](const app::save_image_thread::img_item& item) {
            std::lock_guard lock(mutex_);
            written_.push_back(item);
            order_.push_back("written");
        };
        model.sequence_image_saved += [this](app::IViewBase*, app::VideoDeviceController&, const std::wstring&) {
            std::lock_guard lock(mutex_);
            order_.push_back("sequence_image_saved");
        };
        // 4 x 3, every pixel different: blue x, green y, red 100 + x + 10 y.
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) {
                uint8_t* p = frame.at(x, y);
                p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(100 + x + 10 * y), p[3] = 255;
            }
        }
    }

    // The selected fake camera's sequence, writing PNG images into the folder as fast as frames
    // come.
    app::ImageSequence& pngSeriesInto(const std::filesystem::path& folder)
    {
        std::filesystem::create_directories(folder);
        open_fake(L"Fake A");
        app::ImageSequence& sequence = model.selected_instance()->sequence;
        app::SequenceViewData settings = sequence.getSettings();
        settings.targetDirectory = helper::from_path(folder);
        settings.imageFiletype = L"PNG";
        settings.intervallSeconds = 0;
        sequence.setSettings(settings);
        return sequence;
    }

    std::vector<app::save_image_thread::img_item> written()
    {
        EXPECT_TRUE(model.wait_images_written(std::chrono::seconds(10)));
        std::lock_guard lock(mutex_);
        return written_;
    }
    std::vector<std::string> order()
    {
        std::lock_guard lock(mutex_);
        return order_;
    }
    std::wstring path(const std::string& name) const { return helper::from_path(home_ / name); }

    OwnedFrame frame{cvn_imagesource::RGB32, 4, 3};
    const DeviceID device{L"Fake A", L"1"};

private:
    std::mutex mutex_;
    std::vector<app::save_image_thread::img_item> written_;
    std::vector<std::string> order_;
};

TEST_F(SaveImage, TurnsByTheRotationCutToWholeDegreesAndFlips)
{
    struct Case {
        float rotation;
        bool vflip, hflip;
        int angle; // what reaches the converter
    };
    const Case cases[] = {
        {0.0f, false, false, 0},     {90.0f, false, false, 90},  {180.0f, false, false, 180},
        {270.0f, false, false, 270}, {270.9f, false, false, 270}, {45.0f, false, false, 0},
        {-90.0f, false, false, 0},   {0.0f, true, true, 0},      {90.0f, true, true, 90},
        {180.0f, true, true, 180},   {270.0f, true, true, 270},  {270.9f, true, true, 270},
        {45.0f, true, true, 0},      {90.0f, true, false, 90},   {90.0f, false, true, 90},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(model.save_image(frame.descriptor, {3.0f, c.rotation, c.vflip, c.hflip}, device, path("out.bmp"), 100));
        model.wait_images_written(std::chrono::seconds(10)); // a full queue would drop images
    }
    const auto items = written();
    ASSERT_EQ(items.size(), std::size(cases));
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& c = cases[i];
        const auto expected = ImageUtil::createOrientedRgba(frame.descriptor, c.angle, c.vflip, c.hflip);
        EXPECT_EQ(items[i].image->width, expected->width) << c.rotation;
        EXPECT_EQ(items[i].image->data, expected->data) << c.rotation << " " << c.vflip << c.hflip;
        EXPECT_EQ(items[i].quality, 100);
    }
    // Turned clockwise: the picture's bottom-left pixel becomes the top-left one; red first.
    const auto& turned = *items[1].image;
    EXPECT_EQ(turned.width, 3);
    EXPECT_EQ(turned.height, 4);
    EXPECT_EQ(std::vector<uint8_t>(turned.data.begin(), turned.data.begin() + 4), (std::vector<uint8_t>{120, 2, 0, 255}));
}

TEST_F(SaveImage, WithoutAnApplicationContextTheImageIsSavedWithoutOverlays)
{
    ScopedPlugins stand_in;
    ASSERT_TRUE(model.save_image(frame.descriptor, {}, device, path("plain.png"), 100));
    const auto items = written();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].image->data, ImageUtil::createOrientedRgba(frame.descriptor, 0, false, false)->data);
    EXPECT_TRUE(stand_in.plugins->calls().empty());
    EXPECT_TRUE(std::filesystem::exists(home_ / "plain.png"));
}

TEST_F(SaveImage, ThePluginsDrawIntoTheSavedImageInItsOwnColours)
{
    ensure_gui_application();
    auto context = std::make_shared<testsupport::TestApplicationContext>();
    testsupport::ScopedApplicationContext installed(context);
    ScopedPlugins stand_in;

    ASSERT_TRUE(model.save_image(frame.descriptor, {1.0f, 90.0f, false, false}, device, path("overlay.png"), 100));
    const auto items = written();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(context->graphicsCreated(), 1);
    EXPECT_EQ(stand_in.plugins->calls(), (Lines{"onRender Fake A (1)"}));
    const auto& image = *items[0].image;
    const auto pixel = [&](int x, int y) {
        const uint8_t* p = image.data.data() + size_t(y) * size_t(image.stride) + size_t(x) * 4;
        return std::vector<uint8_t>(p, p + 4);
    };
    EXPECT_EQ(pixel(0, 0), (std::vector<uint8_t>{255, 0, 0, 255})); // the stand-in's red stays red
    EXPECT_EQ(pixel(1, 1), (std::vector<uint8_t>{255, 0, 0, 255}));
    // Outside the square the turned picture: (2, 3) comes from the frame's (3, 0).
    EXPECT_EQ(pixel(2, 3), (std::vector<uint8_t>{103, 0, 3, 255}));
}

TEST_F(SaveImage, WithoutPluginsNoDrawingSurfaceIsMadeAndThePictureIsUnchanged)
{
    ensure_gui_application();
    auto context = std::make_shared<testsupport::TestApplicationContext>();
    testsupport::ScopedApplicationContext installed(context);

    ASSERT_TRUE(model.save_image(frame.descriptor, {1.0f, 270.0f, true, false}, device, path("bare.png"), 100));
    const auto items = written();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(context->graphicsCreated(), 0);
    EXPECT_EQ(items[0].image->data, ImageUtil::createOrientedRgba(frame.descriptor, 270, true, false)->data);
}

TEST_F(SaveImage, NothingIsQueuedForAnEmptySnapOrAnUnknownPixelType)
{
    EXPECT_FALSE(model.save_image(model.snap_image().descriptor(), {}, device, path("empty.png"), 100));
    OwnedFrame unknown(cvn_imagesource::RGB32, 4, 3);
    unknown.descriptor.type = cvn_imagesource::image_type(17);
    EXPECT_FALSE(model.save_image(unknown.descriptor, {}, device, path("unknown.png"), 100));
    EXPECT_TRUE(written().empty());
    EXPECT_FALSE(std::filesystem::exists(home_ / "empty.png"));
}

TEST_F(SaveImage, ASequenceImageIsAnnouncedOnceWrittenAndUsesTheSequencesQuality)
{
    open_fake(L"Fake A");
    const auto instance = model.selected_instance();
    const auto controller = instance->controller();
    controller->set_view_settings({1.0f, 180.0f, false, false});
    instance->sequence.setIntParameter(L"jpgQuality", 42);

    EXPECT_TRUE(model.save_sequence_image(controller, instance->sequence, frame.descriptor, path("seq.jpg")));
    const auto items = written();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].quality, 42);
    EXPECT_EQ(items[0].path, path("seq.jpg"));
    EXPECT_EQ(items[0].image->data, ImageUtil::createOrientedRgba(frame.descriptor, 180, false, false)->data);
    ASSERT_TRUE(wait_for_events("sequence_image_saved", 1));
    EXPECT_EQ(order(), (std::vector<std::string>{"written", "sequence_image_saved"}));
}

// The writer is slower than the frames (it sleeps before each image): a frame it has no room
// for takes no number, so the files on disk have no gaps and the series ends after as many files
// as it was set to; the sequence counts the frames it skipped; and no image is announced before
// its file is there.
TEST_F(SaveImage, ASequenceFasterThanItsWriterWritesGaplessNumbersAndAnnouncesOnlyWrittenFiles)
{
    const std::filesystem::path folder = home_ / "sequence";
    std::filesystem::create_directories(folder);
    OwnedFrame big(cvn_imagesource::RGB32, 64, 48, true, 0, 90);
    auto source = open_fake(L"A");
    app::ImageSequence& sequence = model.selected_instance()->sequence;
    app::SequenceViewData settings = sequence.getSettings();
    settings.targetDirectory = helper::from_path(folder);
    settings.imageFiletype = L"PNG";
    settings.intervallSeconds = 0;
    settings.endAfterFramesEnabled = true;
    settings.endFrames = 20; // more than the writer can hold while it writes one
    sequence.setSettings(settings);
    model.image_writer().before_write = [](const app::save_image_thread::img_item&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    };
    std::mutex mutex;
    std::vector<std::string> announced, unwritten;
    model.sequence_image_saved += [&](app::IViewBase*, app::VideoDeviceController&, const std::wstring& file) {
        const std::filesystem::path p = helper::to_path(file);
        std::lock_guard lock(mutex);
        announced.push_back(p.filename().string());
        if (!std::filesystem::exists(p))
            unwritten.push_back(p.filename().string());
    };

    sequence.start();
    model.start();
    source->stream(&big.descriptor);
    ASSERT_TRUE(wait_for_events("sequence_stopped", 1, std::chrono::seconds(60)));
    source->stream(nullptr);
    ASSERT_TRUE(model.wait_images_written(std::chrono::seconds(30)));

    std::set<std::string> expected, files;
    for (int i = 0; i < 20; ++i)
        expected.insert("Image_" + std::to_string(i) + ".png");
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.insert(entry.path().filename().string());
    EXPECT_EQ(files, expected);
    EXPECT_GT(sequence.skippedFrames(), 0u);
    EXPECT_FALSE(log_.contains("queue full")); // counted, not logged frame by frame
    std::lock_guard lock(mutex);
    EXPECT_EQ(announced.size(), 20u);
    EXPECT_TRUE(unwritten.empty()) << "announced before written: " << testing::PrintToString(unwritten);
}

// A full disk or a folder that went: once an image of a series cannot be written, the images
// the series queued after it are neither encoded nor tried. The user is told once, the log has
// one error, and the timer dock counts what was dropped.
TEST_F(SaveImage, AFailedSequenceImageDropsTheImagesQueuedAfterItUnwritten)
{
    const std::filesystem::path folder = home_ / "sequence";
    app::ImageSequence& sequence = pngSeriesInto(folder);
    const auto controller = model.selected_instance()->controller();
    sequence.start();
    WriterGate gate(model);
    std::atomic<int> told{0};
    model.sequence_write_failed +=
        [&](app::IViewBase*, const cvn_imagesource::DeviceID&, const app::SaveFailure&) { ++told; };
    const auto image = [&](size_t i) { return helper::from_path(folder / ("Image_" + std::to_string(i) + ".png")); };

    // The writer holds the first image while a full queue waits behind it; then the folder goes.
    ASSERT_TRUE(model.save_sequence_image(controller, sequence, frame.descriptor, image(0)));
    ASSERT_TRUE(gate.waitHeld(1));
    for (size_t i = 1; i <= app::save_image_thread::queue_limit; ++i)
        ASSERT_TRUE(model.save_sequence_image(controller, sequence, frame.descriptor, image(i))) << i;
    std::filesystem::remove_all(folder);
    log_.clear();
    gate.release();
    ASSERT_TRUE(model.wait_images_written(std::chrono::seconds(30)));

    EXPECT_EQ(gate.held(), 1);
    EXPECT_EQ(told.load(), 1);
    EXPECT_EQ(log_.count(spdlog::level::err), 1u) << testing::PrintToString(log_.texts());
    EXPECT_FALSE(sequence.isRunning());
    EXPECT_EQ(sequence.droppedImages(), app::save_image_thread::queue_limit);
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// A stopped series is done with once the writer has written, failed or dropped each of its
// images; until then the images still queued may change what the series leaves. What it did not
// write counts the image that failed with those dropped after it, as the user's box counts them.
TEST_F(SaveImage, AStoppedSeriesIsFinishedOnceTheWriterIsDoneWithItsImages)
{
    const std::filesystem::path folder = home_ / "sequence";
    app::ImageSequence& sequence = pngSeriesInto(folder);
    const auto controller = model.selected_instance()->controller();
    WriterGate gate(model);
    const auto image = [&](size_t i) { return helper::from_path(folder / ("Image_" + std::to_string(i) + ".png")); };
    // The writer holds the series' first image, the second waits behind it, and the series stops.
    const auto stopWithTwoInTheWriter = [&] {
        gate.close();
        sequence.start();
        EXPECT_FALSE(sequence.finished()) << "a series that runs";
        EXPECT_TRUE(model.save_sequence_image(controller, sequence, frame.descriptor, image(0)));
        EXPECT_TRUE(gate.waitHeld(1));
        EXPECT_TRUE(model.save_sequence_image(controller, sequence, frame.descriptor, image(1)));
        sequence.stop();
        EXPECT_FALSE(sequence.finished());
    };
    const auto release = [&] {
        gate.release();
        ASSERT_TRUE(model.wait_images_written(std::chrono::seconds(30)));
    };

    stopWithTwoInTheWriter();
    release();
    EXPECT_TRUE(sequence.finished());
    EXPECT_EQ(sequence.imagesNotWritten(), 0u);

    // The folder goes: the first image fails, the second is dropped after it.
    stopWithTwoInTheWriter();
    std::filesystem::remove_all(folder);
    release();
    EXPECT_TRUE(sequence.finished());
    EXPECT_EQ(sequence.droppedImages(), 1u);
    EXPECT_EQ(sequence.imagesNotWritten(), 2u);
}

} // namespace
