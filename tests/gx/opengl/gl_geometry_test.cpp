// The OpenGL driver's rules that need no context: the batch with its geometry and colours,
// the scissor, the projection, the blend functions, the texture layouts, the row unpacking and
// the image program's uniforms.

#include "gx/errors.h"
#include "gx/opengl/gl_image_uniforms.h"
#include "gx/opengl/gl_quad_batch.h"
#include "gx/opengl/gl_state_rules.h"
#include "gx/opengl/gl_texture_layout.h"

#include <GL/glew.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace cvngx;
using namespace cvngx::OpenGL;

namespace {

// A batch whose draw seam records the index count of every draw call.
struct CountingBatch {
    std::vector<uint32_t> drawnIndices;
    // The callback holds this object's address, so a CountingBatch must stay where it was built; a
    // copy would still draw into the original.
    QuadBatch batch{[this] { draw(); }};

    void draw()
    {
        // Drawing an empty batch is not counted, so the recorded list holds real draws only.
        if (batch.empty())
            return;
        // A quad is four vertices and two triangles of three indices: 40 vertices are 10 quads and
        // 60 indices.
        drawnIndices.push_back(batch.vertexCount() / 4 * 6);
        // Emptying the batch is the callback's job; the quad that caused the draw then becomes the
        // first of the next batch.
        batch.clear();
    }
};

struct Corner {
    float x, y;
};

// The quad number counts within the current batch, so the corners must be read before a draw
// clears it. They come back in the order they were written, which differs between rectangles and
// lines.
std::vector<Corner> corners(const QuadBatch& batch, uint32_t quad)
{
    std::vector<Corner> result;
    for (uint32_t i = 0; i < 4; ++i) {
        const GlVertex& v = batch.vertices()[quad * 4 + i];
        result.push_back({v.x, v.y});
    }
    return result;
}

void expectCorners(const std::vector<Corner>& actual, const std::vector<Corner>& expected)
{
    // Stops this helper on a size mismatch, so the loop cannot index past the shorter list.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_FLOAT_EQ(actual[i].x, expected[i].x) << "corner " << i;
        EXPECT_FLOAT_EQ(actual[i].y, expected[i].y) << "corner " << i;
    }
}

TEST(GlGeometryBatch, TenRectanglesAreOneDrawOfSixtyIndices)
{
    CountingBatch b;
    for (int i = 0; i < 10; ++i)
        b.batch.fillRect(float(i), 0, 5, 5);
    // Nothing so far has ended the batch, so the last quads need an explicit draw, as at the end
    // of a frame.
    b.draw();
    EXPECT_EQ(b.drawnIndices, (std::vector<uint32_t>{60}));
}

TEST(GlGeometryBatch, ThreeHundredRectanglesSplitAtTwoHundredFiftySixQuads)
{
    CountingBatch b;
    for (int i = 0; i < 300; ++i)
        b.batch.fillRect(float(i), 0, 1, 1);
    EXPECT_EQ(b.drawnIndices, (std::vector<uint32_t>{256 * 6})) << "the full batch is drawn when quad 257 comes";
    // The quad that did not fit starts the second batch.
    EXPECT_EQ(b.batch.vertices()[0].x, 256.0f);
    b.draw();
    // The 300 quads split into 256 and 44, that is 1536 and 264 indices.
    EXPECT_EQ(b.drawnIndices, (std::vector<uint32_t>{256 * 6, 44 * 6}));
}

