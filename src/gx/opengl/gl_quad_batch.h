#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "gx/types/matrix.h"
#include "gx/types/vec2.h"

namespace cvngx::OpenGL {

// One vertex as the vertex buffer holds it, 20 bytes: the position in surface pixels after the
// transform, the texture coordinates (0 to 1) and the colour bytes.
struct GlVertex {
    float x = 0;
    float y = 0;
    float u = 0;
    float v = 0;
    uint8_t r = 255;
    uint8_t g = 255;
    uint8_t b = 255;
    uint8_t a = 255;
};
static_assert(sizeof(GlVertex) == 20);

// The OpenGL driver's batch: quads of four vertices, written through the transform in the
// current colour, collected until the driver draws them with one call. Quads of one texture
// (a glyph page) share a batch; a quad of another texture, an untextured quad after textured
// ones, or a full batch first has the pending quads drawn through the draw function the owner
// gives, which must leave the batch empty (clear). No OpenGL here, so the geometry can be
// checked without a context.
class QuadBatch {
public:
    static constexpr uint32_t MaxVertices = 1024;
    static constexpr uint32_t MaxQuads = MaxVertices / 4;

    explicit QuadBatch(std::function<void()> drawPending);

    // Colour, opacity and transform apply to quads written from now on; the pending ones keep theirs.
    void setTransform(const Matrix& transform) { transform_ = transform; }
    // Each component clamped to 0..255 and truncated; the alpha stays.
    void setColor(float r, float g, float b);
    // The alpha from an opacity clamped to 0..1, truncated; a NaN gives 0.
    void setOpacity(float opacity);
    std::array<uint8_t, 4> color() const { return color_; }

    void fillRect(float x, float y, float width, float height);
    // A quad widened by half the width on both sides across the line's minor axis, after the
    // transform (so the width is in surface pixels); square ends, not extended.
    void drawLine(float x1, float y1, float x2, float y2, float width);
    // A texture is named by its image (identity only, never read) and its texture name. The
    // source rectangle (sx, sy, sw, sh, in image pixels of an image of the given size) at (x, y).
    void drawImageRect(const void* image, uint32_t texture, Vec2<int> imageSize, float x, float y, float sx,
                       float sy, float sw, float sh);
    // The whole image with its top-left corner at (x, y).
    void drawImage(const void* image, uint32_t texture, Vec2<int> imageSize, float x, float y);

    const GlVertex* vertices() const { return vertices_.data(); }
    uint32_t vertexCount() const { return count_; }
    bool empty() const { return count_ == 0; }
    // The texture of the pending quads: none (nullptr, 0) for lines and rectangles.
    const void* image() const { return image_; }
    uint32_t texture() const { return texture_; }
    // Every textured quad of the batch is drawn 1:1 at whole pixels, so each pixel centre meets
    // a texel centre: linear filtering would give the texels themselves, and nearest filtering
    // gives them faster.
    bool pixelAligned() const { return pixelAligned_; }
    void clear()
    {
        count_ = 0;
        pixelAligned_ = true;
    }

private:
    // Room for n vertices of the texture, drawing the pending quads first when they cannot join.
    GlVertex* allocVertices(uint32_t n, const void* image, uint32_t texture);
    void writeQuad(GlVertex* v, const std::array<Vec2<float>, 4>& corners);
    // `aligned`: the source rectangle starts at a whole texel.
    void writeTexturedQuad(const void* image, uint32_t texture, bool aligned, const std::array<Vec2<float>, 4>& corners,
                           const std::array<Vec2<float>, 4>& texCoords);

    std::function<void()> drawPending_;
    Matrix transform_;
    std::array<uint8_t, 4> color_{255, 255, 255, 255};
    std::array<GlVertex, MaxVertices> vertices_{};
    uint32_t count_ = 0;
    const void* image_ = nullptr;
    uint32_t texture_ = 0;
    bool pixelAligned_ = true;
};

} // namespace cvngx::OpenGL
