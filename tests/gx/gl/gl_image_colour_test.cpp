// Pictures of every pixel format reach the screen in their colour: a uniform field of each is
// uploaded (from memory and through a pixel buffer), drawn 1:1 and read back pixel by pixel.

#include "gl_test_support.h"

#include "gx/opengl/gl_image.h"
#include "gx/opengl/gl_image_uniforms.h"
#include "gx/opengl/gl_pixel_buffer.h"
#include "imageutil/image_util.h"

#include <GL/glew.h>

#include <cstring>
#include <functional>

using namespace cvngx;
using namespace cvngx::OpenGL;
using gltest::Rgba;

namespace {

constexpr int32_t FieldSize = 16;

struct Field {
    PixelFormat format;
    int32_t bytesPerRow;
    // The bytes of one row at column x of row y.
    std::function<void(uint8_t* row, int32_t y)> fillRow;
    Rgba expected;
    int tolerance;
};

void put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Which colour a Bayer format samples at (x, y): 0 red, 1 green, 2 blue.
int bayerColour(PixelFormat format, int32_t x, int32_t y)
{
    const Vec2<float> red = *firstRed(format);
    const int cx = (x + int(red.x)) & 1;
    const int cy = (y + int(red.y)) & 1;
    return cx == 0 && cy == 0 ? 0 : (cx == 1 && cy == 1 ? 2 : 1);
}

// Two 12-bit values in three bytes, in the first (high bits first) or second (low bits first) layout.
void pack12(uint8_t* p, uint16_t a, uint16_t b, bool lowFirst)
{
    if (lowFirst) {
        p[0] = uint8_t(a & 0xFF);
        p[1] = uint8_t((a >> 8) | ((b & 0xF) << 4));
        p[2] = uint8_t(b >> 4);
    } else {
        p[0] = uint8_t(a >> 4);
        p[1] = uint8_t((a & 0xF) | ((b & 0xF) << 4));
        p[2] = uint8_t(b >> 4);
    }
}

Field rgb24(uint8_t r, uint8_t g, uint8_t b)
{
    return {PixelFormat_RGB24, FieldSize * 3, [=](uint8_t* row, int32_t) {
                for (int32_t x = 0; x < FieldSize; ++x) {
                    row[x * 3] = b;
                    row[x * 3 + 1] = g;
                    row[x * 3 + 2] = r;
                }
            },
            {r, g, b, 255}, 0};
}

Field rgb32(uint8_t r, uint8_t g, uint8_t b)
{
    return {PixelFormat_RGB32, FieldSize * 4, [=](uint8_t* row, int32_t) {
                for (int32_t x = 0; x < FieldSize; ++x) {
                    const uint8_t px[] = {b, g, r, 255};
                    std::memcpy(row + x * 4, px, 4);
                }
            },
            {r, g, b, 255}, 0};
}

// The fourth sample is 0: it is not alpha, so the picture must still be opaque.
Field rgb64(uint16_t r, uint16_t g, uint16_t b, Rgba expected)
{
    return {PixelFormat_RGB64, FieldSize * 8, [=](uint8_t* row, int32_t) {
                for (int32_t x = 0; x < FieldSize; ++x) {
                    put16(row + x * 8, b);
                    put16(row + x * 8 + 2, g);
                    put16(row + x * 8 + 4, r);
                    put16(row + x * 8 + 6, 0);
                }
            },
            expected, 1};
}

Field mono8(uint8_t v)
{
    return {PixelFormat_MONO8, FieldSize, [=](uint8_t* row, int32_t) { std::memset(row, v, FieldSize); },
            {v, v, v, 255}, 1};
}

Field mono16(uint16_t v, uint8_t expected)
{
    return {PixelFormat_MONO16, FieldSize * 2, [=](uint8_t* row, int32_t) {
                for (int32_t x = 0; x < FieldSize; ++x)
                    put16(row + x * 2, v);
            },
            {expected, expected, expected, 255}, 1};
}

Field bayer8(PixelFormat format, Rgba colour)
{
    return {format, FieldSize, [=](uint8_t* row, int32_t y) {
                for (int32_t x = 0; x < FieldSize; ++x)
                    row[x] = colour[size_t(bayerColour(format, x, y))];
            },
            colour, 1};
}

Field bayer16(PixelFormat format, Rgba colour)
{
    return {format, FieldSize * 2, [=](uint8_t* row, int32_t y) {
                for (int32_t x = 0; x < FieldSize; ++x)
                    put16(row + x * 2, uint16_t(colour[size_t(bayerColour(format, x, y))] * 257));
            },
            colour, 1};
}

// 12-bit samples of the 8-bit colour times 16 plus 8: half a step above, so rounding shows.
Field packed12(PixelFormat format, Rgba colour)
{
    const bool lowFirst = format == PixelFormat_MONO12_PACKED_ALT || format >= PixelFormat_RGGB12_PACKED_ALT;
    const bool mosaic = firstRed(format).has_value();
    return {format, FieldSize * 3 / 2, [=](uint8_t* row, int32_t y) {
                auto sample = [&](int32_t x) {
                    const uint8_t v = mosaic ? colour[size_t(bayerColour(format, x, y))] : colour[0];
                    return uint16_t(v * 16 + 8);
                };
                for (int32_t x = 0; x < FieldSize; x += 2)
                    pack12(row + x / 2 * 3, sample(x), sample(x + 1), lowFirst);
            },
            mosaic ? colour : Rgba{colour[0], colour[0], colour[0], 255}, 1};
}

Field yuy2(uint8_t y, uint8_t u, uint8_t v)
{
    uint8_t rgba[4];
    ImageUtil::yuvToRgba(y, u, v, rgba);
    return {PixelFormat_YUY2, FieldSize * 2, [=](uint8_t* row, int32_t) {
                for (int32_t x = 0; x < FieldSize; x += 2) {
                    const uint8_t px[] = {y, u, y, v};
                    std::memcpy(row + x * 2, px, 4);
                }
            },
            {rgba[0], rgba[1], rgba[2], 255}, 1};
}

struct Case {
    const char* name;
    Field field;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Rgba kOrange{200, 120, 40, 255};

std::vector<Case> cases()
{
    return {
        {"RGB24_red", rgb24(255, 0, 0)},
        {"RGB24_mixed", rgb24(10, 130, 250)},
        {"RGB32_red", rgb32(255, 0, 0)},
        {"RGB32_mixed", rgb32(10, 130, 250)},
        {"RGB64_red", rgb64(65535, 0, 0, {255, 0, 0, 255})},
        {"RGB64_mixed", rgb64(10 * 257, 130 * 257, 250 * 257, {10, 130, 250, 255})},
        {"MONO8", mono8(100)},
        {"MONO16", mono16(100 * 257 + 100, 100)},
        {"RGGB8", bayer8(PixelFormat_RGGB8, kOrange)},
        {"GRBG8", bayer8(PixelFormat_GRBG8, kOrange)},
        {"GBRG8", bayer8(PixelFormat_GBRG8, kOrange)},
        {"BGGR8", bayer8(PixelFormat_BGGR8, kOrange)},
        {"RGGB16", bayer16(PixelFormat_RGGB16, kOrange)},
        {"GRBG16", bayer16(PixelFormat_GRBG16, kOrange)},
        {"GBRG16", bayer16(PixelFormat_GBRG16, kOrange)},
        {"BGGR16", bayer16(PixelFormat_BGGR16, kOrange)},
        {"YUY2", yuy2(120, 90, 170)},
        {"YUY2_clamped", yuy2(240, 30, 250)},
        {"MONO12_PACKED", packed12(PixelFormat_MONO12_PACKED, {90, 0, 0, 255})},
        {"MONO12_PACKED_ALT", packed12(PixelFormat_MONO12_PACKED_ALT, {90, 0, 0, 255})},
        {"RGGB12_PACKED", packed12(PixelFormat_RGGB12_PACKED, kOrange)},
        {"GRBG12_PACKED", packed12(PixelFormat_GRBG12_PACKED, kOrange)},
        {"GBRG12_PACKED", packed12(PixelFormat_GBRG12_PACKED, kOrange)},
        {"BGGR12_PACKED", packed12(PixelFormat_BGGR12_PACKED, kOrange)},
        {"RGGB12_PACKED_ALT", packed12(PixelFormat_RGGB12_PACKED_ALT, kOrange)},
        {"BGGR12_PACKED_ALT", packed12(PixelFormat_BGGR12_PACKED_ALT, kOrange)},
    };
}

class GlImageColour : public gltest::GlTest, public ::testing::WithParamInterface<Case> {
protected:
    std::vector<uint8_t> bytes(const Field& f)
    {
        std::vector<uint8_t> data(size_t(f.bytesPerRow) * FieldSize);
        for (int32_t y = 0; y < FieldSize; ++y)
            f.fillRow(data.data() + size_t(y) * size_t(f.bytesPerRow), y);
        return data;
    }