TEST(GlGeometryBatch, AnotherTextureOrAnUntexturedQuadEndsTheBatch)
{
    // The batch is given just an address, a texture number and a size, so plain ints can serve as
    // images.
    int page1 = 0, page2 = 0;
    CountingBatch b;
    b.batch.drawImageRect(&page1, 7, {64, 64}, 0, 0, 0, 0, 8, 8);
    b.batch.drawImageRect(&page1, 7, {64, 64}, 8, 0, 8, 0, 8, 8);
    EXPECT_TRUE(b.drawnIndices.empty()) << "glyphs of one page share a batch";
    b.batch.drawImageRect(&page2, 9, {64, 64}, 0, 0, 0, 0, 8, 8);
    // The two quads of the first page go out together as 2 * 6 indices; the quad of the second
    // page is already in the new batch.
    EXPECT_EQ(b.drawnIndices, (std::vector<uint32_t>{12}));
    EXPECT_EQ(b.batch.image(), &page2);
    EXPECT_EQ(b.batch.texture(), 9u);
    // The same image with a re-created texture is another texture.
    b.batch.drawImageRect(&page2, 10, {64, 64}, 0, 0, 0, 0, 8, 8);
    // The image pointer alone does not decide whether quads may share a draw: texture 10 in place
    // of 9 ends the batch.
    EXPECT_EQ(b.drawnIndices.size(), 2u);
    // A plain rectangle has no texture, so it ends the textured batch and leaves a null image and
    // texture 0 as the current ones.
    b.batch.fillRect(0, 0, 1, 1);
    EXPECT_EQ(b.drawnIndices.size(), 3u);
    EXPECT_EQ(b.batch.image(), nullptr);
    EXPECT_EQ(b.batch.texture(), 0u);
}

TEST(GlGeometryBatch, ColourAndTransformStayWithTheQuadsAlreadyWritten)
{
    CountingBatch b;
    b.batch.setColor(10, 20, 30);
    b.batch.setOpacity(0.5f);
    b.batch.fillRect(0, 0, 2, 2);
    b.batch.setColor(200, 100, 50);
    Matrix m;
    m.translate(100, 50);
    b.batch.setTransform(m);
    b.batch.fillRect(0, 0, 2, 2);
    const GlVertex& first = b.batch.vertices()[0];
    const GlVertex& second = b.batch.vertices()[4];
    // Opacity 0.5 gives 0.5 * 255 = 127.5, cut to 127. It outlives the later setColor, so the
    // second quad has the same alpha.
    EXPECT_EQ((std::vector<int>{first.r, first.g, first.b, first.a}), (std::vector<int>{10, 20, 30, 127}));
    EXPECT_EQ((std::vector<int>{second.r, second.g, second.b, second.a}), (std::vector<int>{200, 100, 50, 127}));
    expectCorners(corners(b.batch, 0), {{0, 0}, {2, 0}, {2, 2}, {0, 2}});
    // The transform is applied as the vertices are written: (0, 0) is stored as (100, 50). A new
    // transform or colour therefore needs no draw, and both quads stay in one batch.
    expectCorners(corners(b.batch, 1), {{100, 50}, {102, 50}, {102, 52}, {100, 52}});
    EXPECT_TRUE(b.drawnIndices.empty());
}

