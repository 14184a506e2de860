/*
 * Turns rectangles, lines and images into quads of four transformed, coloured vertices in one
 * fixed array. Each drawing method gets its slots from allocVertices(), which first runs the draw
 * callback if the new quad cannot join the pending ones, and then fills them through writeQuad().
 * Textured quads also update pixelAligned_, a verdict on the whole batch that holds until clear().
 */
#include "gx/opengl/gl_quad_batch.h"

#include <cmath>
#include <utility>

namespace cvngx::OpenGL {

namespace {

bool isWhole(float v) { return v == std::floor(v); }

// trunc(clamp(value, 0, 255)), a NaN counting as 0.
uint8_t clampToByte(float value)
{
    // Written as a negation so that a NaN, for which every comparison is false, ends here and
    // never reaches the cast, which would be undefined for it.
    if (!(value > 0))
        return 0;
    return value >= 255 ? 255 : uint8_t(value);
}

} // namespace

QuadBatch::QuadBatch(std::function<void()> drawPending) : drawPending_(std::move(drawPending)) {}

void QuadBatch::setColor(float r, float g, float b)
{
    color_[0] = clampToByte(r);
    color_[1] = clampToByte(g);
    color_[2] = clampToByte(b);
}

void QuadBatch::setOpacity(float opacity)
{
    // The negated test sends a NaN to 0 here too. An opacity of 0.5 gives 127.5, truncated to 127.
    if (!(opacity > 0))
        color_[3] = 0;
    else
        color_[3] = opacity >= 1 ? 255 : uint8_t(opacity * 255.0f);
}

GlVertex* QuadBatch::allocVertices(uint32_t n, const void* image, uint32_t texture)
{
    // With 1020 vertices pending, four more just fit; with 1024 the batch is drawn first. The
    // slots below start at count_, so a callback that did not clear the batch would let them run
    // past the array.
    if (count_ > 0 && (image != image_ || texture != texture_ || count_ + n > MaxVertices))
        drawPending_();
    image_ = image;
    texture_ = texture;
    GlVertex* first = vertices_.data() + count_;
    count_ += n;
    return first;
}

void QuadBatch::writeQuad(GlVertex* v, const std::array<Vec2<float>, 4>& corners)
{
    // Texture coordinates are left alone: an untextured quad keeps whatever its slots held before.
    for (size_t i = 0; i < 4; ++i) {
        v[i].x = corners[i].x;
        v[i].y = corners[i].y;
        v[i].r = color_[0];
        v[i].g = color_[1];
        v[i].b = color_[2];
        v[i].a = color_[3];
    }
}

void QuadBatch::fillRect(float x, float y, float width, float height)
{
    const auto& m = transform_;
    writeQuad(allocVertices(4, nullptr, 0),
              {m.map(x, y), m.map(x + width, y), m.map(x + width, y + height), m.map(x, y + height)});
}

void QuadBatch::drawLine(float x1, float y1, float x2, float y2, float width)
{
    const Vec2<float> a = transform_.map(x1, y1);
    const Vec2<float> b = transform_.map(x2, y2);
    const float h = width * 0.5f;
    std::array<Vec2<float>, 4> corners;
    // From (0, 0) to (10, 2) with width 2 the line is mostly horizontal, so it is widened
    // vertically: (0, -1), (0, 1), (10, 3), (10, 1). An exact diagonal also goes this way.
    if (std::fabs(b.y - a.y) > std::fabs(b.x - a.x))
        corners = {{{a.x - h, a.y}, {a.x + h, a.y}, {b.x + h, b.y}, {b.x - h, b.y}}};
    else
        corners = {{{a.x, a.y - h}, {a.x, a.y + h}, {b.x, b.y + h}, {b.x, b.y - h}}};
    writeQuad(allocVertices(4, nullptr, 0), corners);
}

void QuadBatch::writeTexturedQuad(const void* image, uint32_t texture, bool aligned,
                                  const std::array<Vec2<float>, 4>& corners,
                                  const std::array<Vec2<float>, 4>& texCoords)
{
    // Has to come before the update of pixelAligned_: it may draw the pending quads and clear the
    // batch, which resets the flag. The other way round, the new quad would spoil the old batch's
    // verdict and be missing from its own.
    GlVertex* v = allocVertices(4, image, texture);
    const auto& m = transform_;
    // One corner is enough: without scaling or rotation the quad is as large as its source, so
    // every pixel lies a whole number of steps from it. One failing quad turns the flag off for
    // the batch.
    pixelAligned_ = pixelAligned_ && aligned && m.m11 == 1 && m.m22 == 1 && m.m12 == 0 && m.m21 == 0 &&
        isWhole(corners[0].x) && isWhole(corners[0].y);
    writeQuad(v, corners);
    for (size_t i = 0; i < 4; ++i) {
        v[i].u = texCoords[i].x;
        v[i].v = texCoords[i].y;
    }
}

void QuadBatch::drawImageRect(const void* image, uint32_t texture, Vec2<int> imageSize, float x, float y, float sx,
                              float sy, float sw, float sh)
{
    // Neither dimension may be 0. In an image 256 wide, sx = 64 and sw = 32 give u from 0.25 to
    // 0.375.
    const float texelW = 1.0f / float(imageSize.x);
    const float texelH = 1.0f / float(imageSize.y);
    const float left = sx * texelW;
    const float right = (sx + sw) * texelW;
    const float top = sy * texelH;
    const float bottom = (sy + sh) * texelH;
    const auto& m = transform_;
    writeTexturedQuad(image, texture, isWhole(sx) && isWhole(sy),
                      {m.map(x, y), m.map(x + sw, y), m.map(x + sw, y + sh), m.map(x, y + sh)},
                      {{{left, top}, {right, top}, {right, bottom}, {left, bottom}}});
}

void QuadBatch::drawImage(const void* image, uint32_t texture, Vec2<int> imageSize, float x, float y)
{
    const auto w = float(imageSize.x);
    const auto h = float(imageSize.y);
    const auto& m = transform_;
    writeTexturedQuad(image, texture, true, {m.map(x, y), m.map(x + w, y), m.map(x + w, y + h), m.map(x, y + h)},
                      {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}});
}

} // namespace cvngx::OpenGL
