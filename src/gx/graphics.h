#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "gx/types/color.h"
#include "gx/types/matrix.h"
#include "gx/types/modes.h"
#include "gx/types/pixel_format.h"
#include "gx/types/rect.h"

namespace cvngx {

class GraphicsDriver;
class graphics_context;
class GlyphPageBudget;
class Image;
class ImageFont;

// The immediate-mode drawing front-end over one driver and one surface. It mirrors the drawing
// state, forwards every change to the driver at once, keeps a matrix stack, caches fonts by
// file name and size, draws text from glyph pages and loads pictures from the data directory.
// No locks: a Graphics is used on the thread that owns its surface.
class Graphics {
public:
    Graphics(std::shared_ptr<GraphicsDriver> driver, std::shared_ptr<graphics_context> context);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    // The current transform: change it in place (translate, rotate, scale); the next primitive
    // sends it to the driver.
    Matrix matrix;

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    const std::shared_ptr<graphics_context>& context() const { return context_; }
    const std::shared_ptr<GraphicsDriver>& driver() const { return driver_; }

    // Colour and opacity from a Color (0xAABBGGRR as a number).
    void setColor(Color color);
    // Colour and opacity from a 0xAARRGGBB number.
    void setColor(uint32_t argb);
    // Colour only; the alpha stays.
    void setColor(float r, float g, float b);
    Color color() const { return color_; }
    void setAlpha(float alpha);
    void setBlendMode(BlendMode mode);
    BlendMode blendMode() const { return blendMode_; }
    void setFilterMode(FilterMode mode);
    FilterMode filterMode() const { return filterMode_; }
    void setLineWidth(float width) { lineWidth_ = width; }
    float lineWidth() const { return lineWidth_; }
    void setViewport(int32_t x, int32_t y, int32_t w, int32_t h);
    Rect viewportRect() const { return Rect::fromSize(viewport_.x, viewport_.y, viewport_.w, viewport_.h); }
    void setClip(int32_t x, int32_t y, int32_t w, int32_t h);
    Rect clipRect() const { return Rect::fromSize(clip_.x, clip_.y, clip_.w, clip_.h); }
    // A font of this Graphics' cache (getFont), or none.
    void setFont(ImageFont* font) { font_ = font; }
    ImageFont* font() const { return font_; }

    void pushMatrix();
    // Makes the last pushed matrix current; an empty stack changes nothing.
    void popMatrix();
    size_t matrixStackSize() const { return matrixStack_.size(); }

    // Fills the surface (inside the clip) with the opaque colour.
    void clear(int32_t r, int32_t g, int32_t b);
    void clear(Color color);
    void drawLine(float x1, float y1, float x2, float y2);
    void fillRect(float x, float y, float w, float h);
    void fillRect(int32_t x, int32_t y, int32_t w, int32_t h);
    // The image's origin lands on (x, y); the image is scaled by (sx, sy) and turned clockwise by
    // degrees about it.
    void drawImageRotated(Image* image, float x, float y, float sx, float sy, float degrees);
    // One line of text with the current font; (x, y) is the top-left of the line. Throws
    // UsageError "Invalid font." without a font.
    void drawText(const std::wstring& text, float x, float y);
    void drawText(const std::wstring& text, int32_t x, int32_t y);
    // The pixels of the clip that drawText (text, x, y) would paint, each glyph's image counted
    // apart (glyphs drawn over each other count each time) as the box it fills after the current
    // transform. What the text costs to draw grows with it. Throws as drawText does.
    double textCoverage(const std::wstring& text, float x, float y);
    void flush();

    std::shared_ptr<Image> createImage(int32_t width, int32_t height, PixelFormat format, int32_t flags);
    // The font file of the data directory at the pixel size, loaded once per Graphics. The name
    // is one file name (no folder). Font errors pass through; nothing is cached then. Sizes
    // above ImageFont::MaxRenderedPixelSize share the glyph pages of that size, and the atlases
    // of all fonts of this Graphics keep within FontPageBudget (least recently used pages go
    // first, and are rendered again when they are needed).
    ImageFont* getFont(const std::string& name, uint32_t size);
    // The same for what is drawn at every frame: none when the font cannot be loaded, and then
    // it is not tried again at that size, and the file's failure is logged once for this
    // Graphics (one drawing context) rather than at every frame. Text drawn without a font falls
    // back as its control says.
    ImageFont* findFont(const std::string& name, uint32_t size) noexcept;
    // A picture of the data directory (one file name) as an image of format 2. Throws
    // std::runtime_error "File does not exist: <path>" or "Failed to decode image: <path>".
    std::shared_ptr<Image> loadImage(const std::wstring& name);

    // What the atlases of this Graphics' fonts may hold. A few fonts of the sizes the program
    // draws take a few MiB; the largest single page (the first of a Latin font at the rendered
    // cap) takes 32 MiB.
    static constexpr size_t FontPageBudget = size_t(64) << 20;
    const GlyphPageBudget& fontPages() const { return *fontPages_; }

private:
    struct Area {
        int32_t x = 0, y = 0, w = 0, h = 0;
    };
    void onResize(int32_t width, int32_t height);
    // Where drawText puts each glyph of the text: place (glyph's page image, PlacedGlyph).
    struct PlacedGlyph;
    template <typename Place>
    void placeGlyphs(const std::wstring& text, float x, float y, Place&& place);

    std::deque<Matrix> matrixStack_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::shared_ptr<graphics_context> context_;
    std::shared_ptr<GraphicsDriver> driver_;
    uint64_t resizeTicket_ = 0;
    ImageFont* font_ = nullptr;
    std::shared_ptr<GlyphPageBudget> fontPages_;
    std::map<std::string, std::shared_ptr<ImageFont>> fonts_;
    std::set<std::string> failedFonts_;  // keys of getFont (file and size) that could not be loaded
    std::set<std::string> reportedFonts_; // their files, each logged once
    Color color_{255, 255, 255, 255};
    BlendMode blendMode_ = BlendMode_Alpha;
    FilterMode filterMode_ = FilterMode_Linear;
    Area viewport_;
    Area clip_;
    float lineWidth_ = 1;
};

} // namespace cvngx