    // Every pixel of the field as drawn at (0, 0) must show the colour.
    void expectField(const Field& f, const char* how)
    {
        driver->finish();
        const std::vector<uint8_t> shown = target->pixels();
        int wrong = 0;
        for (int32_t y = 0; y < FieldSize && wrong < 3; ++y)
            for (int32_t x = 0; x < FieldSize && wrong < 3; ++x) {
                const uint8_t* p = shown.data() + (size_t(y) * Width + size_t(x)) * 4;
                const auto result = gltest::near({p[0], p[1], p[2], p[3]}, f.expected, f.tolerance);
                if (!result) {
                    ADD_FAILURE() << how << " at " << x << "," << y << ": " << result.message();
                    ++wrong;
                }
            }
        // Nothing beyond the field.
        EXPECT_EQ(target->pixel(FieldSize + 1, FieldSize + 1), (Rgba{0, 0, 0, 255})) << how;
    }
};

TEST_P(GlImageColour, UniformFieldFromMemory)
{
    const Field f = GetParam().field;
    const std::vector<uint8_t> data = bytes(f);
    auto image = driver->createSharedImage(FieldSize, FieldSize, f.format, DefaultImageFlags);
    image->upload(data.data(), FieldSize, FieldSize, f.bytesPerRow, f.format, 0);
    driver->setBlendMode(BlendMode_Alpha);
    driver->setColor(255, 255, 255);
    driver->setOpacity(1);
    driver->drawImage(image.get(), 0, 0);
    expectField(f, "from memory");
}

TEST_P(GlImageColour, UniformFieldThroughAPixelBuffer)
{
    const Field f = GetParam().field;
    const std::vector<uint8_t> data = bytes(f);
    // The image starts as another format and size: the buffer's upload re-creates it.
    auto image = driver->createSharedImage(4, 4, PixelFormat_RGB32, DefaultImageFlags);
    Pixelbuffer buffer(FieldSize, FieldSize, f.bytesPerRow, f.format, 0);
    std::memcpy(buffer.lock(), data.data(), data.size());
    buffer.unlock();
    image->upload(&buffer, 0);
    EXPECT_EQ(image->format(), f.format);
    driver->setBlendMode(BlendMode_None);
    driver->drawImage(image.get(), 0, 0);
    expectField(f, "through a pixel buffer");
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, GlImageColour, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

using GlImageDrawing = gltest::GlTest;

// Glyph pages are white with their coverage in alpha and take the colour of the text.
TEST_F(GlImageDrawing, TheColourMultipliesThePictureAndItsAlphaIsUsed)
{
    std::vector<uint8_t> glyph(8 * 8 * 4);
    for (size_t i = 0; i < glyph.size(); i += 4) {
        glyph[i] = glyph[i + 1] = glyph[i + 2] = 255;
        glyph[i + 3] = 128;
    }
    auto page = driver->createSharedImage(8, 8, PixelFormat_RGB32, DefaultImageFlags);
    page->upload(glyph.data(), 8, 8, 32, PixelFormat_RGB32, 0);
    driver->setBlendMode(BlendMode_Alpha);
    driver->setColor(0, 255, 0);
    driver->drawImageRect(page.get(), 10, 10, 0, 0, 8, 8);
    driver->setColor(255, 255, 255);
    driver->setOpacity(0.5f);
    driver->drawImageRect(page.get(), 30, 10, 0, 0, 8, 8);
    EXPECT_TRUE(gltest::near(pixel(14, 14), {0, 128, 0, 255}, 1));
    EXPECT_TRUE(gltest::near(pixel(34, 14), {64, 64, 64, 255}, 1));
    EXPECT_EQ(pixel(5, 5), (Rgba{0, 0, 0, 255}));
}

// Quads of one picture waiting in the batch are drawn with that picture's format, even when
// the next picture announces another one before they are drawn.
TEST_F(GlImageDrawing, APendingBatchKeepsItsPicturesFormat)
{
    const uint8_t red[4] = {0, 0, 255, 255};
    std::vector<uint8_t> redField;
    for (int i = 0; i < 16; ++i)
        redField.insert(redField.end(), red, red + 4);
    auto colour = driver->createSharedImage(4, 4, PixelFormat_RGB32, DefaultImageFlags);
    colour->upload(redField.data(), 4, 4, 16, PixelFormat_RGB32, 0);
    std::vector<uint8_t> greyField(16, 90);
    auto grey = driver->createSharedImage(4, 4, PixelFormat_MONO8, DefaultImageFlags);
    grey->upload(greyField.data(), 4, 4, 4, PixelFormat_MONO8, 0);

    driver->drawImageRect(colour.get(), 0, 0, 0, 0, 4, 4);
    driver->drawImageRect(grey.get(), 10, 0, 0, 0, 4, 4);
    EXPECT_EQ(pixel(2, 2), (Rgba{255, 0, 0, 255}));
    EXPECT_TRUE(gltest::near(pixel(12, 2), {90, 90, 90, 255}, 1));
}

// Linear filtering blends a scaled colour picture; drawn 1:1 at whole pixels it shows the texels
// as they are, in either mode.
TEST_F(GlImageDrawing, LinearFilteringBlendsScaledPictures)
{
    const uint8_t pixels[] = {0, 0, 0, 255, 255, 255, 255, 255}; // black, white
    auto image = driver->createSharedImage(2, 1, PixelFormat_RGB32, DefaultImageFlags);
    image->upload(pixels, 2, 1, 8, PixelFormat_RGB32, 0);
    driver->setFilterMode(FilterMode_Linear);
    driver->drawImage(image.get(), 40, 40);
    EXPECT_EQ(pixel(40, 40), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(pixel(41, 40), (Rgba{255, 255, 255, 255}));

    cvngx::Matrix zoom;
    zoom.scale(16, 16);
    driver->setTransform(zoom);
    driver->drawImage(image.get(), 0, 0);
    const Rgba middle = pixel(16, 8);
    EXPECT_GT(middle[0], 60);
    EXPECT_LT(middle[0], 200);
    driver->setFilterMode(FilterMode_Nearest);
    driver->drawImage(image.get(), 0, 0);
    EXPECT_EQ(pixel(15, 8), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(pixel(16, 8), (Rgba{255, 255, 255, 255}));
}

// Magnified, a Bayer picture shows each of its pixels as a block of one demosaiced colour, as
// the live view draws mosaics (with nearest filtering), and the texture unit cannot blend
// between mosaic samples in either mode.
TEST_F(GlImageDrawing, MagnifiedMosaicsShowWholePixels)
{
    // An edge in a grey mosaic: columns 0 to 7 dark (40), 8 to 15 bright (200).
    std::vector<uint8_t> mosaic(16 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            mosaic[size_t(y * 16 + x)] = x < 8 ? 40 : 200;
    auto image = driver->createSharedImage(16, 16, PixelFormat_RGGB8, DefaultImageFlags);
    image->upload(mosaic.data(), 16, 16, 16, PixelFormat_RGGB8, 0);
    cvngx::Matrix zoom;
    zoom.scale(4, 4);
    driver->setTransform(zoom);
    for (FilterMode mode : {FilterMode_Nearest, FilterMode_Linear}) {
        driver->clear(0, 0, 0);
        driver->setFilterMode(mode);
        driver->drawImage(image.get(), 0, 0);
        // Image pixel 7 covers the surface columns 28 to 31, pixel 8 the columns 32 to 35.
        EXPECT_EQ(pixel(28, 34), pixel(31, 34)) << "mode " << mode;
        EXPECT_EQ(pixel(32, 34), pixel(35, 34)) << "mode " << mode;
        EXPECT_NE(pixel(31, 34), pixel(32, 34)) << "mode " << mode;
        EXPECT_TRUE(gltest::near(pixel(8, 34), {40, 40, 40, 255}, 1)) << "mode " << mode;
        EXPECT_TRUE(gltest::near(pixel(60, 34), {200, 200, 200, 255}, 1)) << "mode " << mode;
    }
}

} // namespace
