// Frames larger than the driver's largest image: how far they are reduced, what the reduced copy
// holds for every pixel type the live view shows, and the hand-off that fills the display
// buffers with such copies while every other frame goes its usual way.

#include "liveview/frame_reduction.h"
#include "liveview/live_view_controller.h"

#include "liveview_test_support.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using app::FrameReduction;
using app::frameReduction;
using app::reduceFrame;
using cvn_imagesource::image_type;
using liveviewtest::formatOf;
using liveviewtest::TestFrame;

struct ReductionCase {
    const char* name;
    image_type type;
    int32_t width;
    int32_t height;
    int32_t limit;
    FrameReduction expected;
};

TEST(FrameReduction, StepAndSizeOfTheCopy)
{
    const ReductionCase cases[] = {
        {"fits", image_type::RGB32, 16384, 16384, 16384, {1, 16384, 16384}},
        {"no limit known", image_type::RGB32, 20000, 600, 0, {1, 20000, 600}},
        {"wide grey", image_type::MONO8, 20000, 600, 16384, {2, 10000, 300}},
        {"tall colour", image_type::RGB24, 100, 70000, 16384, {5, 20, 14000}},
        {"odd sizes keep whole pixels", image_type::RGB64, 16385, 7, 16384, {2, 8193, 4}},
        // Bayer mosaics in whole 2 x 2 cells: an odd last column and row are left out.
        {"mosaic", image_type::RGGB8, 20001, 601, 16384, {2, 10000, 300}},
        {"mosaic, three cells to one", image_type::BGGR16, 40000, 40, 16384, {3, 13334, 14}},
        // Packed YUV in pixel pairs.
        {"pixel pairs", image_type::YUY2, 40000, 10, 16384, {3, 13334, 4}},
        {"a limit below one cell", image_type::GBRG8, 20, 20, 1, {0, 20, 20}},
        {"a limit of one pixel", image_type::MONO16, 20, 20, 1, {20, 1, 1}},
    };
    for (const ReductionCase& c : cases) {
        const FrameReduction got = frameReduction(c.type, c.width, c.height, c.limit);
        EXPECT_EQ(got, c.expected) << c.name << ": step " << got.step << ", " << got.width << " x " << got.height;
        if (got.step > 1) {
            EXPECT_LE(got.width, c.limit) << c.name;
            EXPECT_LE(got.height, c.limit) << c.name;
        }
    }
}

TEST(FrameReduction, TheStepIsTheSmallestThatFits)
{
    for (const image_type type : {image_type::MONO8, image_type::RGGB16, image_type::YUY2}) {
        for (const int32_t width : {16385, 20000, 33000, 50001, 70000}) {
            const FrameReduction got = frameReduction(type, width, 500, 16384);
            ASSERT_GE(got.step, 2);
            EXPECT_LE(got.width, 16384) << type << " " << width;
            if (got.step > 2) {
                // One step less leaves the copy too wide: units of the type, kept every (step - 1)th.
                const int32_t unit = type == image_type::MONO8 ? 1 : 2;
                const int32_t units = width / unit;
                const int32_t finer = (units + got.step - 2) / (got.step - 1) * unit;
                EXPECT_GT(finer, 16384) << type << " " << width;
            }
        }
    }
}

// A frame whose every byte tells where it is: the pixel's column and row and the byte's place.
TestFrame numberedFrame(image_type type, int32_t width, int32_t height, bool bottomUp)
{
    TestFrame f(type, width, height, 0, bottomUp);
    const int32_t bpp = cvn_imagesource::bytes_per_pixel(type);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = f.descriptor.row(y);
        for (int32_t x = 0; x < width; ++x)
            for (int32_t b = 0; b < bpp; ++b)
                row[x * bpp + b] = uint8_t(x * 7 + y * 13 + b * 3);
    }
    return f;
}

struct UnitCase {
    image_type type;
    int32_t unitX;
    int32_t unitY;
};

