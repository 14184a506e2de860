// The OpenGL driver drawing into a framebuffer object: clipping, blending, lines and batches,
// the surface it is handed at each paint, and a quiet OpenGL error queue.

#include "gl_test_support.h"

#include "gx/errors.h"
#include "gx/opengl/gl_image.h"
#include "support/fixtures.h"

#include <GL/glew.h>

using namespace cvngx;
using namespace cvngx::OpenGL;
using gltest::Rgba;

namespace {

constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kWhite{255, 255, 255, 255};

using GlDriver = gltest::GlTest;

TEST_F(GlDriver, TheClipLimitsDrawingAndClearing)
{
    driver->setClip(10, 20, 30, 40);
    driver->fillRect(0, 0, Width, Height);
    EXPECT_EQ(pixel(10, 20), kWhite);
    EXPECT_EQ(pixel(39, 59), kWhite);
    EXPECT_EQ(pixel(9, 20), kBlack);
    EXPECT_EQ(pixel(10, 19), kBlack);
    EXPECT_EQ(pixel(40, 59), kBlack);
    EXPECT_EQ(pixel(39, 60), kBlack);

    driver->setClip(0, 0, 4, 4);
    driver->clear(0, 0, 255);
    EXPECT_EQ(pixel(3, 3), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixel(4, 4), kBlack);

    driver->setClip(0, 0, Width, Height);
    driver->setColor(0, 255, 0);
    driver->fillRect(0, 0, Width, Height);
    EXPECT_EQ(pixel(63, 63), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(pixel(0, 0), (Rgba{0, 255, 0, 255}));
}

// A half-transparent (200, 50, 0) over grey 100, into a picture's own framebuffer (whose alpha
// is what it is drawn with) and onto the surface (which stays opaque whatever is drawn on it:
// the window is composed by the surface's alpha).
TEST_F(GlDriver, EachBlendMode)
{
    const struct {
        BlendMode mode;
        Rgba expected;
    } cases[] = {
        {BlendMode_None, {200, 50, 0, 128}},
        {BlendMode_Alpha, {150, 75, 50, 255}},
        {BlendMode_Additive, {255, 150, 100, 255}},
        {BlendMode_Multiply, {128, 70, 50, 255}},
    };
    auto picture = driver->createSharedImage(Width, Height, PixelFormat_RGB32, 1);
    const auto pictureFramebuffer = GLint(static_cast<glImage*>(picture.get())->framebuffer());
    for (const bool onSurface : {false, true}) {
        SCOPED_TRACE(onSurface ? "surface" : "picture");
        driver->setRenderTarget(onSurface ? nullptr : picture.get());
        for (const auto& c : cases) {
            driver->setBlendMode(BlendMode_None);
            driver->setOpacity(1.0f);
            driver->clear(100, 100, 100);
            driver->setBlendMode(c.mode);
            driver->setColor(200, 50, 0);
            driver->setOpacity(128.0f / 255.0f);
            driver->fillRect(0, 0, Width, Height);
            Rgba shown;
            if (onSurface) {
                shown = pixel(4, 4);
            } else {
                driver->finish();
                glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(pictureFramebuffer));
                glReadPixels(4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, shown.data());
                glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            }
            EXPECT_TRUE(gltest::near(shown, c.expected, 2)) << "mode " << c.mode;
            EXPECT_NEAR(shown[3], onSurface ? 255 : c.expected[3], 1) << "mode " << c.mode;
        }
    }
}

// A picture whose fourth byte is 0 (an inverted frame, a still image) drawn onto the surface
// leaves it opaque at once, without another pass over the surface; the paint's end gives Qt
// back every colour channel.
TEST_F(GlDriver, DrawingOnTheSurfaceNeverWritesItsAlpha)
{
    std::vector<uint8_t> clear(8 * 8 * 4, 0);
    for (size_t i = 0; i < clear.size(); i += 4)
        clear[i + 1] = 200; // green, fourth byte 0
    auto image = driver->createSharedImage(8, 8, PixelFormat_RGB32, DefaultImageFlags);
    image->upload(clear.data(), 8, 8, 8 * 4, PixelFormat_RGB32, 0);
    driver->setBlendMode(BlendMode_None);
    driver->drawImage(image.get(), 0, 0);
    EXPECT_EQ(pixel(4, 4), (Rgba{0, 200, 0, 255}));

    driver->endPaint();
    GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_TRUE(mask[0] && mask[1] && mask[2] && mask[3]);
    EXPECT_EQ(target->pixel(4, 4), (Rgba{0, 200, 0, 255}));

    // The next paint clears with every channel and draws without alpha again.
    driver->beginPaint(target->framebuffer());
    driver->clear(0, 0, 0);
    driver->drawImage(image.get(), 0, 0);
    EXPECT_EQ(pixel(4, 4), (Rgba{0, 200, 0, 255}));
}

TEST_F(GlDriver, AnInvalidBlendModeIsRefusedWhenDrawn)
{
    driver->setBlendMode(BlendMode(7));
    driver->fillRect(0, 0, 8, 8);
    try {
        driver->flush();
        ADD_FAILURE() << "blend mode 7 was drawn";
    } catch (const UsageError& e) {
        EXPECT_STREQ(e.what(), "Invalid BlendMode.");
    }
    // The refused quads are gone; a valid mode draws again.
    driver->setBlendMode(BlendMode_Alpha);
    driver->setColor(255, 0, 0);
    driver->fillRect(0, 0, 8, 8);
    EXPECT_EQ(pixel(4, 4), (Rgba{255, 0, 0, 255}));
}

TEST_F(GlDriver, LinesAndBatchesOverAQuadLimit)
{
    driver->drawLine(0, 10, 40, 10, 4);
    EXPECT_EQ(pixel(20, 8), kWhite);
    EXPECT_EQ(pixel(20, 11), kWhite);
    EXPECT_EQ(pixel(20, 7), kBlack);
    EXPECT_EQ(pixel(20, 12), kBlack);
    driver->drawLine(50, 20, 50, 60, 2);
    EXPECT_EQ(pixel(49, 40), kWhite);
    EXPECT_EQ(pixel(50, 40), kWhite);
    EXPECT_EQ(pixel(51, 40), kBlack);

    driver->clear(0, 0, 0);
    for (int i = 0; i < 300; ++i)
        driver->fillRect(float(i % 64), float(i / 64), 1, 1);
    for (int i : {0, 255, 256, 299})
        EXPECT_EQ(pixel(i % 64, i / 64), kWhite) << "rectangle " << i;
    EXPECT_EQ(pixel(300 % 64, 300 / 64), kBlack);
}

TEST_F(GlDriver, TheTransformIsAppliedToImages)
{
    std::vector<uint8_t> grey(4 * 4, 180);
    auto image = driver->createSharedImage(4, 4, PixelFormat_MONO8, DefaultImageFlags);
    image->upload(grey.data(), 4, 4, 4, PixelFormat_MONO8, 0);
    Matrix m;
    m.translate(30, 20);
    m.scale(2, 2);
    driver->setTransform(m);
    driver->drawImage(image.get(), 1, 1);
    // (1, 1) to (5, 5) in image space lands on (32, 22) to (40, 30).
    EXPECT_TRUE(gltest::near(pixel(32, 22), {180, 180, 180, 255}, 1));
    EXPECT_TRUE(gltest::near(pixel(39, 29), {180, 180, 180, 255}, 1));
    EXPECT_EQ(pixel(31, 22), kBlack);
    EXPECT_EQ(pixel(40, 29), kBlack);
    EXPECT_EQ(driver->name(), reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
}

// Each paint names the surface's framebuffer (a widget makes a new one when resized), and Qt
// may have bound other objects between paints: the driver binds its own again.
TEST_F(GlDriver, EachPaintDrawsIntoTheFramebufferItIsHanded)
{
    auto other = driver->createSharedImage(Width, Height, PixelFormat_RGB32, 1);
    const uint32_t otherFramebuffer = static_cast<glImage*>(other.get())->framebuffer();

    driver->beginPaint(otherFramebuffer);
    driver->setColor(0, 0, 255);
    driver->fillRect(0, 0, Width, Height);
    driver->finish();
    EXPECT_EQ(target->pixel(2, 2), kBlack) << "the second paint went elsewhere";

    // Between paints, something else binds its own objects.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glUseProgram(0);
    glDisable(GL_BLEND);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 1, 1);
    glViewport(0, 0, 1, 1);

    driver->beginPaint(target->framebuffer());
    driver->setBlendMode(BlendMode_None);
    driver->setColor(0, 255, 0);
    driver->fillRect(0, 0, 8, 8);
    driver->setColor(255, 255, 255);
    driver->drawImage(other.get(), 16, 16);
    EXPECT_EQ(pixel(4, 4), (Rgba{0, 255, 0, 255}));
    // Blue bytes in an RGB32 picture read back as red.
    EXPECT_EQ(pixel(18, 18), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GlDriver, NothingReachesTheOpenGLErrorQueue)
{
    testsupport::CaptureFd out(1);
    {
        glGraphics second;
        second.beginPaint(target->framebuffer());
        second.setViewport(0, 0, Width, Height);
        second.setClip(5, 5, 30, 30);
        std::vector<uint8_t> bytes(16 * 16 * 8, 60);
        for (PixelFormat f : {PixelFormat_RGB24, PixelFormat_RGB32, PixelFormat_RGB64, PixelFormat_MONO8,
                              PixelFormat_GBRG8, PixelFormat_MONO16, PixelFormat_BGGR16, PixelFormat_YUY2,
                              PixelFormat_MONO12_PACKED, PixelFormat_GRBG12_PACKED_ALT}) {
            auto image = second.createSharedImage(16, 16, f, DefaultImageFlags);
            image->upload(bytes.data(), 16, 16, 16 * 8, f, 0);
            for (BlendMode b : {BlendMode_None, BlendMode_Alpha, BlendMode_Additive, BlendMode_Multiply}) {
                second.setBlendMode(b);
                second.drawImage(image.get(), 3, 3);
                second.drawImageRect(image.get(), 20, 20, 2, 2, 8, 8);
            }
            second.setFilterMode(f % 2 ? FilterMode_Nearest : FilterMode_Linear);
            second.drawLine(0, 0, 40, 40, 3);
            second.fillRect(1, 1, 10, 10);
        }
        second.finish();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    const std::string printed = out.finish();
    EXPECT_EQ(printed.find("GLError:"), std::string::npos) << printed;
}

} // namespace
