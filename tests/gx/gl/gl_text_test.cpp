// Text on the OpenGL driver at sizes whose glyph pages would not fit one texture if they were
// rendered at full size.

#include "gl_test_support.h"

#include "gx/graphics.h"
#include "gx/gx_test_support.h"
#include "gx/image.h"
#include "gx/image_font.h"

#include <GL/glew.h>

using namespace cvngx;
using gltest::Rgba;

namespace {

class GlText : public gltest::GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        driver->setBlendMode(BlendMode_Alpha);
        shared = std::shared_ptr<OpenGL::glGraphics>(driver.get(), [](OpenGL::glGraphics*) {});
        graphics = std::make_unique<Graphics>(shared, std::make_shared<gxtest::FakeContext>(Width, Height));
    }
    void TearDown() override
    {
        graphics.reset();
        GlTest::TearDown();
    }

    std::shared_ptr<OpenGL::glGraphics> shared;
    std::unique_ptr<Graphics> graphics;
};

} // namespace

TEST_F(GlText, TheDriverTakesTheContextsTextureLimit)
{
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    EXPECT_EQ(driver->maxImageSize(), limit);
}

// An 'I' of 1024 pixels (a stem about 95 pixels wide and 730 high) placed so that its left edge
// lies at x = 40 and its middle at the middle of the surface paints the right of the surface in
// the current colour; the glyph's page fits the driver's textures.
TEST_F(GlText, TextOf1024PixelsShows)
{
    ImageFont* font = graphics->getFont("OpenSans-Regular.ttf", 1024);
    graphics->setFont(font);
    const Glyph* glyph = font->getGlyph(*driver, L'I');
    ASSERT_NE(glyph, nullptr);
    const Vec2<int> atlas = font->glyphPageImage(*glyph)->size();
    EXPECT_LE(atlas.x, driver->maxImageSize());
    EXPECT_LE(atlas.y, driver->maxImageSize());

    const float scale = font->glyphScale(*glyph);
    const float x = 40 - glyph->left;
    const float y = float(Height / 2) - (glyph->top + glyph->height * scale / 2);
    graphics->setColor(0xFF20E040u);
    graphics->drawText(L"I", float(int(x)), float(int(y)));
    const Rgba green{0x20, 0xE0, 0x40, 255};
    for (const int32_t row : {0, Height / 2, Height - 1}) {
        EXPECT_TRUE(gltest::near(pixel(48, row), green, 2)) << row;
        EXPECT_TRUE(gltest::near(pixel(Width - 1, row), green, 2)) << row;
        EXPECT_EQ(pixel(30, row), (Rgba{0, 0, 0, 255})) << "left of the stem, row " << row;
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