TEST(FrameReduction, TheCopyKeepsWholeUnitsOfEveryDisplayType)
{
    const UnitCase cases[] = {
        {image_type::RGB24, 1, 1},  {image_type::RGB32, 1, 1},  {image_type::RGB64, 1, 1},  {image_type::MONO8, 1, 1},
        {image_type::MONO16, 1, 1}, {image_type::RGGB8, 2, 2},  {image_type::GRBG8, 2, 2},  {image_type::GBRG8, 2, 2},
        {image_type::BGGR8, 2, 2},  {image_type::RGGB16, 2, 2}, {image_type::GRBG16, 2, 2}, {image_type::GBRG16, 2, 2},
        {image_type::BGGR16, 2, 2}, {image_type::YUY2, 2, 1},
    };
    constexpr int32_t Width = 61;
    constexpr int32_t Height = 23;
    constexpr int32_t Limit = 20;
    for (const UnitCase& c : cases) {
        for (const bool bottomUp : {false, true}) {
            const std::string name = cvn_imagesource::image_type_to_string(c.type) + std::to_string(int(c.type)) +
                                     (bottomUp ? " bottom-up" : "");
            const TestFrame frame = numberedFrame(c.type, Width, Height, bottomUp);
            const FrameReduction shown = frameReduction(c.type, Width, Height, Limit);
            ASSERT_GT(shown.step, 1) << name;
            const int32_t bpp = cvn_imagesource::bytes_per_pixel(c.type);
            // Two bytes more per row, which the copy must leave alone.
            const int32_t stride = shown.width * bpp + 2;
            std::vector<uint8_t> copy(size_t(stride) * size_t(shown.height), 0xEE);
            reduceFrame(frame.descriptor, shown.step, copy.data(), stride, shown.width, shown.height);
            for (int32_t y = 0; y < shown.height; ++y) {
                const int32_t sourceY = (y / c.unitY) * shown.step * c.unitY + y % c.unitY;
                const uint8_t* source = frame.descriptor.row(sourceY);
                const uint8_t* row = copy.data() + size_t(y) * size_t(stride);
                for (int32_t x = 0; x < shown.width; ++x) {
                    const int32_t sourceX = (x / c.unitX) * shown.step * c.unitX + x % c.unitX;
                    ASSERT_EQ(std::memcmp(row + x * bpp, source + sourceX * bpp, size_t(bpp)), 0)
                        << name << " at (" << x << ", " << y << ") from (" << sourceX << ", " << sourceY << ")";
                }
                EXPECT_EQ(row[stride - 1], 0xEE) << name;
                EXPECT_EQ(row[stride - 2], 0xEE) << name;
            }
        }
    }
}

TEST(FrameReduction, NeverReadsBeyondAShorterFrame)
{
    // The copy was sized for a larger format; the frame that came is smaller in both directions.
    const TestFrame frame = numberedFrame(image_type::RGB32, 9, 5, false);
    std::vector<uint8_t> copy(size_t(10) * 4 * 10, 0xEE);
    reduceFrame(frame.descriptor, 2, copy.data(), 10 * 4, 10, 10);
    // Columns 0, 2, 4, 6 and 8 of rows 0, 2 and 4; nothing else is written.
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 10; ++x) {
            const uint8_t* got = copy.data() + size_t(y) * 40 + size_t(x) * 4;
            if (x < 5 && y < 3)
                EXPECT_EQ(std::memcmp(got, frame.descriptor.row(y * 2) + x * 2 * 4, 4), 0) << x << ", " << y;
            else
                EXPECT_EQ(got[0], 0xEE) << x << ", " << y;
        }
}

// The hand-off: a frame larger than the largest image fills display buffers of the reduced size,
// through the direct buffer and through the pool; a frame that fits keeps its own size.
class ReducedHandoff : public ::testing::Test {
protected:
    ReducedHandoff() : installed(context) {}

    struct Upload {
        int32_t width = 0;
        int32_t height = 0;
        std::vector<uint8_t> bytes;
        int32_t stride = 0;
    };

