// Textures of glImage: their layout per format, re-creation on a change of format or size, how
// rows are read from memory and from pixel buffers, and images with a framebuffer of their own.

#include "gl_test_support.h"

#include "gx/errors.h"
#include "gx/opengl/gl_image.h"
#include "gx/opengl/gl_pixel_buffer.h"
#include "gx/pixmap.h"

#include "support/fixtures.h"

#include <GL/glew.h>
#include <spdlog/spdlog.h>

#include <cstring>
#include <numeric>

using namespace cvngx;
using namespace cvngx::OpenGL;
using gltest::Rgba;

namespace {

// Checks what textures hold by asking OpenGL itself: the helpers read level 0's properties or its
// bytes back and compare them with what was uploaded. numberedRows makes a source with padding,
// packedRows cuts the padding out to give the expected bytes, and textureBytes fetches the actual
// ones in the same packed form, so the two vectors compare directly. Tests using the other fixture
// alias draw into images with their own framebuffer and judge the result by pixels of the surface.
// All of it needs the fixture's current context, and the helpers leave the texture they inspected
// bound.
class GlImageTexture : public gltest::GlTest {
protected:
    GLint textureLevel(const Image& image, GLenum what)
    {
        // The level query works on the bound texture, so the binding must come first. The value
        // starts at 0, which is also what remains if OpenGL rejects the query.
        glBindTexture(GL_TEXTURE_2D, image.texture(0));
        GLint value = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, what, &value);
        return value;
    }

    // The texture's bytes, rows packed without padding.
    std::vector<uint8_t> textureBytes(const glImage& image)
    {
        const TextureLayout& l = image.layout();
        // The row size comes from the texture's width, not the picture's, as the two differ for
        // some formats: a packed 12-bit picture 38 wide has 57 texels in a row.
        std::vector<uint8_t> bytes(size_t(l.textureWidth) * size_t(l.bytesPerTexel) * size_t(image.size().y));
        glBindTexture(GL_TEXTURE_2D, image.texture(0));
        // With OpenGL's default pack alignment of 4, a row of 37 bytes would be written as 40 and
        // run past the end of the vector. A row length of 0 means the texture's own width.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glGetTexImage(GL_TEXTURE_2D, 0, l.format, l.type, bytes.data());
        return bytes;
    }

    // Rows of `stride` bytes, every byte numbered by its row and place so a skew shows.
    static std::vector<uint8_t> numberedRows(int32_t rows, int32_t stride)
    {
        std::vector<uint8_t> bytes(size_t(rows) * size_t(stride));
        // Padding bytes are numbered too, so reading them as picture shows. With width 37 and
        // stride 40, row 1 must start with 34; rows wrongly read as tightly packed would start it
        // with 37 * 7 + 3 = 262, stored as 6.
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t i = 0; i < stride; ++i)
                bytes[size_t(y) * size_t(stride) + size_t(i)] = uint8_t(y * 31 + i * 7 + 3);
        return bytes;
    }

    // The first rowBytes of every row.
    static std::vector<uint8_t> packedRows(const std::vector<uint8_t>& bytes, int32_t rows, int32_t stride,
                                           int32_t rowBytes)
    {
        // rowBytes must not exceed stride, or the last row would be read past the end of the
        // source.
        std::vector<uint8_t> packed;
        for (int32_t y = 0; y < rows; ++y) {
            const auto* row = bytes.data() + size_t(y) * size_t(stride);
            packed.insert(packed.end(), row, row + rowBytes);
        }
        return packed;
    }
};

