#include "gx/image_font.h"

#include "gx/freetype_library.h"
#include "gx/graphics_driver.h"
#include "gx/image.h"
#include "gx/pixmap.h"
#include "gx/text_layout.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace cvngx {

namespace {

// Only the basic multilingual plane has pages.
constexpr uint32_t kMaxPages = 256;
constexpr int32_t kMaxRowWidth = 1024;

int32_t nextPowerOfTwo(int32_t value)
{
    int32_t p = 1;
    while (p < value)
        p *= 2;
    return p;
}

int32_t largestPowerOfTwoWithin(int32_t value)
{
    int32_t p = 1;
    while (p <= value / 2)
        p *= 2;
    return p;
}

// The first size from `from` down that the face takes (a face of fixed bitmap sizes refuses most),
// or 0 when it takes none.
int32_t setLargestSize(FT_Face face, int32_t from)
{
    for (int32_t s = from; s >= 1; --s)
        if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(s)) == 0)
            return s;
    return 0;
}

// A rendered glyph before it is placed into the atlas: one coverage byte a pixel, or nothing
// when the bitmap has no grey levels (its place in the atlas stays clear).
struct GlyphBitmap {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> coverage;
};

} // namespace

struct ImageFont::RenderedPage {
    std::unique_ptr<GlyphPage> page = std::make_unique<GlyphPage>();
    std::vector<std::pair<Glyph*, GlyphBitmap>> placed;
    // The packed area before it is rounded up to powers of two.
    int32_t usedWidth = 0;
    int32_t usedHeight = 0;
};

std::shared_ptr<ImageFont> ImageFont::load(const std::string& path, uint32_t size)
{
    return load(path, size, nullptr);
}

std::shared_ptr<ImageFont> ImageFont::load(const std::string& path, uint32_t size, std::shared_ptr<ImageFont> rendering)
{
    auto library = FreeTypeLibrary::instance();
    FT_Face face = library->openFace(path);
    if (!face)
        throw std::runtime_error("Failed to load font (FT_New_Face) url=" + path);
    // From here the font owns the face: any failure closes it.
    std::shared_ptr<ImageFont> font(new ImageFont(std::move(library), face));

    // FreeType takes no pixel size above 0xFFFF; starting there saves billions of refusals.
    const int32_t faceSize = setLargestSize(face, int32_t(std::min<uint32_t>(size, 0xFFFF)));
    if (faceSize == 0)
        throw std::runtime_error("Failed to load font (FT_Set_Pixel_Sizes) url=" + path);

    font->lineHeight_ = int32_t(face->size->metrics.height / 64);
    font->ascender_ = int32_t(face->size->metrics.ascender / 64);
    font->faceSize_ = faceSize;
    font->renderSize_ = faceSize;
    if (faceSize > MaxRenderedPixelSize) {
        // The metrics stay those of the full size; only the glyphs are rendered smaller.
        font->renderSize_ = setLargestSize(face, MaxRenderedPixelSize);
        if (font->renderSize_ == 0) {
            FT_Set_Pixel_Sizes(face, 0, FT_UInt(faceSize));
            font->renderSize_ = faceSize;
        }
    }
    FT_UInt index = 0;
    FT_ULong largest = 0;
    for (FT_ULong code = FT_Get_First_Char(face, &index); index != 0; code = FT_Get_Next_Char(face, code, &index))
        largest = std::max(largest, code);
    font->pages_.resize(std::min<FT_ULong>((largest >> 8) + 1, kMaxPages));
    font->fontFile_ = path;
    font->pixelSize_ = int32_t(size);
    // Above the cap the pages would be the rendering's, magnified: they are taken from it.
    if (rendering && faceSize > MaxRenderedPixelSize && rendering->fontFile_ == path &&
        rendering->faceSize_ == font->renderSize_ && rendering->pages_.size() == font->pages_.size())
        font->rendering_ = std::move(rendering);
    return font;
}

ImageFont::ImageFont(std::shared_ptr<FreeTypeLibrary> library, FT_FaceRec_* face)
    : library_(std::move(library)), face_(face)
{
}

ImageFont::~ImageFont()
{
    // Pages hold driver images; they go before the face, and the face before the handle.
    for (const auto& page : pages_)
        if (page && page->counted)
            budget_->remove(page->budgetEntry);
    pages_.clear();
    library_->closeFace(face_);
}

