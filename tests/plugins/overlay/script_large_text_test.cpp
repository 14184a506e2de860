// A script drawing the largest text it may ask for into a saved image (a QPainter memory surface,
// as every saved picture gets a new one): the text is there, at its size, and the picture is
// drawn in bounded memory (the time it takes is bench/first_text.cpp's matter).

#include "overlay_test_support.h"

#include "gx/graphics_context.h"
#include "gx/image_font.h"
#include "gx/qt/memory_graphics.h"

#include <fstream>

namespace {

// The process's resident memory in kiB: now, or the most it has held since resetPeak.
long statusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    return -1;
}

bool resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    return bool(clear);
}

class ScriptLargeText : public overlaytest::ScriptHost {
protected:
    static void SetUpTestSuite()
    {
        struct Qt : gxtest::QtTest {
            using QtTest::SetUpTestSuite;
        };
        Qt::SetUpTestSuite();
    }

    static constexpr int W = 320, H = 240;
    static constexpr uint32_t Black = 0xFF000000u, Red = 0xFFFF0000u;
};

TEST_F(ScriptLargeText, TextOf1024PixelsReachesASavedImageInBoundedMemory)
{
    // The stem of an 'I' is about a tenth of the size wide and the line's top lies well above the
    // letter, so the text starts left of and above the picture and the stem crosses it.
    const auto script = load("function onRender()\n"
                             "  setFont('OpenSans-Regular.ttf', 1024)\n"
                             "  setColor(255, 0, 0)\n"
                             "  drawString('I', 40, -500)\n"
                             "  width, height = textSize('II')\n"
                             "end\n");
    std::vector<uint32_t> pixels(size_t(W) * H, Black);
    const auto g = app::QtView::createMemoryGraphics(pixels.data(), W, H, W * 4, cvngx::PixelFormat_RGB32, true);

    ASSERT_TRUE(resetPeak()) << "the peak of resident memory cannot be reset here";
    const long before = statusKiB("VmRSS:");
    script->onRender(state, *g);
    g->context()->end();
    const long grown = statusKiB("VmHWM:") - before;

    EXPECT_TRUE(errors().empty());
    // Rendering the first page at full size took seconds and half a gigabyte for its atlas
    // alone, and as much again for each copy of it. Under ThreadSanitizer the resident memory
    // also holds the sanitizer's shadow of every page touched, several times its size.
#if defined(__SANITIZE_THREAD__)
    constexpr long bound = 1024L * 1024;
#else
    constexpr long bound = 256L * 1024;
#endif
    EXPECT_LT(grown, bound) << "kiB";

    // Where the stem is, from the font's own measures.
    cvngx::ImageFont* font = g->font();
    ASSERT_NE(font, nullptr);
    const cvngx::Glyph* glyph = font->getGlyph(*g->driver(), L'I');
    ASSERT_NE(glyph, nullptr);
    const float scale = font->glyphScale(*glyph);
    const int left = 40 + int(glyph->left);
    const int right = 40 + int(glyph->left + glyph->width * scale);
    ASSERT_GT(right - left, 60);
    ASSERT_LT(right, W);
    // The bitmap's edge columns are partly covered; magnified, each is as wide as the scale, and
    // smoothing blends half a column more.
    const int edge = int(scale * 1.5f);
    int red = 0;
    int stray = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool inStem = x >= left + edge && x < right - edge;
            const bool outside = x < left - edge || x >= right + edge;
            const uint32_t p = pixels[size_t(y) * W + size_t(x)];
            red += inStem && p == Red;
            stray += outside && p != Black;
        }
    EXPECT_EQ(red, (right - left - 2 * edge) * H);
    EXPECT_EQ(stray, 0);

    // Measured at its size too: two advances of an 'I' of 1024 pixels, one line of it.
    EXPECT_EQ(eval(*script, "width"), fmt::format("{}.0", 2 * int(glyph->advance)));
    EXPECT_EQ(eval(*script, "height"), fmt::format("{}.0", font->lineHeight()));
    EXPECT_GT(font->lineHeight(), 1024);
}

} // namespace