TEST_F(GlImageTexture, LayoutFollowsTheFormat)
{
    // A YUY2 row has two bytes per pixel, 1280 here, and a texel takes four of them, a pair of
    // pixels: hence 320.
    glImage yuv(640, 4, PixelFormat_YUY2, DefaultImageFlags);
    EXPECT_EQ(textureLevel(yuv, GL_TEXTURE_WIDTH), 320);
    EXPECT_EQ(textureLevel(yuv, GL_TEXTURE_HEIGHT), 4);
    // Two 12-bit samples share three bytes, so 640 pixels are 960 bytes, each a texel of its own.
    glImage packed(640, 4, PixelFormat_MONO12_PACKED, DefaultImageFlags);
    EXPECT_EQ(textureLevel(packed, GL_TEXTURE_WIDTH), 960);
    EXPECT_GT(textureLevel(packed, GL_TEXTURE_LUMINANCE_SIZE), 0);
    glImage grey16(640, 4, PixelFormat_MONO16, DefaultImageFlags);
    EXPECT_EQ(textureLevel(grey16, GL_TEXTURE_WIDTH), 640);
    EXPECT_GT(textureLevel(grey16, GL_TEXTURE_LUMINANCE_SIZE), 0);
    // The constructor has to throw to skip ADD_FAILURE. An exception of another type is not caught
    // here and fails the test as well.
    for (int bad : {0, 17}) {
        try {
            glImage image(640, 4, PixelFormat(bad), DefaultImageFlags);
            ADD_FAILURE() << bad << " accepted";
        } catch (const UsageError& e) {
            EXPECT_STREQ(e.what(), "Unknown texture format.");
        }
    }
    EXPECT_THROW(driver->createSharedImage(8, 8, PixelFormat_Invalid, DefaultImageFlags), UsageError);
}

TEST_F(GlImageTexture, APixelBufferOfAnotherFormatAndSizeRecreatesTheTexture)
{
    auto image = driver->createSharedImage(640, 480, PixelFormat_RGB32, DefaultImageFlags);
    image->setOrigin(5.7f, 2.2f);
    const uint32_t before = image->texture(0);
    Pixelbuffer buffer(1280, 960, 1280, PixelFormat_RGGB8, 0);
    std::memset(buffer.lock(), 77, buffer.byteSize());
    buffer.unlock();
    image->upload(&buffer, 0);
    EXPECT_EQ(image->format(), PixelFormat_RGGB8);
    EXPECT_EQ(image->size(), (Vec2<int>{1280, 960}));
    EXPECT_EQ(textureLevel(*image, GL_TEXTURE_WIDTH), 1280);
    EXPECT_EQ(textureLevel(*image, GL_TEXTURE_HEIGHT), 960);
    // A mosaic is stored as single luminance samples, so the texture has luminance bits and no red
    // ones.
    EXPECT_GT(textureLevel(*image, GL_TEXTURE_LUMINANCE_SIZE), 0);
    EXPECT_EQ(textureLevel(*image, GL_TEXTURE_RED_SIZE), 0);
    EXPECT_NE(image->texture(0), 0u);
    // OpenGL may hand the freed name out again for the new texture. If the names are equal, the
    // name must be a live texture; if they differ, the old one must be deleted.
    EXPECT_EQ(glIsTexture(before), before == image->texture(0) ? GL_TRUE : GL_FALSE) << "the old texture is gone";
    EXPECT_EQ(image->origin(), (Vec2<float>{5.7f, 2.2f})) << "the image keeps its origin, unrounded";
    EXPECT_EQ(image->texture(1), 0u);

    // The same format and size again: the texture stays.
    const uint32_t kept = image->texture(0);
    // The buffer can be locked and filled again after an upload, and a matching upload must reuse
    // the texture's storage.
    std::memset(buffer.lock(), 99, buffer.byteSize());
    buffer.unlock();
    image->upload(&buffer, 0);
    EXPECT_EQ(image->texture(0), kept);
}

TEST_F(GlImageTexture, ALockedPixelBufferIsRefused)
{
    glImage image(16, 16, PixelFormat_MONO8, DefaultImageFlags);
    Pixelbuffer buffer(16, 16, 16, PixelFormat_MONO8, 0);
    buffer.lock();
    try {
        image.upload(&buffer, 0);
        ADD_FAILURE() << "a mapped buffer was uploaded";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "glImage: Buffer is locked.");
    }
    buffer.unlock();
    // The refusal leaves both image and buffer usable: unlocking is enough for the same upload to
    // pass.
    EXPECT_NO_THROW(image.upload(&buffer, 0));
}