    std::optional<Upload> paint()
    {
        std::optional<Upload> got;
        controller->uploadNewestFrame([&](const std::shared_ptr<cvngx::IImageBuffer>& buffer) {
            const uint8_t* bytes = liveviewtest::bytesOf(buffer);
            got = Upload{buffer->width(),
                         buffer->height(),
                         {bytes, bytes + size_t(buffer->stride()) * size_t(buffer->height())},
                         buffer->stride()};
        });
        return got;
    }

    void handIn(const TestFrame& frame)
    {
        // Beyond the throttle's interval for any frame size here.
        clock.advanceUs(200000);
        controller->updateBuffer(
            frame.descriptor, formatOf(frame.descriptor.type, frame.descriptor.width, frame.descriptor.height), false);
    }

    std::shared_ptr<liveviewtest::PixelBufferContext> context = std::make_shared<liveviewtest::PixelBufferContext>();
    testsupport::ScopedApplicationContext installed;
    liveviewtest::ManualClock clock;
    std::shared_ptr<liveviewtest::FakeLiveView> view = std::make_shared<liveviewtest::FakeLiveView>();
    std::shared_ptr<app::LiveViewController> controller =
        std::make_shared<app::LiveViewController>(view, clock.function());
};

TEST_F(ReducedHandoff, AnOversizedFrameFillsReducedBuffersOnBothWays)
{
    // Until a paint tells the driver's own limit, what graphics cards commonly take: 16384.
    const TestFrame frame = numberedFrame(image_type::GRBG8, 20000, 8, false);
    const FrameReduction shown = frameReduction(image_type::GRBG8, 20000, 8, cvngx::CommonMaxImageSize);
    ASSERT_EQ(shown, (FrameReduction{2, 10000, 4}));
    std::vector<uint8_t> expected(size_t(shown.width) * size_t(shown.height));
    reduceFrame(frame.descriptor, shown.step, expected.data(), shown.width, shown.width, shown.height);

    handIn(frame); // the direct buffer
    std::optional<Upload> got = paint();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->width, shown.width);
    EXPECT_EQ(got->height, shown.height);
    EXPECT_EQ(got->bytes, expected);

    handIn(frame); // the pool, built by that paint
    got = paint();
    ASSERT_TRUE(got);
    EXPECT_EQ(context->made(), 3);
    EXPECT_EQ(got->width, shown.width);
    EXPECT_EQ(got->bytes, expected);
}

TEST_F(ReducedHandoff, AFrameThatFitsKeepsItsSize)
{
    TestFrame frame(image_type::MONO8, 16384, 4);
    frame.fillWith(0x5A);
    handIn(frame);
    std::optional<Upload> got = paint();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->width, 16384);
    EXPECT_EQ(got->height, 4);
    EXPECT_EQ(got->bytes, std::vector<uint8_t>(size_t(16384) * 4, 0x5A));
}

TEST_F(ReducedHandoff, AnOversizedFrameOfAnotherTypeIsReducedThenConverted)
{
    // The format says RGB32, the frame comes as RGB24: reduced in its own type, then converted.
    TestFrame frame(image_type::RGB24, 20000, 2);
    for (int32_t x = 0; x < 20000; ++x)
        for (int32_t y = 0; y < 2; ++y) {
            uint8_t* p = frame.descriptor.row(y) + x * 3;
            p[0] = uint8_t(x);
            p[1] = uint8_t(x >> 8);
            p[2] = 0x33;
        }
    clock.advanceUs(200000);
    controller->updateBuffer(frame.descriptor, formatOf(image_type::RGB32, 20000, 2), false);
    const std::optional<Upload> got = paint();
    ASSERT_TRUE(got);
    ASSERT_EQ(got->width, 10000);
    ASSERT_EQ(got->height, 1);
    for (int32_t x = 0; x < 10000; x += 1237) {
        const uint8_t* p = got->bytes.data() + size_t(x) * 4;
        EXPECT_EQ(p[0], uint8_t(2 * x)) << x;
        EXPECT_EQ(p[1], uint8_t((2 * x) >> 8)) << x;
        EXPECT_EQ(p[2], 0x33) << x;
    }
}

} // namespace
