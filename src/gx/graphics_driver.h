#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gx/types/matrix.h"
#include "gx/types/modes.h"
#include "gx/types/pixel_format.h"

namespace cvngx {

class Image;

// The largest width and height of an image that graphics cards commonly take.
inline constexpr int32_t CommonMaxImageSize = 16384;

// A drawing back-end. Coordinates are device pixels (origin top-left, y down), colour
// components floats from 0 to 255, opacity 0 to 1. A driver keeps its state from call to call;
// Graphics mirrors it and is the only caller that changes it.
class GraphicsDriver {
public:
    virtual ~GraphicsDriver() = default;

    // A new image of the size and format; pixels undefined until the first upload. A format the
    // driver cannot hold throws. This form gives the caller sole ownership (glyph pages).
    virtual std::unique_ptr<Image> createImage(int32_t width, int32_t height, PixelFormat format, int32_t flags) = 0;
    virtual std::shared_ptr<Image> createSharedImage(int32_t width, int32_t height, PixelFormat format,
                                                     int32_t flags) = 0;
    virtual bool isValid() const = 0;
    // Draws everything collected so far.
    virtual void flush() = 0;
    // Flushes and waits until the surface holds the result.
    virtual void finish() = 0;
    // Fills the surface with the opaque colour, subject to the clip.
    virtual void clear(float r, float g, float b) = 0;
    virtual void setRenderTarget(Image* target) = 0;
    virtual void setViewport(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void setClip(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void setTransform(const Matrix& matrix) = 0;
    virtual void setFilterMode(FilterMode mode) = 0;
    virtual void setBlendMode(BlendMode mode) = 0;
    virtual void setOpacity(float opacity) = 0;
    // The colour of lines, rectangles and glyphs; the alpha stays as setOpacity left it.
    virtual void setColor(float r, float g, float b) = 0;
    // The source rectangle at (x, y), scale 1, multiplied by the colour: the glyph path.
    virtual void drawImageRect(Image* image, float x, float y, float sourceX, float sourceY, float sourceWidth,
                               float sourceHeight) = 0;
    virtual void drawImage(Image* image, float x, float y) = 0;
    virtual void drawLine(float x1, float y1, float x2, float y2, float width) = 0;
    virtual void fillRect(float x, float y, float width, float height) = 0;
    virtual std::string name() const = 0;
    // The largest width and height of an image this driver can make and draw: glyph atlases stay
    // within it. A driver without a limit of its own keeps to what graphics cards commonly take,
    // so that text is rendered alike on every back-end.
    virtual int32_t maxImageSize() const { return CommonMaxImageSize; }
    virtual bool hasNativeText() const = 0;
    virtual void drawNativeText(const std::wstring& text, float x, float y, const std::string& fontFile,
                                int32_t pixelSize) = 0;
};

} // namespace cvngx
