// Saving images: the turn by the view settings, the plug-ins' overlays and the hand-over to the
// image writer, for snapshots and sequence images.

#include "model/main_model.h"

#include "helper/utf8.h"
#include "imageutil/image_util.h"
#include "model/save_image_thread.h"

#include "main_model_fixture.h"
#include "support/test_application_context.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace model_test;
using cvn_imagesource::DeviceID;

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

TEST_F(SaveImage, ASequenceImageIsAnnouncedFirstAndUsesTheSequencesQuality)
{
    open_fake(L"Fake A");
    const auto instance = model.selected_instance();
    const auto controller = instance->controller();
    controller->set_view_settings({1.0f, 180.0f, false, false});
    instance->sequence.setIntParameter(L"jpgQuality", 42);

    model.save_sequence_image(controller, instance->sequence, frame.descriptor, path("seq.jpg"));
    const auto items = written();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].quality, 42);
    EXPECT_EQ(items[0].path, path("seq.jpg"));
    EXPECT_EQ(items[0].image->data, ImageUtil::createOrientedRgba(frame.descriptor, 180, false, false)->data);
    EXPECT_EQ(order(), (std::vector<std::string>{"sequence_image_saved", "written"}));
}

} // namespace
