#include "gx_test_support.h"

#include "gx/image_font.h"
#include "gx/pixmap.h"

#include "helper/directories.h"
#include "helper/utf8.h"

#include <gtest/gtest.h>

#include <set>

using namespace cvngx;
using gxtest::FakeImage;
using gxtest::RecordingDriver;

namespace {

std::string dataFile(const char* name)
{
    return helper::path_utf8(helper::to_path(get_resource_directory()) / name);
}

bool isPowerOfTwo(int v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

void expectLoadError(const std::string& path, uint32_t size, const std::string& message)
{
    try {
        ImageFont::load(path, size);
        ADD_FAILURE() << message;
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), message);
    }
}

} // namespace

TEST(Pixmap, ZeroFilledAndNeverMoved)
{
    Pixmap pixmap(10, 3, 40, PixelFormat_RGB32);
    EXPECT_EQ(pixmap.width(), 10);
    EXPECT_EQ(pixmap.height(), 3);
    EXPECT_EQ(pixmap.stride(), 40);
    EXPECT_EQ(pixmap.format(), PixelFormat_RGB32);
    EXPECT_EQ(pixmap.size(), (Vec2<float>{10, 3}));
    uint8_t* data = pixmap.data();
    EXPECT_EQ(std::count(data, data + 120, 0), 120);
    EXPECT_EQ(pixmap.lock(), data);
    pixmap.unlock();
    EXPECT_EQ(pixmap.lock(), data);
    EXPECT_EQ(pixmap.data(), data);
    EXPECT_THROW(Pixmap(1, -1, 4, PixelFormat_RGB32), std::invalid_argument);
}

TEST(ImageFont, LoadErrors)
{
    const std::string arial = dataFile("arial.ttf");
    expectLoadError(arial, 0, "Failed to load font (FT_Set_Pixel_Sizes) url=" + arial);
    const std::string missing = dataFile("no-such-font.ttf");
    expectLoadError(missing, 12, "Failed to load font (FT_New_Face) url=" + missing);

    auto font = ImageFont::load(arial, 18);
    EXPECT_EQ(font->pixelSize(), 18);
    EXPECT_EQ(font->fontFile(), arial);
    EXPECT_GT(font->lineHeight(), 18);
    EXPECT_GT(font->ascender(), 10);
    EXPECT_GT(font->pageCount(), 4u);
    EXPECT_LE(font->pageCount(), 256u);
}

TEST(ImageFont, GlyphsLiveOnThePageOfTheirCode)
{
    RecordingDriver driver;
    auto font = ImageFont::load(dataFile("arial.ttf"), 18);
    const Glyph* zhe = font->getGlyph(driver, 0x0416);
    const Glyph* a = font->getGlyph(driver, 'A');
    ASSERT_NE(zhe, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(zhe->page, 4);
    EXPECT_EQ(a->page, 0);
    EXPECT_NE(font->glyphPageImage(*zhe), font->glyphPageImage(*a));
    // The same glyph of page 4 is found again, not rebuilt.
    EXPECT_EQ(font->getGlyph(driver, 0x0416), zhe);

    // No glyph: a code the face lacks, a page beyond the face, and codes above U+FFFF, which are
    // never read as their low 16 bits.
    EXPECT_EQ(font->getGlyph(driver, 0x4E00), nullptr);
    EXPECT_EQ(font->getGlyph(driver, 0xFFFF), nullptr);
    EXPECT_EQ(font->getGlyph(driver, 0x10041), nullptr);
    EXPECT_EQ(font->textWidth(driver, std::wstring(1, wchar_t(0x10041))), 0);
    EXPECT_EQ(font->textWidth(driver, L""), 0);
    EXPECT_EQ(font->textSize(driver, L""), (Vec2<float>{0, float(font->lineHeight())}));
}

TEST(ImageFont, AtlasesArePowersOfTwoAndRowsWrapAt1024)
{
    RecordingDriver driver;
    auto font = ImageFont::load(dataFile("arial.ttf"), 48);
    std::set<float> rows;
    const Glyph* any = nullptr;
    for (uint32_t code = 0; code < 256; ++code) {
        const Glyph* glyph = font->getGlyph(driver, code);
        if (!glyph)
            continue;
        any = glyph;
        rows.insert(glyph->y);
        EXPECT_LE(glyph->x + glyph->width, 1024) << code;
    }
    ASSERT_NE(any, nullptr);
    EXPECT_GT(rows.size(), 1u) << "a page of 48-pixel glyphs is wider than one row";
    auto* atlas = dynamic_cast<FakeImage*>(font->glyphPageImage(*any));
    ASSERT_NE(atlas, nullptr);
    EXPECT_LE(atlas->size().x, 1024);
    EXPECT_TRUE(isPowerOfTwo(atlas->size().x));
    EXPECT_TRUE(isPowerOfTwo(atlas->size().y));
    EXPECT_EQ(atlas->uploadedStride, atlas->size().x * 4);
    EXPECT_EQ(atlas->format(), PixelFormat_RGB32);

    // White with coverage in alpha: look at the middle of the glyph of 'H'.
    const Glyph* h = font->getGlyph(driver, 'H');
    const size_t stride = size_t(atlas->uploadedStride);
    bool covered = false;
    for (int y = int(h->y); y < int(h->y + h->height); ++y) {
        const uint8_t* p = &atlas->pixels[size_t(y) * stride + size_t(h->x) * 4 + 4];
        covered |= p[3] == 255 && p[0] == 255 && p[1] == 255 && p[2] == 255;
    }
    EXPECT_TRUE(covered);
    EXPECT_FLOAT_EQ(h->texLeft, h->x / float(atlas->size().x));
    EXPECT_FLOAT_EQ(h->texBottom, (h->y + h->height) / float(atlas->size().y));

    // Every page of a face gets its own power-of-two atlas, page 4 as well.
    const Glyph* zhe = font->getGlyph(driver, 0x0416);
    const auto size4 = font->glyphPageImage(*zhe)->size();
    EXPECT_TRUE(isPowerOfTwo(size4.x) && isPowerOfTwo(size4.y));
}

TEST(ImageFont, WidthTruncatesEachAdvance)
{
    RecordingDriver driver;
    auto font = ImageFont::load(dataFile("arial.ttf"), 18);
    // The glyph records belong to the font; give 'a' an advance of 7.75.
    auto* a = const_cast<Glyph*>(font->getGlyph(driver, 'a'));
    a->advance = 7.75f;
    EXPECT_EQ(font->textWidth(driver, L"aaaa"), 28);
    EXPECT_EQ(font->textWidth(driver, std::wstring(L"a") + wchar_t(0x4E00) + L"a"), 14);
}

TEST(ImageFont, APageThatFailsIsBuiltAgainNextTime)
{
    RecordingDriver driver;
    driver.failImages = 1;
    auto font = ImageFont::load(dataFile("arial.ttf"), 18);
    EXPECT_THROW(font->getGlyph(driver, 'A'), std::runtime_error);
    const Glyph* a = font->getGlyph(driver, 'A');
    ASSERT_NE(a, nullptr);
    EXPECT_NE(font->glyphPageImage(*a), nullptr);
}