// A stride of 3840 bytes in RGB24 is a row length of 1280 texels, whatever the picture's width.
TEST_F(GlImageTexture, RowsAreSteppedByTheStrideOnBothPaths)
{
    const int32_t width = 600, height = 4, stride = 3840;
    const std::vector<uint8_t> source = numberedRows(height, stride);
    // Only 600 * 3 = 1800 of each row's 3840 bytes are picture; the other 2040 must not reach the
    // texture.
    const std::vector<uint8_t> expected = packedRows(source, height, stride, width * 3);

    glImage fromMemory(width, height, PixelFormat_RGB24, DefaultImageFlags);
    fromMemory.upload(source.data(), width, height, stride, PixelFormat_RGB24, 0);
    EXPECT_EQ(textureBytes(fromMemory), expected);

    glImage fromBuffer(width, height, PixelFormat_RGB24, DefaultImageFlags);
    Pixelbuffer buffer(width, height, stride, PixelFormat_RGB24, 0);
    std::memcpy(buffer.lock(), source.data(), source.size());
    buffer.unlock();
    fromBuffer.upload(&buffer, 0);
    EXPECT_EQ(textureBytes(fromBuffer), expected);
}

// Rows of odd byte counts, packed or padded, are not skewed, whichever path uploaded before.
TEST_F(GlImageTexture, OddWidthsAreNotSkewed)
{
    // Strides of 112 and 116 are not multiples of three, so no whole number of RGB24 texels
    // describes them; they are reached by padding rows of 111 and 114 bytes to a multiple of four.
    // Strides 37, 57 and 111 need the opposite, no padding at all.
    const struct {
        PixelFormat format;
        int32_t width, stride, rowBytes;
    } cases[] = {
        {PixelFormat_MONO8, 37, 37, 37},       {PixelFormat_RGB24, 37, 111, 111}, {PixelFormat_RGB24, 37, 112, 111},
        {PixelFormat_RGB24, 38, 116, 114},     {PixelFormat_MONO16, 37, 74, 74},  {PixelFormat_RGGB8, 37, 40, 37},
        {PixelFormat_MONO12_PACKED, 38, 57, 57},
    };
    const int32_t height = 5;
    // Memory is tried again after the buffers because a pixel buffer left bound would make OpenGL
    // take a memory pointer as an offset into that buffer.
    for (bool throughBuffer : {false, true, false}) {
        for (const auto& c : cases) {
            const std::vector<uint8_t> source = numberedRows(height, c.stride);
            glImage image(c.width, height, c.format, DefaultImageFlags);
            if (throughBuffer) {
                Pixelbuffer buffer(c.width, height, c.stride, c.format, 0);
                std::memcpy(buffer.lock(), source.data(), source.size());
                buffer.unlock();
                image.upload(&buffer, 0);
            } else {
                Pixmap pixmap(c.width, height, c.stride, c.format);
                std::memcpy(pixmap.data(), source.data(), source.size());
                image.upload(&pixmap, 0);
            }
            EXPECT_EQ(textureBytes(image), packedRows(source, height, c.stride, c.rowBytes))
                << "format " << c.format << " width " << c.width << " stride " << c.stride
                << (throughBuffer ? " through a pixel buffer" : " from memory");
        }
    }
}

TEST_F(GlImageTexture, AStrideShorterThanARowIsRefused)
{
    glImage image(16, 4, PixelFormat_RGB24, DefaultImageFlags);
    std::vector<uint8_t> bytes(16 * 4 * 3);
    // A row needs 16 * 3 = 48 bytes, so 47 is one short and 48 just enough.
    EXPECT_THROW(image.upload(bytes.data(), 16, 4, 47, PixelFormat_RGB24, 0), UsageError);
    EXPECT_NO_THROW(image.upload(bytes.data(), 16, 4, 48, PixelFormat_RGB24, 0));
    EXPECT_NO_THROW(image.upload(nullptr, 16, 4, 48, PixelFormat_RGB24, 0)) << "no pixels, nothing read";
}

using GlImageTarget = gltest::GlTest;

