#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gx/glyph_page_budget.h"
#include "gx/types/vec2.h"

struct FT_FaceRec_;

namespace cvngx {

class FreeTypeLibrary;
class GraphicsDriver;
class Image;

// One rendered character: where its bitmap lies in the page's atlas and how it sits on the line.
struct Glyph {
    float x = 0;       // left edge of the bitmap in the atlas
    float y = 0;       // top edge of the bitmap in the atlas
    float advance = 0; // horizontal advance
    float left = 0;    // bitmap offset from the pen position
    float top = 0;     // bitmap top below the top of the line (ascender − bitmap top)
    float width = 0;
    float height = 0;
    int32_t page = 0;
    float texLeft = 0; // the bitmap's edges as fractions of the atlas size
    float texRight = 0;
    float texTop = 0;
    float texBottom = 0;
};

// The glyphs of 256 consecutive character codes, packed into one white atlas whose alpha is the
// coverage, so drawing a region paints the glyph in the current colour.
struct GlyphPage {
    std::array<std::unique_ptr<Glyph>, 256> glyphs; // empty where the face has no glyph
    std::unique_ptr<Image> image;
    // Text pixels per atlas pixel: 1 unless the glyphs were rendered smaller than the font's size
    // and are drawn magnified.
    float scale = 1;
    // The page's place in its budget, when it counts against one.
    bool counted = false;
    GlyphPageBudget::Entries::iterator budgetEntry;
};

// A font file at one pixel size. Glyph pages are rendered on first use, through the driver of
// the Graphics that owns the font, and kept; the font belongs to that Graphics' cache and is
// used on its thread only.
//
// A page's atlas grows with the square of the size, so glyphs are rendered at no more than
// MaxRenderedPixelSize and larger text is drawn magnified from them; a page that would still
// not fit the driver's largest image is rendered smaller again. Every size above the cap can
// draw from one rendering: a font of the same file at MaxRenderedPixelSize, whose pages (and
// atlases) it shares. A glyph's advance, left and top are always in pixels of the font's size;
// its x, y, width, height and texture rectangle are in pixels of its page's atlas (glyphScale
// converts).
//
// Pages that count against a budget (setBudget) may be dropped between two lookups when another
// page is built; a Glyph pointer is good until the next lookup of this font or of another font
// of the same budget.
class ImageFont {
public:
    // 256 keeps the first page of a Latin font within 1024 × 8192 (32 MiB); sizes up to it are
    // rendered as they are.
    static constexpr int32_t MaxRenderedPixelSize = 256;

    // Opens the file at the size, or the largest smaller size the face accepts. Throws
    // std::runtime_error "Failed to initialize FreeType.", "Failed to load font (FT_New_Face)
    // url=<path>" or "Failed to load font (FT_Set_Pixel_Sizes) url=<path>".
    static std::shared_ptr<ImageFont> load(const std::string& path, uint32_t size);
    // The same, drawing from `rendering` (a font of the same file at MaxRenderedPixelSize) when
    // the size is above it; other sizes render their own pages.
    static std::shared_ptr<ImageFont> load(const std::string& path, uint32_t size,
                                           std::shared_ptr<ImageFont> rendering);

    // The pages this font builds from now on count against the budget.
    void setBudget(std::shared_ptr<GlyphPageBudget> budget) { budget_ = std::move(budget); }

    ~ImageFont();
    ImageFont(const ImageFont&) = delete;
    ImageFont& operator=(const ImageFont&) = delete;

    // The glyph of a character code, or nullptr when the face has none. Codes above U+FFFF have
    // no glyph. Builds the code's page on first use; a page that fails to build ("Error
    // creating glyph page.") is tried again on the next lookup.
    const Glyph* getGlyph(GraphicsDriver& driver, uint32_t code);
    // The atlas of the page that holds the glyph.
    Image* glyphPageImage(const Glyph& glyph) const;
    // Text pixels per atlas pixel of the glyph's page (GlyphPage::scale).
    float glyphScale(const Glyph& glyph) const;

    // The advances of the text's glyphs, each truncated before it is added.
    int32_t textWidth(GraphicsDriver& driver, std::wstring_view text);
    // (textWidth, lineHeight): one line, whatever the text holds.
    Vec2<float> textSize(GraphicsDriver& driver, std::wstring_view text);
    // See measureLines (text_layout.h).
    Vec2<float> measureText(GraphicsDriver& driver, const std::wstring& text, int32_t maxWidth, int32_t mode,
                            std::vector<std::wstring>& lines);
    std::vector<std::wstring> wrapText(GraphicsDriver& driver, const std::wstring& text, int32_t maxWidth,
                                       bool backward);
    std::vector<std::wstring> wrapTextBackward(GraphicsDriver& driver, const std::wstring& text, int32_t maxWidth);

    int32_t lineHeight() const { return lineHeight_; }
    int32_t ascender() const { return ascender_; }
    // The size that was asked for, even when the face was opened at a smaller one.
    int32_t pixelSize() const { return pixelSize_; }
    const std::string& fontFile() const { return fontFile_; }
    size_t pageCount() const { return pages_.size(); }

private:
    friend class GlyphPageBudget;
    struct RenderedPage;

    // Called by the budget: the page goes, its image with it.
    void dropPage(uint32_t page);
    // The page of the rendering, in pixels of this font's size.
    std::unique_ptr<GlyphPage> magnifiedPage(const GlyphPage& rendered, uint32_t page) const;

    ImageFont(std::shared_ptr<FreeTypeLibrary> library, FT_FaceRec_* face);
    std::unique_ptr<GlyphPage> buildPage(GraphicsDriver& driver, uint32_t page);
    // Renders and packs the page's glyphs with the face at renderSize, rows at most rowWidth wide.
    RenderedPage renderPage(uint32_t page, int32_t renderSize, int32_t rowWidth);

    std::shared_ptr<FreeTypeLibrary> library_;
    FT_FaceRec_* face_;
    int32_t lineHeight_ = 0;
    int32_t ascender_ = 0;
    int32_t pixelSize_ = 0;
    // The size the face took (the metrics above are its), and the size pages are rendered at
    // unless the driver's limit asks for less; the face is left at the latter.
    int32_t faceSize_ = 0;
    int32_t renderSize_ = 0;
    std::vector<std::unique_ptr<GlyphPage>> pages_;
    std::string fontFile_;
    std::shared_ptr<ImageFont> rendering_;
    std::shared_ptr<GlyphPageBudget> budget_;
};

} // namespace cvngx