TEST(GlGeometryTexCoords, ABatchDrawnOneToOneAtWholePixelsIsPixelAligned)
{
    int image = 0;
    // Aligned means scale 1, no turn, and whole numbers for both the transformed position and the
    // source corner. The quarter turn also maps whole pixels to whole pixels, yet counts as
    // unaligned.
    const struct {
        const char* what;
        Matrix transform;
        float x, y, sx, sy;
        bool aligned;
    } cases[] = {
        {"identity, whole pixels", Matrix(), 3, 4, 2, 0, true},
        {"whole translation", Matrix(1, 0, 0, 1, 10, -7), 3, 4, 0, 0, true},
        {"half-pixel position", Matrix(), 3.5f, 4, 0, 0, false},
        {"half-pixel translation", Matrix(1, 0, 0, 1, 0, 0.5f), 3, 4, 0, 0, false},
        {"source between texels", Matrix(), 3, 4, 0.5f, 0, false},
        {"scaled", Matrix(2, 0, 0, 2, 0, 0), 3, 4, 0, 0, false},
        {"turned", Matrix(0, 1, -1, 0, 0, 0), 3, 4, 0, 0, false},
    };
    for (const auto& c : cases) {
        CountingBatch b;
        b.batch.setTransform(c.transform);
        b.batch.drawImageRect(&image, 1, {64, 64}, c.x, c.y, c.sx, c.sy, 8, 8);
        EXPECT_EQ(b.batch.pixelAligned(), c.aligned) << c.what;
        // One quad that is not aligned makes the batch unaligned; a new batch starts aligned.
        b.batch.setTransform(Matrix());
        // The same image and texture, so this quad joins the case's quad in one batch; its x of
        // 0.25 spoils the alignment even where the first quad had it.
        b.batch.drawImage(&image, 1, {64, 64}, 0.25f, 0);
        EXPECT_FALSE(b.batch.pixelAligned()) << c.what;
        // Clearing the batch also has to reset the alignment, or the whole-pixel quad below would
        // inherit the unaligned state.
        b.draw();
        b.batch.drawImage(&image, 1, {64, 64}, 1, 0);
        EXPECT_TRUE(b.batch.pixelAligned()) << c.what;
    }
}

TEST(GlGeometryColour, ComponentsAndOpacityAreClampedAndTruncated)
{
    CountingBatch b;
    EXPECT_EQ(b.batch.color(), (std::array<uint8_t, 4>{255, 255, 255, 255}));
    b.batch.setColor(300, -5, 127.9f);
    // Clamping to 0..255 comes first, then the fraction is cut: 300 becomes 255, -5 becomes 0 and
    // 127.9 becomes 127, not 128.
    EXPECT_EQ(b.batch.color(), (std::array<uint8_t, 4>{255, 0, 127, 255}));
    // Not-a-number has to end as 0 before the conversion, because converting it to an integer is
    // undefined in C++. Colours run from 0 to 255, so 0.99 is cut to 0, while opacity runs from 0
    // to 1.
    b.batch.setColor(std::numeric_limits<float>::quiet_NaN(), 0.99f, 254.99f);
    EXPECT_EQ(b.batch.color(), (std::array<uint8_t, 4>{0, 0, 254, 255}));
    const struct {
        float opacity;
        uint8_t alpha;
    } cases[] = {{1.7f, 255}, {-0.2f, 0}, {0.5f, 127}, {1.0f, 255}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : cases) {
        b.batch.setOpacity(c.opacity);
        EXPECT_EQ(b.batch.color()[3], c.alpha) << c.opacity;
        // Red is 0 from the last setColor above, so a setOpacity that touched the colour would
        // show here.
        EXPECT_EQ(b.batch.color()[0], 0) << "setOpacity leaves the colour";
    }
}

TEST(GlGeometryLine, IsWidenedAcrossItsMinorAxisInSurfacePixels)
{
    CountingBatch b;
    b.batch.drawLine(0, 10, 100, 10, 4);
    // Half the width goes to each side: y 10 with width 4 spans 8 to 12. The corners run start
    // minus, start plus, end plus, end minus, unlike those of a rectangle.
    expectCorners(corners(b.batch, 0), {{0, 8}, {0, 12}, {100, 12}, {100, 8}});
    b.batch.drawLine(5, 0, 5, 50, 2);
    // A steeper line is widened sideways instead: x 5 with width 2 spans 4 to 6.
    expectCorners(corners(b.batch, 1), {{4, 0}, {6, 0}, {6, 50}, {4, 50}});
    // Exactly 45 degrees is not steeper: widened vertically.
    b.batch.drawLine(0, 0, 10, 10, 2);
    // With equal extents of 10 in x and y, each end moves by 1 in y only, so the line measured
    // across its own direction is thinner than 2.
    expectCorners(corners(b.batch, 2), {{0, -1}, {0, 1}, {10, 11}, {10, 9}});
    // The width is not scaled with the transform: the ends are transformed, then widened.
    Matrix m;
    m.scale(3, 3);
    b.batch.setTransform(m);
    b.batch.drawLine(0, 10, 10, 10, 2);
    // The ends at y 10 go to 30 and are then widened by 1 to 29 and 31. Widening before the
    // transform would give 27 and 33.
    expectCorners(corners(b.batch, 3), {{0, 29}, {0, 31}, {30, 31}, {30, 29}});
}