// An image made with flags 1 can be drawn into; leaving it returns to the surface's
// framebuffer, not to framebuffer 0; an image without a framebuffer leaves drawing on the surface.
TEST_F(GlImageTarget, DrawingIntoAnImageAndBackToTheSurface)
{
    auto canvas = driver->createSharedImage(8, 8, PixelFormat_RGB32, 1);
    const auto* gl = static_cast<glImage*>(canvas.get());
    ASSERT_NE(gl->framebuffer(), 0u);
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), target->framebuffer()) << "making the image's framebuffer keeps the surface bound";

    driver->setRenderTarget(canvas.get());
    // Viewport and clip are set after each change of target, as the image and the surface differ
    // in size.
    driver->setViewport(0, 0, 8, 8);
    driver->setClip(0, 0, 8, 8);
    driver->setColor(0, 0, 255);
    driver->fillRect(0, 0, 8, 8);
    driver->setRenderTarget(nullptr);
    driver->setViewport(0, 0, Width, Height);
    driver->setClip(0, 0, Width, Height);
    // The drawing colour multiplies a picture, so white is needed to show the canvas unchanged.
    driver->setColor(255, 255, 255);
    driver->drawImage(canvas.get(), 20, 20);
    // Blue drawn as RGB32 bytes 0, 0, 255 is read back as red, green, blue = 255, 0, 0.
    EXPECT_EQ(pixel(24, 24), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(2, 2), (Rgba{0, 0, 0, 255})) << "the rectangle went into the image only";

    auto plain = driver->createSharedImage(8, 8, PixelFormat_RGB32, DefaultImageFlags);
    driver->setRenderTarget(plain.get());
    driver->setColor(0, 255, 0);
    driver->fillRect(0, 0, 4, 4);
    EXPECT_EQ(pixel(1, 1), (Rgba{0, 255, 0, 255})) << "an image without a framebuffer is no target";

    // The name is saved first because gl points into the canvas and dangles after the reset. The
    // render target is also taken back to the surface before the image goes.
    const uint32_t framebuffer = gl->framebuffer();
    driver->setRenderTarget(nullptr);
    canvas.reset();
    EXPECT_EQ(glIsFramebuffer(framebuffer), GL_FALSE) << "the framebuffer goes with the image";
}

// What is drawn at the top of an image is at its top when the image is drawn, clip included.
TEST_F(GlImageTarget, AnImageIsDrawnIntoTopDown)
{
    auto canvas = driver->createSharedImage(16, 16, PixelFormat_RGB32, 1);
    driver->setRenderTarget(canvas.get());
    driver->setViewport(0, 0, 16, 16);
    driver->setClip(0, 0, 16, 16);
    driver->clear(0, 0, 0);
    // The clear ran with the clip over the whole image, so everything outside this smaller clip is
    // known to be black. The fill is larger than the clip, which alone limits it to columns 0 to 7
    // and rows 0 to 3.
    driver->setClip(0, 0, 8, 4);
    driver->setColor(0, 0, 255);
    driver->fillRect(0, 0, 16, 16);
    driver->setRenderTarget(nullptr);
    driver->setViewport(0, 0, Width, Height);
    driver->setClip(0, 0, Width, Height);
    driver->setColor(255, 255, 255);
    driver->drawImage(canvas.get(), 0, 0);
    EXPECT_EQ(pixel(0, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(7, 3), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(8, 3), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(pixel(7, 4), (Rgba{0, 0, 0, 255}));
    // Were the image upside down, the four filled rows would appear at rows 12 to 15 and colour
    // this pixel.
    EXPECT_EQ(pixel(7, 15), (Rgba{0, 0, 0, 255}));
}

} // namespace

// A texture OpenGL refuses (taller than its limit) is reported once, and the image it belongs to
// draws nothing rather than a black box; nothing is left in OpenGL's error queue.
TEST_F(GlImageTexture, ATextureOpenGLRefusesIsReportedOnceAndDrawsNothing)
{
    // The capture must exist before the images are made, since the refusal is logged at their
    // creation. Two refused textures of different widths still give a single error.
    testsupport::LogCapture log;
    const int32_t tooTall = driver->maxImageSize() + 1;
    auto first = driver->createSharedImage(4, tooTall, PixelFormat_RGB32, DefaultImageFlags);
    auto second = driver->createSharedImage(8, tooTall, PixelFormat_RGB32, DefaultImageFlags);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(log.count(spdlog::level::err), 1u);

    // On a red ground with blending off, a black box would overwrite the red and be seen at either
    // probe.
    driver->clear(255, 0, 0);
    driver->setBlendMode(BlendMode_None);
    driver->setColor(255, 255, 255);
    driver->drawImageRect(first.get(), 0, 0, 0, 0, 4, 4);
    driver->drawImage(second.get(), 8, 8);
    EXPECT_EQ(pixel(1, 1), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(10, 10), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