const Glyph* ImageFont::getGlyph(GraphicsDriver& driver, uint32_t code)
{
    if (code > 0xFFFF)
        return nullptr;
    const uint32_t page = code >> 8;
    if (page >= pages_.size())
        return nullptr;
    if (rendering_) {
        // The rendering's page is built (again) here, so that its image is there when it is
        // asked for next.
        if (!rendering_->getGlyph(driver, code))
            return nullptr;
        if (!pages_[page])
            pages_[page] = magnifiedPage(*rendering_->pages_[page], page);
        return pages_[page]->glyphs[code & 0xFF].get();
    }
    GlyphPage* built = pages_[page].get();
    if (!built) {
        pages_[page] = buildPage(driver, page);
        built = pages_[page].get();
        if (budget_ && built->image) {
            const Vec2<int> size = built->image->size();
            built->budgetEntry = budget_->add(this, page, size_t(size.x) * size_t(size.y) * 4);
            built->counted = true;
            // May drop other pages, never this one.
            budget_->trim(driver, built->budgetEntry);
        }
    } else if (built->counted) {
        budget_->use(built->budgetEntry);
    }
    return built->glyphs[code & 0xFF].get();
}

void ImageFont::dropPage(uint32_t page)
{
    pages_[page].reset();
}

std::unique_ptr<GlyphPage> ImageFont::magnifiedPage(const GlyphPage& rendered, uint32_t page) const
{
    const float factor = float(faceSize_) / float(rendering_->faceSize_);
    auto result = std::make_unique<GlyphPage>();
    result->scale = rendered.scale * factor;
    for (size_t i = 0; i < rendered.glyphs.size(); ++i) {
        if (!rendered.glyphs[i])
            continue;
        auto glyph = std::make_unique<Glyph>(*rendered.glyphs[i]);
        glyph->advance *= factor;
        glyph->left *= factor;
        // From the line's top: the bitmap's top above the baseline grows, the ascender is ours.
        glyph->top = float(ascender_) - (float(rendering_->ascender_) - glyph->top) * factor;
        glyph->page = int32_t(page);
        result->glyphs[i] = std::move(glyph);
    }
    return result;
}

Image* ImageFont::glyphPageImage(const Glyph& glyph) const
{
    if (rendering_)
        return rendering_->glyphPageImage(glyph);
    if (glyph.page < 0 || size_t(glyph.page) >= pages_.size() || !pages_[glyph.page])
        return nullptr;
    return pages_[glyph.page]->image.get();
}

float ImageFont::glyphScale(const Glyph& glyph) const
{
    if (glyph.page < 0 || size_t(glyph.page) >= pages_.size() || !pages_[glyph.page])
        return 1;
    return pages_[glyph.page]->scale;
}

std::unique_ptr<GlyphPage> ImageFont::buildPage(GraphicsDriver& driver, uint32_t page)
{
    // Atlas sides are powers of two: the packed area must fit the largest one within the limit.
    const int32_t limit = largestPowerOfTwoWithin(std::max(driver.maxImageSize(), 1));
    const int32_t rowWidth = std::min(kMaxRowWidth, limit);

    // A page too large for the driver is rendered again at a smaller size; the face goes back to
    // the font's render size afterwards, whatever happens.
    struct FaceSize {
        FT_Face face;
        int32_t renderSize;
        bool changed = false;
        ~FaceSize()
        {
            if (changed)
                FT_Set_Pixel_Sizes(face, 0, FT_UInt(renderSize));
        }
    } faceSize{face_, renderSize_};

    int32_t size = renderSize_;
    RenderedPage rendered = renderPage(page, size, rowWidth);
    while ((rendered.usedWidth > limit || rendered.usedHeight > limit) && size > 1) {
        // The area grows with the square of the size; aim a little below the limit.
        double factor = 1;
        if (rendered.usedHeight > limit)
            factor = std::sqrt(double(limit) / double(rendered.usedHeight));
        if (rendered.usedWidth > limit)
            factor = std::min(factor, double(limit) / double(rendered.usedWidth));
        const int32_t smaller = std::clamp(int32_t(double(size) * factor * 0.95), 1, size - 1);
        faceSize.changed = true;
        size = setLargestSize(face_, smaller);
        if (size == 0)
            break;
        rendered = renderPage(page, size, rowWidth);
    }

    auto& [result, placed, usedWidth, usedHeight] = rendered;
    int32_t atlasWidth = 1;
    int32_t atlasHeight = 1;
    if (!placed.empty()) {
        atlasWidth = nextPowerOfTwo(usedWidth);
        atlasHeight = nextPowerOfTwo(usedHeight);
    }
    const int32_t stride = atlasWidth * 4;
    Pixmap atlas(atlasWidth, atlasHeight, stride, PixelFormat_RGB32);
    for (auto& [glyph, bitmap] : placed) {
        if (!bitmap.coverage.empty()) {
            const int32_t gx = int32_t(glyph->x);
            const int32_t gy = int32_t(glyph->y);
            for (int32_t row = 0; row < bitmap.height; ++row) {
                const uint8_t* source = bitmap.coverage.data() + size_t(row) * size_t(bitmap.width);
                uint8_t* target = atlas.data() + size_t(gy + row) * size_t(stride) + size_t(gx) * 4;
                for (int32_t col = 0; col < bitmap.width; ++col) {
                    target[col * 4 + 0] = 255;
                    target[col * 4 + 1] = 255;
                    target[col * 4 + 2] = 255;
                    target[col * 4 + 3] = source[col];
                }
            }
        }
        glyph->texLeft = glyph->x / float(atlasWidth);
        glyph->texRight = (glyph->x + glyph->width) / float(atlasWidth);
        glyph->texTop = glyph->y / float(atlasHeight);
        glyph->texBottom = (glyph->y + glyph->height) / float(atlasHeight);
    }
    placed.clear();

    result->image = driver.createImage(atlasWidth, atlasHeight, PixelFormat_RGB32, DefaultImageFlags);
    if (result->image)
        result->image->upload(atlas.data(), atlasWidth, atlasHeight, stride, PixelFormat_RGB32, 0);
    return std::move(result);
}

