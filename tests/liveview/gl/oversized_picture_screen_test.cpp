// A 20000 x 600 picture, wider than any texture Mesa makes (16384), read back from the X server:
// the view shows its pattern where the picture has it, at the picture's own size, from the left
// end to the right end, for every pixel type the live view shows, through the direct buffer and
// through the pool.

#include "live_view_gl_support.h"
#include "screen_reader.h"

#include "imageutil/image_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

namespace {

using cvn_imagesource::image_type;
using liveviewtest::TestFrame;

constexpr int32_t Width = 20000;
constexpr int32_t Height = 600;
constexpr int32_t StripeWidth = 500;

struct Rgb {
    uint8_t r, g, b;
};

// Colours far apart, and grey levels far apart for the grey types; none near the view's
// background (37, 37, 38).
constexpr Rgb Palette[] = {{220, 40, 40},  {40, 200, 60},   {50, 60, 220},
                           {230, 220, 50}, {235, 235, 235}, {150, 30, 170}};
constexpr uint8_t Greys[] = {0, 80, 120, 160, 200, 245};
constexpr int PaletteSize = 6;

// Stripes 500 pixels wide; the lower half two colours further on, so rows and columns both tell
// where they are. `shift` moves every colour on, to tell two frames apart.
int colourIndex(int32_t x, int32_t y, int shift)
{
    return (x / StripeWidth + (y >= Height / 2 ? 2 : 0) + shift) % PaletteSize;
}

bool isGrey(image_type type) { return type == image_type::MONO8 || type == image_type::MONO16; }

// The YUV of a palette colour (full range), and the colour the view shows for it.
void toYuv(Rgb c, uint8_t& y, uint8_t& u, uint8_t& v)
{
    const auto clamp = [](int value) { return uint8_t(std::min(255, std::max(0, value))); };
    y = clamp((77 * c.r + 150 * c.g + 29 * c.b) / 256);
    u = clamp(128 + (-43 * c.r - 85 * c.g + 128 * c.b) / 256);
    v = clamp(128 + (128 * c.r - 107 * c.g - 21 * c.b) / 256);
}

Rgb shownColour(image_type type, int index)
{
    if (isGrey(type))
        return {Greys[index], Greys[index], Greys[index]};
    if (type == image_type::YUY2) {
        uint8_t y = 0, u = 0, v = 0, rgba[4] = {};
        toYuv(Palette[index], y, u, v);
        ImageUtil::yuvToRgba(y, u, v, rgba);
        return {rgba[0], rgba[1], rgba[2]};
    }
    return Palette[index];
}

void put16(uint8_t* p, uint8_t value)
{
    const uint16_t wide = uint16_t(value * 257);
    p[0] = uint8_t(wide & 0xFF);
    p[1] = uint8_t(wide >> 8);
}

TestFrame makeFrame(image_type type, int shift)
{
    TestFrame frame(type, Width, Height);
    const auto cell = cvn_imagesource::bayer_pattern(type);
    const int32_t bpp = cvn_imagesource::bytes_per_pixel(type);
    for (int32_t y = 0; y < Height; ++y) {
        uint8_t* row = frame.descriptor.row(y);
        for (int32_t x = 0; x < Width; ++x) {
            const int index = colourIndex(x, y, shift);
            const Rgb c = Palette[index];
            uint8_t* p = row + size_t(x) * size_t(bpp);
            if (cell) {
                const cvn_imagesource::bayer_color at = cell->at(size_t(x), size_t(y));
                const uint8_t sample = at == cvn_imagesource::bayer_color::red     ? c.r
                                       : at == cvn_imagesource::bayer_color::green ? c.g
                                                                                   : c.b;
                if (bpp == 1)
                    p[0] = sample;
                else
                    put16(p, sample);
                continue;
            }
            switch (type) {
            case image_type::RGB24:
                p[0] = c.b, p[1] = c.g, p[2] = c.r;
                break;
            case image_type::RGB32:
                p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = 0xFF;
                break;
            case image_type::RGB64:
                put16(p, c.b), put16(p + 2, c.g), put16(p + 4, c.r), put16(p + 6, 0xFF);
                break;
            case image_type::MONO8:
                p[0] = Greys[index];
                break;
            case image_type::MONO16:
                put16(p, Greys[index]);
                break;
            case image_type::YUY2: {
                uint8_t yy = 0, u = 0, v = 0;
                toYuv(c, yy, u, v);
                p[0] = yy;
                p[1] = (x % 2 == 0) ? u : v;
                break;
            }
            default:
                break;
            }
        }
    }
    return frame;
}

class OversizedPictureOnScreen : public liveviewgltest::LiveViewGl, public ::testing::WithParamInterface<image_type> {
protected:
    static void SetUpTestSuite()
    {
        screentest::ownDisplayBeforeTheApplication();
        LiveViewGl::SetUpTestSuite();
    }