TEST(GlGeometryTexCoords, SourceRectangleAndWholeImage)
{
    CountingBatch b;
    int image = 0;
    // Texture coordinates are the source edges divided by the image size: 50/200 and 25/100 give
    // 0.25, 150/200 and 75/100 give 0.75. The drawn size equals the source size, 100 by 50.
    b.batch.drawImageRect(&image, 1, {200, 100}, 10, 20, 50, 25, 100, 50);
    expectCorners(corners(b.batch, 0), {{10, 20}, {110, 20}, {110, 70}, {10, 70}});
    // Read again below after a second quad has been added, so the vertex storage must not move and
    // the batch must not be drawn in between. The same image and texture keep it going.
    const GlVertex* v = b.batch.vertices();
    EXPECT_FLOAT_EQ(v[0].u, 0.25f);
    EXPECT_FLOAT_EQ(v[0].v, 0.25f);
    EXPECT_FLOAT_EQ(v[2].u, 0.75f);
    EXPECT_FLOAT_EQ(v[2].v, 0.75f);
    EXPECT_FLOAT_EQ(v[1].u, 0.75f);
    EXPECT_FLOAT_EQ(v[1].v, 0.25f);
    EXPECT_FLOAT_EQ(v[3].u, 0.25f);
    EXPECT_FLOAT_EQ(v[3].v, 0.75f);

    Matrix m;
    m.rotate(90);
    b.batch.setTransform(m);
    b.batch.drawImage(&image, 1, {200, 100}, 5, 0);
    const std::vector<Corner> turned = corners(b.batch, 1);
    // A quarter turn sends (x, y) to (-y, x): the image's corners (5, 0) and (205, 100) land on
    // (0, 5) and (-100, 205).
    const std::vector<Corner> expected = {{0, 5}, {0, 205}, {-100, 205}, {-100, 5}};
    for (size_t i = 0; i < 4; ++i) {
        // Compared with a tolerance, since the sine and cosine of 90 degrees may come out slightly
        // off 0 and 1.
        EXPECT_NEAR(turned[i].x, expected[i].x, 1e-3) << i;
        EXPECT_NEAR(turned[i].y, expected[i].y, 1e-3) << i;
    }
    // The whole image spans 0 to 1 whatever its size, and the transform leaves these coordinates
    // alone.
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[4 + i].u, uv[i][0]);
        EXPECT_EQ(v[4 + i].v, uv[i][1]);
    }
}

TEST(GlGeometryScissor, ClipInOpenGLWindowCoordinates)
{
    const GlRect viewport{0, 0, 640, 480};
    // A clip equal to the viewport cuts nothing off, so the scissor test can stay off.
    EXPECT_FALSE(scissorBox(viewport, viewport).enabled);
    // The box's bottom is viewport height - y - height, here 480 - 20 - 40 = 420, because OpenGL
    // counts window rows from below. A negative size becomes 0 only after that: height -3 at y 5
    // gives 480 - 5 + 3 = 478. An empty clip keeps the scissor enabled and so hides everything;
    // switching it off would show everything.
    const struct {
        GlRect clip;
        GlRect scissor;
    } cases[] = {
        {{10, 20, 30, 40}, {10, 420, 30, 40}},
        {{0, 0, 640, 479}, {0, 1, 640, 479}},
        {{5, 5, -3, 10}, {5, 465, 0, 10}},
        {{5, 5, 10, -3}, {5, 478, 10, 0}},
        {{0, 0, 0, 0}, {0, 480, 0, 0}},
    };
    for (const auto& c : cases) {
        const ScissorBox box = scissorBox(viewport, c.clip);
        EXPECT_TRUE(box.enabled);
        EXPECT_EQ(box.rect, c.scissor) << c.clip.x << "," << c.clip.y << "," << c.clip.width << "," << c.clip.height;
    }
    // Into an image the rows are not turned over.
    const ScissorBox intoImage = scissorBox(viewport, {10, 20, 30, 40}, true);
    EXPECT_TRUE(intoImage.enabled);
    // The clip's y of 20 is used as it is, matching the projection that puts an image's top row
    // first.
    EXPECT_EQ(intoImage.rect, (GlRect{10, 20, 30, 40}));
    EXPECT_FALSE(scissorBox(viewport, viewport, true).enabled);
}

