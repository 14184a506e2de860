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

namespace {

struct PageOf {
    const Glyph* glyph;
    Vec2<int> atlas;
    float scale;
    // The glyph's size as drawn, in text pixels.
    float drawnWidth() const { return glyph->width * scale; }
    float drawnHeight() const { return glyph->height * scale; }
};

PageOf pageOf(ImageFont& font, GraphicsDriver& driver, wchar_t code)
{
    const Glyph* glyph = font.getGlyph(driver, uint32_t(code));
    EXPECT_NE(glyph, nullptr) << int(code);
    Image* atlas = glyph ? font.glyphPageImage(*glyph) : nullptr;
    EXPECT_NE(atlas, nullptr) << int(code);
    if (!atlas)
        return {glyph, {0, 0}, 0};
    return {glyph, atlas->size(), font.glyphScale(*glyph)};
}

} // namespace

// Glyphs are rendered at no more than the cap and drawn magnified above it, so the atlas of the
// first page stops growing there while the text keeps its size: an 'H' at n pixels is n/64 times
// the one at 64. Up to the cap nothing is magnified.
TEST(ImageFont, AtlasStopsGrowingAtTheCapWhileTextKeepsItsSize)
{
    RecordingDriver driver;
    const std::string file = dataFile("OpenSans-Regular.ttf");
    auto reference = ImageFont::load(file, 64);
    const PageOf h64 = pageOf(*reference, driver, L'H');
    Vec2<int> atlasAtCap{0, 0};

    for (const uint32_t size : {18u, 64u, 256u, 1024u}) {
        SCOPED_TRACE(size);
        auto font = ImageFont::load(file, size);
        const PageOf h = pageOf(*font, driver, L'H');
        ASSERT_NE(h.glyph, nullptr);
        EXPECT_LE(h.atlas.x, 1024);
        EXPECT_LE(h.atlas.y, driver.imageSizeLimit);
        EXPECT_TRUE(isPowerOfTwo(h.atlas.x) && isPowerOfTwo(h.atlas.y));
        const float ratio = float(size) / 64.0f;
        EXPECT_NEAR(h.drawnHeight(), h64.glyph->height * ratio, h64.glyph->height * ratio * 0.03f);
        EXPECT_NEAR(h.glyph->advance, h64.glyph->advance * ratio, h64.glyph->advance * ratio * 0.03f);
        EXPECT_NEAR(float(font->textWidth(driver, L"HHHH")), 4 * h64.glyph->advance * ratio,
                    4 * h64.glyph->advance * ratio * 0.03f);
        if (size == uint32_t(ImageFont::MaxRenderedPixelSize))
            atlasAtCap = h.atlas;
        if (size <= uint32_t(ImageFont::MaxRenderedPixelSize)) {
            EXPECT_EQ(h.scale, 1.0f);
        } else {
            EXPECT_EQ(h.scale, float(size) / float(ImageFont::MaxRenderedPixelSize));
            EXPECT_EQ(h.atlas, atlasAtCap);
        }
    }
}

// A driver that takes smaller images than a page's atlas gets the page rendered smaller and
// drawn magnified, within the largest power of two the limit allows, rows no wider than that;
// the glyphs keep their size on the line. The next page, on a driver without that limit, is
// rendered at the font's own size again.
TEST(ImageFont, ATextureLimitSmallerThanTheAtlasShrinksThePage)
{
    const std::string file = dataFile("OpenSans-Regular.ttf");
    RecordingDriver unlimited;
    auto font = ImageFont::load(file, 128);
    const PageOf full = pageOf(*font, unlimited, L'H');
    ASSERT_GT(full.atlas.y, 1024) << "the test needs a page taller than the limits below";

    for (const int32_t limit : {1024, 300}) {
        SCOPED_TRACE(limit);
        RecordingDriver small;
        small.imageSizeLimit = limit;
        auto shrunk = ImageFont::load(file, 128);
        const PageOf h = pageOf(*shrunk, small, L'H');
        ASSERT_NE(h.glyph, nullptr);
        EXPECT_LE(h.atlas.x, limit);
        EXPECT_LE(h.atlas.y, limit);
        EXPECT_GT(h.scale, 1.0f);
        EXPECT_NEAR(h.drawnHeight(), full.glyph->height, full.glyph->height * 0.05f);
        EXPECT_NEAR(h.drawnWidth(), full.glyph->width, full.glyph->width * 0.08f);
        EXPECT_NEAR(h.glyph->top, full.glyph->top, full.glyph->height * 0.05f);
        EXPECT_NEAR(h.glyph->advance, full.glyph->advance, full.glyph->advance * 0.05f);
        EXPECT_EQ(shrunk->lineHeight(), font->lineHeight());
        for (uint32_t code = 0; code < 256; ++code) {
            if (const Glyph* g = shrunk->getGlyph(small, code)) {
                EXPECT_LE(g->x + g->width, float(h.atlas.x)) << code;
                EXPECT_LE(g->y + g->height, float(h.atlas.y)) << code;
            }
        }

        const PageOf zhe = pageOf(*shrunk, unlimited, L'\x0416');
        EXPECT_EQ(zhe.scale, 1.0f);
        EXPECT_EQ(zhe.glyph->height, pageOf(*font, unlimited, L'\x0416').glyph->height);
    }
}