ImageFont::RenderedPage ImageFont::renderPage(uint32_t page, int32_t renderSize, int32_t rowWidth)
{
    RenderedPage rendered;
    // Positions and advances on the line are in pixels of the font's size.
    const float scale = renderSize == faceSize_ ? 1.0f : float(faceSize_) / float(renderSize);
    rendered.page->scale = scale;
    int32_t penX = 0;
    int32_t rowTop = 0;
    int32_t rowHeight = 0;
    int32_t widestRow = 0;
    int32_t finishedHeight = 0;

    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t code = page * 256 + i;
        const FT_UInt index = FT_Get_Char_Index(face_, code);
        if (index == 0)
            continue;
        if (FT_Load_Glyph(face_, index, FT_LOAD_RENDER) != 0)
            throw std::runtime_error("Error creating glyph page.");
        const FT_GlyphSlot slot = face_->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        const int32_t w = int32_t(bitmap.width);
        const int32_t h = int32_t(bitmap.rows);
        if (penX + w + 1 > rowWidth) {
            widestRow = std::max(widestRow, penX);
            finishedHeight += rowHeight;
            rowTop += rowHeight;
            rowHeight = 0;
            penX = 0;
        }

        auto glyph = std::make_unique<Glyph>();
        glyph->advance = float(slot->advance.x) / 64.0f * scale;
        glyph->left = float(slot->bitmap_left) * scale;
        glyph->top = float(ascender_) - float(slot->bitmap_top) * scale;
        glyph->width = float(w);
        glyph->height = float(h);
        glyph->x = float(penX);
        glyph->y = float(rowTop);
        glyph->page = int32_t(page);

        GlyphBitmap pixels;
        pixels.width = w;
        pixels.height = h;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.num_grays > 0) {
            pixels.coverage.resize(size_t(w) * size_t(h));
            for (int32_t row = 0; row < h; ++row)
                std::memcpy(pixels.coverage.data() + size_t(row) * size_t(w),
                            bitmap.buffer + ptrdiff_t(row) * bitmap.pitch, size_t(w));
        }
        rowHeight = std::max(rowHeight, h + 1);
        penX += w + 1;
        rendered.placed.emplace_back(glyph.get(), std::move(pixels));
        rendered.page->glyphs[i] = std::move(glyph);
    }
    rendered.usedWidth = std::max(widestRow, penX);
    rendered.usedHeight = penX > 0 ? finishedHeight + rowHeight : finishedHeight;
    return rendered;
}

int32_t ImageFont::textWidth(GraphicsDriver& driver, std::wstring_view text)
{
    int32_t width = 0;
    for (const wchar_t c : text) {
        if (const Glyph* glyph = getGlyph(driver, uint32_t(c)))
            width += int32_t(glyph->advance);
    }
    return width;
}

Vec2<float> ImageFont::textSize(GraphicsDriver& driver, std::wstring_view text)
{
    return {float(textWidth(driver, text)), float(lineHeight_)};
}

Vec2<float> ImageFont::measureText(GraphicsDriver& driver, const std::wstring& text, int32_t maxWidth, int32_t mode,
                                   std::vector<std::wstring>& lines)
{
    return measureLines(text, maxWidth, mode, lines, lineHeight_,
                        [&](const std::wstring& line) { return textWidth(driver, line); });
}

std::vector<std::wstring> ImageFont::wrapText(GraphicsDriver& driver, const std::wstring& text, int32_t maxWidth,
                                              bool backward)
{
    if (backward)
        return wrapTextBackward(driver, text, maxWidth);
    return wrapLines(text, maxWidth, [&](const std::wstring& line) { return textWidth(driver, line); });
}

std::vector<std::wstring> ImageFont::wrapTextBackward(GraphicsDriver& driver, const std::wstring& text,
                                                      int32_t maxWidth)
{
    return wrapLinesBackward(text, maxWidth, [&](const std::wstring& line) { return textWidth(driver, line); });
}

} // namespace cvngx