TEST(GlGeometryProjection, MapsTheViewportTopDownOntoClipSpace)
{
    const auto p = orthoProjection(640, 480);
    // The negative entry at index 5 turns y over: row 0 gives 1 and row 480 gives -2 + 1 = -1. The
    // translations of -1 and 1 shift the scaled ranges onto -1..1.
    const std::array<float, 16> expected = {2.0f / 640, 0, 0, 0, 0, -2.0f / 480, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};
    for (size_t i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(p[i], expected[i]) << i;
    // Column-major: a point (x, y, 0, 1) goes to (p0 x + p12, p5 y + p13).
    auto map = [&](float x, float y) { return std::array<float, 2>{p[0] * x + p[12], p[5] * y + p[13]}; };
    EXPECT_EQ(map(0, 0), (std::array<float, 2>{-1, 1}));
    EXPECT_EQ(map(640, 480), (std::array<float, 2>{1, -1}));
    EXPECT_EQ(map(320, 240), (std::array<float, 2>{0, 0}));

    // Into an image, the top row goes to OpenGL's bottom, the texture's first row.
    const auto q = orthoProjection(640, 480, true);
    EXPECT_EQ(q[0] * 0 + q[12], -1);
    // For an image the y scale is positive and its offset -1, so row 0 goes to -1 and row 480 to
    // 1. The scissor rule has to use the same orientation, or clipping would hit the mirrored
    // rows.
    EXPECT_EQ(q[5] * 0 + q[13], -1);
    EXPECT_EQ(q[5] * 480 + q[13], 1);
}

TEST(GlGeometryBlend, FunctionsPerModeAndInvalidModes)
{
    EXPECT_FALSE(blendFunctions(BlendMode_None).enabled);
    const BlendFunctions alpha = blendFunctions(BlendMode_Alpha);
    EXPECT_TRUE(alpha.enabled);
    // Alpha has its own source factor of one, so it adds up as a + d * (1 - a): half opacity over
    // an opaque target stays 0.5 + 0.5 = 1. With the colour's factor it would fall to 0.75 and
    // make the target partly transparent.
    EXPECT_EQ((std::array<uint32_t, 4>{alpha.sourceRgb, alpha.destinationRgb, alpha.sourceAlpha,
                                       alpha.destinationAlpha}),
              (std::array<uint32_t, 4>{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA}));
    const BlendFunctions additive = blendFunctions(BlendMode_Additive);
    EXPECT_EQ((std::array<uint32_t, 2>{additive.sourceRgb, additive.destinationRgb}),
              (std::array<uint32_t, 2>{GL_ONE, GL_ONE}));
    const BlendFunctions multiply = blendFunctions(BlendMode_Multiply);
    EXPECT_EQ((std::array<uint32_t, 2>{multiply.sourceRgb, multiply.destinationRgb}),
              (std::array<uint32_t, 2>{GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA}));
    for (int bad : {-1, 4, 7}) {
        // Caught by hand because the message is checked as well as the type; reaching ADD_FAILURE
        // means nothing was thrown.
        try {
            blendFunctions(BlendMode(bad));
            ADD_FAILURE() << bad << " accepted";
        } catch (const UsageError& e) {
            EXPECT_STREQ(e.what(), "Invalid BlendMode.");
        }
    }
}

TEST(GlGeometryTextureLayout, TexelsPerRowAndUploadFormatPerPixelFormat)
{
    // The texture width counts texels, not pixels. A YUY2 texel of four bytes holds two pixels, so
    // 640 pixels need 320 texels; the packed 12-bit formats take three bytes for two pixels and
    // are stored byte by byte, which makes 960.
    const struct {
        PixelFormat format;
        uint32_t glFormat, type;
        int32_t channels, bytesPerTexel, textureWidth;
    } cases[] = {
        {PixelFormat_RGB24, GL_RGB, GL_UNSIGNED_BYTE, 3, 3, 640},
        {PixelFormat_RGB32, GL_RGBA, GL_UNSIGNED_BYTE, 4, 4, 640},
        {PixelFormat_RGB64, GL_RGBA, GL_UNSIGNED_SHORT, 4, 8, 640},
        {PixelFormat_MONO8, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1, 1, 640},
        {PixelFormat_BGGR8, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1, 1, 640},
        {PixelFormat_MONO16, GL_LUMINANCE, GL_UNSIGNED_SHORT, 1, 2, 640},
        {PixelFormat_GRBG16, GL_LUMINANCE, GL_UNSIGNED_SHORT, 1, 2, 640},
        {PixelFormat_YUY2, GL_RGBA, GL_UNSIGNED_BYTE, 4, 4, 320},
        {PixelFormat_MONO12_PACKED, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1, 1, 960},
        {PixelFormat_MONO12_PACKED_ALT, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1, 1, 960},
        {PixelFormat_RGGB12_PACKED, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1, 1, 960},
        {PixelFormat_BGGR12_PACKED_ALT, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1, 1, 960},
    };
    for (const auto& c : cases) {
        const TextureLayout l = textureLayout(c.format, 640);
        EXPECT_EQ(l.format, c.glFormat) << c.format;
        EXPECT_EQ(l.type, c.type) << c.format;
        EXPECT_EQ(l.channels, c.channels) << c.format;
        EXPECT_EQ(l.bytesPerTexel, c.bytesPerTexel) << c.format;
        EXPECT_EQ(l.textureWidth, c.textureWidth) << c.format;
    }
    // Odd widths are rounded down: 641 / 2 gives 320, and 641 * 3 / 2 gives 961.
    EXPECT_EQ(textureLayout(PixelFormat_YUY2, 641).textureWidth, 320);
    EXPECT_EQ(textureLayout(PixelFormat_MONO12_PACKED, 641).textureWidth, 961);
    for (int bad : {0, 17, 26, -1}) {
        try {
            textureLayout(PixelFormat(bad), 640);
            ADD_FAILURE() << bad << " accepted";
        } catch (const UsageError& e) {
            EXPECT_STREQ(e.what(), "Unknown texture format.");
        }
    }
}

TEST(GlGeometryUnpack, RowLengthAndAlignmentMatchTheStride)
{
    // The row length is the whole texels in a stride, and the alignment is what pads those bytes
    // up to it: 112 / 3 gives 37 texels or 111 bytes, which alignment 2 rounds to 112. Where
    // several alignments fit, the smallest is expected: 4 would also take 1923 bytes to 1924, but
    // the answer is 2.
    const struct {
        int32_t stride, bytesPerTexel, rowLength, alignment;
    } cases[] = {
        {3840, 3, 1280, 1}, // a whole number of texels
        {37, 1, 37, 1},     // odd width, packed rows
        {111, 3, 37, 1},
        {112, 3, 37, 2}, // a row of 111 bytes padded to an even count
        {1924, 3, 641, 2},
        {116, 3, 38, 4}, // a row of 114 bytes padded to four
        {74, 2, 37, 1},
        {113, 3, 37, 1}, // no alignment pads 111 bytes to 113: best effort
    };
    for (const auto& c : cases) {
        const UnpackLayout l = unpackLayout(c.stride, c.bytesPerTexel);
        EXPECT_EQ(l.rowLength, c.rowLength) << c.stride << "/" << c.bytesPerTexel;
        EXPECT_EQ(l.alignment, c.alignment) << c.stride << "/" << c.bytesPerTexel;
    }
}

TEST(GlGeometryImageUniforms, FirstRedPerBayerOrder)
{
    // The pair is the column and row of the red pixel in the repeating 2 by 2 tile: GRBG starts
    // with green, then red, so red is at (1, 0). Bit depth and packing do not change it.
    const struct {
        PixelFormat format;
        float x, y;
    } cases[] = {
        {PixelFormat_RGGB8, 0, 0},         {PixelFormat_RGGB16, 0, 0},         {PixelFormat_RGGB12_PACKED, 0, 0},
        {PixelFormat_RGGB12_PACKED_ALT, 0, 0}, {PixelFormat_GRBG8, 1, 0},      {PixelFormat_GRBG16, 1, 0},
        {PixelFormat_GRBG12_PACKED, 1, 0}, {PixelFormat_GRBG12_PACKED_ALT, 1, 0}, {PixelFormat_GBRG8, 0, 1},
        {PixelFormat_GBRG16, 0, 1},        {PixelFormat_GBRG12_PACKED, 0, 1},  {PixelFormat_GBRG12_PACKED_ALT, 0, 1},
        {PixelFormat_BGGR8, 1, 1},         {PixelFormat_BGGR16, 1, 1},         {PixelFormat_BGGR12_PACKED, 1, 1},
        {PixelFormat_BGGR12_PACKED_ALT, 1, 1},
    };
    for (const auto& c : cases) {
        // The value is dereferenced next, so an empty answer has to stop the test here.
        ASSERT_TRUE(firstRed(c.format).has_value()) << c.format;
        EXPECT_EQ(*firstRed(c.format), (Vec2<float>{c.x, c.y})) << c.format;
    }
    // Formats without a mosaic give no value, not (0, 0), which would be the answer for RGGB.
    for (PixelFormat f : {PixelFormat_RGB24, PixelFormat_RGB32, PixelFormat_MONO8, PixelFormat_MONO16,
                          PixelFormat_YUY2, PixelFormat_MONO12_PACKED})
        EXPECT_FALSE(firstRed(f).has_value()) << f;
}

TEST(GlGeometryImageUniforms, OnlyWhatChangedIsSent)
{
    // Each field of an update is optional: a value means the uniform has to be sent, an empty one
    // that the program already has it. A tracker built without a start format sends all four for
    // the first mosaic picture.
    ImageUniformTracker tracker;
    // Two RGGB pictures, then GRBG, then RGB32.
    auto first = tracker.update(PixelFormat_RGGB8, {640, 480}, FilterMode_Linear);
    EXPECT_EQ(first.pixelFormat, 5);
    // The presence of the value counts, not the value: (0, 0) is sent once although it is all
    // zeros.
    EXPECT_EQ(first.firstRed, (Vec2<float>{0, 0}));
    EXPECT_EQ(first.size, (Vec2<float>{640, 480}));
    EXPECT_EQ(first.filterMode, 1.0f);
    auto same = tracker.update(PixelFormat_RGGB8, {640, 480}, FilterMode_Linear);
    EXPECT_FALSE(same.pixelFormat || same.firstRed || same.size || same.filterMode);
    auto grbg = tracker.update(PixelFormat_GRBG8, {640, 480}, FilterMode_Linear);
    EXPECT_EQ(grbg.pixelFormat, 6);
    EXPECT_EQ(grbg.firstRed, (Vec2<float>{1, 0}));
    // A mosaic picture does use the size, but 640 by 480 was sent before and the format change
    // does not repeat it.
    EXPECT_FALSE(grbg.size);
    auto colour = tracker.update(PixelFormat_RGB32, {32, 32}, FilterMode_Linear);
    EXPECT_EQ(colour.pixelFormat, 2);
    EXPECT_FALSE(colour.firstRed) << "_firstRed stays at (1, 0)";
    EXPECT_FALSE(colour.size) << "a colour picture needs no size";

    // The size follows the pictures that need it; the filter mode follows its own changes.
    auto yuv = tracker.update(PixelFormat_YUY2, {320, 240}, FilterMode_Nearest);
    EXPECT_EQ(yuv.size, (Vec2<float>{320, 240}));
    EXPECT_EQ(yuv.filterMode, 0.0f);
    auto invalid = tracker.update(PixelFormat_YUY2, {320, 240}, FilterMode(5));
    EXPECT_FALSE(invalid.filterMode);
    auto back = tracker.update(PixelFormat_YUY2, {320, 240}, FilterMode_Nearest);
    // Nearest was the last mode sent, yet it is sent again: the invalid mode is remembered
    // although it was held back, so the return from it counts as a change.
    EXPECT_EQ(back.filterMode, 0.0f);

    // A program given format 2 at its start announces a first picture of 16-bit grey.
    ImageUniformTracker fresh(PixelFormat_RGB32);
    EXPECT_EQ(fresh.update(PixelFormat_MONO16, {8, 8}, FilterMode_Nearest).pixelFormat, 9);
    // The call before has already sent the nearest mode, so this repeat has nothing to send.
    EXPECT_FALSE(fresh.update(PixelFormat_MONO16, {8, 8}, FilterMode_Nearest).filterMode);
    ImageUniformTracker started(PixelFormat_RGB32);
    // The start format counts as already sent, so a first picture of that format announces none.
    EXPECT_FALSE(started.update(PixelFormat_RGB32, {8, 8}, FilterMode_Nearest).pixelFormat);
}

TEST(GlGeometryImageUniforms, FamiliesOfImagePrograms)
{
    // The split follows how a texel is decoded, not whether the picture is grey or a mosaic: 8-
    // and 16-bit grey go with the colour formats, while 12-bit packed grey and packed Bayer share
    // one program.
    const struct {
        ImageFamily family;
        std::vector<PixelFormat> formats;
        const char* define;
    } families[] = {
        {ImageFamily::Colour,
         {PixelFormat_RGB24, PixelFormat_RGB32, PixelFormat_RGB64, PixelFormat_MONO8, PixelFormat_MONO16},
         "#define IMAGE_COLOUR\n"},
        {ImageFamily::Yuv, {PixelFormat_YUY2}, "#define IMAGE_YUV\n"},
        {ImageFamily::Mosaic,
         {PixelFormat_RGGB8, PixelFormat_GRBG8, PixelFormat_GBRG8, PixelFormat_BGGR8, PixelFormat_RGGB16,
          PixelFormat_GRBG16, PixelFormat_GBRG16, PixelFormat_BGGR16},
         "#define IMAGE_MOSAIC\n"},
        {ImageFamily::Packed,
         {PixelFormat_MONO12_PACKED, PixelFormat_MONO12_PACKED_ALT, PixelFormat_RGGB12_PACKED,
          PixelFormat_BGGR12_PACKED, PixelFormat_RGGB12_PACKED_ALT, PixelFormat_BGGR12_PACKED_ALT},
         "#define IMAGE_PACKED\n"},
    };
    for (const auto& f : families) {
        // The line break belongs to the text, since a preprocessor directive ends at the end of
        // its line and shader source put after it has to start on a new one.
        EXPECT_STREQ(imageFamilyDefine(f.family), f.define);
        for (PixelFormat format : f.formats)
            EXPECT_EQ(imageFamily(format), f.family) << format;
    }
}

} // namespace