    // Whether the screen shows the picture's pattern at every point of the view that the picture
    // covers, away from the stripes' edges (the reduced copy keeps every other pixel).
    ::testing::AssertionResult showsPattern(int shift)
    {
        // Before the picture's upload the view's coordinates are not the picture's.
        if (controller->imageSize() != cvngx::Vec2f{float(Width), float(Height)})
            return ::testing::AssertionFailure()
                   << "the view does not show a " << Width << " x " << Height << " picture";
        const QImage shot = screentest::grabScreen();
        const image_type type = GetParam();
        const cvngx::Vec2f size = view->physicalSize();
        int checked = 0;
        for (float vy = 6.0f; vy < size.y - 6.0f; vy += 11.0f) {
            for (float vx = 6.0f; vx < size.x - 6.0f; vx += 13.0f) {
                const cvngx::Vec2f p = controller->viewToImage({vx + 0.5f, vy + 0.5f});
                const int32_t x = int32_t(p.x);
                const int32_t y = int32_t(p.y);
                if (p.x < 6.0f || p.y < 6.0f || x >= Width - 6 || y >= Height - 6)
                    continue;
                if (x % StripeWidth < 6 || x % StripeWidth >= StripeWidth - 6 || std::abs(y - Height / 2) < 6)
                    continue;
                const Rgb expected = shownColour(type, colourIndex(x, y, shift));
                const QRgb got = screentest::pixelOf(shot, *view, {vx + 0.5f, vy + 0.5f});
                const auto near = [](int a, int b) { return std::abs(a - b) <= 24; };
                if (!near(qRed(got), expected.r) || !near(qGreen(got), expected.g) || !near(qBlue(got), expected.b))
                    return ::testing::AssertionFailure()
                           << "picture point (" << x << ", " << y << ") shows " << qRed(got) << "," << qGreen(got)
                           << "," << qBlue(got) << " instead of " << int(expected.r) << "," << int(expected.g) << ","
                           << int(expected.b);
                ++checked;
            }
        }
        if (checked < 100)
            return ::testing::AssertionFailure() << "only " << checked << " points of the picture are in view";
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult showsPatternSoon(int shift)
    {
        view->update();
        (void)QTest::qWaitFor([&] { return bool(showsPattern(shift)); }, 60000);
        return showsPattern(shift);
    }

    void pan(float dx) { view->drag.raise(view.get(), cvngx::Vec2f{dx, 0.0f}); }
};

TEST_P(OversizedPictureOnScreen, ShowsThePatternOfTheWholePictureAtItsOwnSize)
{
    showView(480, 320);
    {
        const TestFrame first = makeFrame(GetParam(), 0);
        handIn(first);
    }
    EXPECT_TRUE(showsPatternSoon(0)) << "the middle, from the direct buffer";
    EXPECT_EQ(controller->imageSize(), (cvngx::Vec2f{float(Width), float(Height)}));
    EXPECT_EQ(controller->pictureNotShown(), (cvngx::Vec2i{0, 0}));
    pan(-float(Width));
    EXPECT_TRUE(showsPatternSoon(0)) << "the right end";
    EXPECT_NEAR(controller->viewToImage(view->physicalSize()).x, float(Width), 1.0f);

    {
        // The throttle's interval grows with the frame's bytes.
        clock.advanceUs(200000);
        const TestFrame second = makeFrame(GetParam(), 1);
        handIn(second);
    }
    EXPECT_TRUE(showsPatternSoon(1)) << "the right end, from the pool";
    pan(float(Width));
    EXPECT_TRUE(showsPatternSoon(1)) << "the left end, from the pool";
    EXPECT_NEAR(controller->viewToImage({0.0f, 0.0f}).x, 0.0f, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(EveryDisplayType, OversizedPictureOnScreen,
                         ::testing::Values(image_type::RGB24, image_type::RGB32, image_type::RGB64, image_type::MONO8,
                                           image_type::MONO16, image_type::RGGB8, image_type::GRBG8, image_type::GBRG8,
                                           image_type::BGGR8, image_type::RGGB16, image_type::GRBG16,
                                           image_type::GBRG16, image_type::BGGR16, image_type::YUY2),
                         [](const ::testing::TestParamInfo<image_type>& info) {
                             return info.param == image_type::YUY2 ? std::string("YUY2")
                                                                   : cvn_imagesource::image_type_to_string(info.param);
                         });

} // namespace
