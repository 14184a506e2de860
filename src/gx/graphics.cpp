/*
 * Turns drawing requests into driver calls and keeps a copy of the state it sends, so that getters
 * answer without asking the driver. The matrix is public and changed in place, so lines,
 * rectangles, images and glyph pages send it just before they are drawn. Text goes through
 * placeGlyphs, which finds each glyph's page and position and hands them to drawText or
 * textCoverage, so both work from the same boxes. Fonts are cached by name and size and share one
 * page budget; getFont throws on failure, while findFont remembers the failure and returns null.
 */
#include "gx/graphics.h"

#include "gx/errors.h"
#include "gx/graphics_context.h"
#include "gx/graphics_driver.h"
#include "gx/image.h"
#include "gx/image_font.h"

#include "helper/directories.h"
#include "helper/read_file.h"
#include "helper/utf8.h"

#include <spdlog/spdlog.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

namespace cvngx {

namespace {

// Font and picture names come from the skin file and from overlay scripts: they must name a
// file of the data directory itself, never a path that leads elsewhere.
bool isSingleFileName(std::wstring_view name)
{
    // "." and ".." contain no slash but still name folders, and a NUL would end the path early
    // wherever it is passed on as a C string.
    return !name.empty() && name != L"." && name != L".." && name.find(L'/') == std::wstring_view::npos &&
        name.find(L'\0') == std::wstring_view::npos;
}

void checkFileName(std::wstring_view name)
{
    if (!isSingleFileName(name))
        throw std::runtime_error("Invalid file name: " + helper::utf8_for_log(name));
}

// trunc(clamp(value, 0, 255)), a NaN counting as 0.
uint8_t clampToByte(float value)
{
    // Written as a negation so that NaN, which compares false, ends here too; casting it to an
    // integer would be undefined.
    if (!(value > 0))
        return 0;
    return value >= 255 ? 255 : uint8_t(value);
}

struct StbiFree {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

} // namespace

Graphics::Graphics(std::shared_ptr<GraphicsDriver> driver, std::shared_ptr<graphics_context> context)
    : context_(std::move(context))
    , driver_(std::move(driver))
    , fontPages_(std::make_shared<GlyphPageBudget>(FontPageBudget))
{
    resizeTicket_ = context_->setResizeHandler([this](int32_t w, int32_t h) { onResize(w, h); });
    width_ = context_->width();
    height_ = context_->height();
    // The setters are used so that the driver and the copies held here start from the same values.
    // setAlpha is needed as well because the float form of setColor leaves the opacity alone.
    setViewport(0, 0, width_, height_);
    setClip(0, 0, width_, height_);
    setColor(255.0f, 255.0f, 255.0f);
    setAlpha(1.0f);
    setBlendMode(BlendMode_Alpha);
    setFilterMode(FilterMode_Linear);
    lineWidth_ = 1;
}

Graphics::~Graphics()
{
    // Fonts hold driver images: they go while the driver exists. A context that outlives this
    // Graphics (a widget's, reused for every paint) must not call back into it.
    font_ = nullptr;
    fonts_.clear();
    context_->removeResizeHandler(resizeTicket_);
    driver_.reset();
    context_.reset();
    matrixStack_.clear();
}

void Graphics::onResize(int32_t width, int32_t height)
{
    width_ = width;
    height_ = height;
    // A resize discards whatever clip and viewport the caller had set: both go back to the whole
    // surface.
    setClip(0, 0, width, height);
    setViewport(0, 0, width, height);
}

void Graphics::setColor(Color color)
{
    color_ = color;
    driver_->setColor(color.r, color.g, color.b);
    driver_->setOpacity(float(color.a) / 255.0f);
}

void Graphics::setColor(uint32_t argb)
{
    // 0x80FF0000 gives red 255, green 0, blue 0 and alpha 128; each cast keeps the low byte of the
    // shifted number.
    setColor(Color(uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)));
}

void Graphics::setColor(float r, float g, float b)
{
    color_.r = clampToByte(r);
    color_.g = clampToByte(g);
    color_.b = clampToByte(b);
    // The driver gets the floats as given while color_ holds whole bytes: a red of 127.9 is kept
    // as 127 but sent as 127.9.
    driver_->setColor(r, g, b);
}

void Graphics::setAlpha(float alpha)
{
    // Negative values and NaN become 0 in clampToByte. An alpha of 0.5 makes 127.5 and is kept as
    // 127, while the driver gets 0.5 itself.
    color_.a = clampToByte((alpha > 1 ? 1.0f : alpha) * 255.0f);
    driver_->setOpacity(alpha);
}

void Graphics::setBlendMode(BlendMode mode)
{
    blendMode_ = mode;
    driver_->setBlendMode(mode);
}

void Graphics::setFilterMode(FilterMode mode)
{
    filterMode_ = mode;
    driver_->setFilterMode(mode);
}

void Graphics::setViewport(int32_t x, int32_t y, int32_t w, int32_t h)
{
    viewport_ = {x, y, w, h};
    driver_->setViewport(x, y, w, h);
}

void Graphics::setClip(int32_t x, int32_t y, int32_t w, int32_t h)
{
    clip_ = {x, y, w, h};
    driver_->setClip(x, y, w, h);
}

void Graphics::pushMatrix()
{
    matrixStack_.push_back(matrix);
}

void Graphics::popMatrix()
{
    if (matrixStack_.empty())
        return;
    matrix = matrixStack_.back();
    matrixStack_.pop_back();
}

void Graphics::clear(int32_t r, int32_t g, int32_t b)
{
    driver_->setTransform(matrix);
    driver_->clear(float(r), float(g), float(b));
}

void Graphics::clear(Color color)
{
    clear(color.r, color.g, color.b);
}

void Graphics::drawLine(float x1, float y1, float x2, float y2)
{
    driver_->setTransform(matrix);
    driver_->drawLine(x1, y1, x2, y2, lineWidth_);
}

void Graphics::fillRect(float x, float y, float w, float h)
{
    driver_->setTransform(matrix);
    driver_->fillRect(x, y, w, h);
}

void Graphics::fillRect(int32_t x, int32_t y, int32_t w, int32_t h)
{
    fillRect(float(x), float(y), float(w), float(h));
}

void Graphics::drawImageRotated(Image* image, float x, float y, float sx, float sy, float degrees)
{
    const Vec2<float> origin = image->origin();
    pushMatrix();
    // The last call acts on the image first: its origin moves to (0, 0), then it is scaled, turned
    // and moved to (x, y). With origin (10, 5) and sx 2, the image point (10, 5) lands on (x, y)
    // and the point (11, 5) two units from it.
    matrix.translate(x, y);
    matrix.rotate(degrees);
    matrix.scale(sx, sy);
    matrix.translate(-origin.x, -origin.y);
    driver_->setTransform(matrix);
    driver_->drawImage(image, 0, 0);
    driver_->flush();
    // Restores only the matrix held here; the driver keeps the image's transform until the next
    // setTransform.
    popMatrix();
}

// A glyph as drawText places it: the part of its page image, and where it goes (before the
// current transform; the image is magnified by scale).
struct Graphics::PlacedGlyph {
    Image* page = nullptr;
    float left = 0, top = 0;
    float sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
    float scale = 1;
};

// Walks the text one wchar_t at a time and calls place for each glyph that has a page image. A
// glyph without an image still advances the pen, whereas a character without a glyph is skipped
// with no advance. The page pointer must be used within the call, since looking up a later glyph
// can add a page and make the budget drop this one.
template <typename Place>
void Graphics::placeGlyphs(const std::wstring& text, float x, float y, Place&& place)
{
    if (!font_)
        throw UsageError("Invalid font.");
    for (const wchar_t unit : text) {
        const Glyph* glyph = font_->getGlyph(*driver_, uint32_t(unit));
        if (!glyph)
            continue;
        if (Image* page = font_->glyphPageImage(*glyph)) {
            const Vec2<int> size = page->size();
            const float pageWidth = float(size.x);
            const float pageHeight = float(size.y);
            PlacedGlyph placed;
            placed.page = page;
            // Whole pixels keep glyphs crisp; 0.5001 rounds a pen position of exactly .5 up.
            placed.left = float(int32_t(x + 0.5001f)) + glyph->left;
            placed.top = float(int32_t(y + 0.5001f)) + glyph->top;
            // The tex values are fractions of the page: 0.25 to 0.5 on a page 256 wide gives a
            // source x of 64 and a width of 64.
            placed.sourceX = pageWidth * glyph->texLeft;
            placed.sourceY = pageHeight * glyph->texTop;
            placed.sourceWidth = (glyph->texRight - glyph->texLeft) * pageWidth;
            placed.sourceHeight = (glyph->texBottom - glyph->texTop) * pageHeight;
            placed.scale = font_->glyphScale(*glyph);
            place(placed);
        }
        // The pen keeps its fraction, as only the drawn position is rounded. From x 0, advances of
        // 7.4 put glyphs at 0, 7 and 15; rounding the pen itself would give 0, 7 and 14 and let
        // the error grow.
        x += glyph->advance;
    }
}

void Graphics::drawText(const std::wstring& text, float x, float y)
{
    // Checked here too because the native path reads font_ without going through placeGlyphs.
    if (!font_)
        throw UsageError("Invalid font.");
    if (driver_->hasNativeText()) {
        driver_->drawNativeText(text, x, y, font_->fontFile(), font_->pixelSize());
        return;
    }
    driver_->setTransform(matrix);
    // True while the driver holds one glyph's own transform instead of the matrix. It spares
    // resending the matrix between ordinary glyphs and tells when it must be put back.
    bool magnified = false;
    placeGlyphs(text, x, y, [&](const PlacedGlyph& g) {
        if (g.scale == 1) {
            if (magnified) {
                driver_->setTransform(matrix);
                magnified = false;
            }
            driver_->drawImageRect(g.page, g.left, g.top, g.sourceX, g.sourceY, g.sourceWidth, g.sourceHeight);
        } else {
            // Rendered smaller than the font's size: the driver draws at scale 1, so the
            // magnification goes into the transform of this glyph.
            Matrix placed = matrix;
            placed.translate(g.left, g.top);
            placed.scale(g.scale, g.scale);
            driver_->setTransform(placed);
            magnified = true;
            // The position is already in the transform, hence (0, 0). At scale 2 a source of 10 by
            // 12 covers 20 by 24 from (left, top).
            driver_->drawImageRect(g.page, 0, 0, g.sourceX, g.sourceY, g.sourceWidth, g.sourceHeight);
        }
    });
    if (magnified)
        driver_->setTransform(matrix);
}

// Adds up, glyph by glyph, the overlap between the clip and the upright box around the glyph's
// four transformed corners. For a turned glyph that box is larger than the glyph, so the result
// errs on the high side.
double Graphics::textCoverage(const std::wstring& text, float x, float y)
{
    const Rect clip = clipRect();
    const double clipLeft = clip.left, clipTop = clip.top, clipRight = clip.right, clipBottom = clip.bottom;
    constexpr double far = std::numeric_limits<double>::infinity();
    double covered = 0;
    placeGlyphs(text, x, y, [&](const PlacedGlyph& g) {
        const float right = g.left + g.sourceWidth * g.scale;
        const float bottom = g.top + g.sourceHeight * g.scale;
        // The box starts inside out, so the first corner sets all four sides.
        double boxLeft = far, boxTop = far, boxRight = -far, boxBottom = -far;
        for (const Vec2<float> corner : {matrix.map(g.left, g.top), matrix.map(right, g.top),
                                         matrix.map(g.left, bottom), matrix.map(right, bottom)}) {
            // Not a number anywhere: counted as the whole clip.
            if (std::isnan(corner.x) || std::isnan(corner.y)) {
                boxLeft = boxTop = -far;
                boxRight = boxBottom = far;
                break;
            }
            boxLeft = std::min<double>(boxLeft, corner.x);
            boxTop = std::min<double>(boxTop, corner.y);
            boxRight = std::max<double>(boxRight, corner.x);
            boxBottom = std::max<double>(boxBottom, corner.y);
        }
        // With a clip from 0 to 100 and a box from 90 to 120, the width is 100 - 90 = 10. A box
        // outside the clip gives a negative number, and both are tested because two negatives
        // would multiply to a positive area.
        const double w = std::min(boxRight, clipRight) - std::max(boxLeft, clipLeft);
        const double h = std::min(boxBottom, clipBottom) - std::max(boxTop, clipTop);
        if (w > 0 && h > 0)
            covered += w * h;
    });
    return covered;
}

void Graphics::drawText(const std::wstring& text, int32_t x, int32_t y)
{
    drawText(text, float(x), float(y));
}

void Graphics::flush()
{
    driver_->flush();
}

std::shared_ptr<Image> Graphics::createImage(int32_t width, int32_t height, PixelFormat format, int32_t flags)
{
    return driver_->createSharedImage(width, height, format, flags);
}

ImageFont* Graphics::getFont(const std::string& name, uint32_t size)
{
    const std::string key = name + "_" + std::to_string(size);
    if (const auto it = fonts_.find(key); it != fonts_.end())
        return it->second.get();
    const std::wstring wideName = helper::utf8_to_wide(name);
    checkFileName(wideName);
    const auto path = helper::to_path(get_resource_directory()) / helper::to_path(wideName);
    // Every size above the rendered cap draws from the one rendering at the cap.
    std::shared_ptr<ImageFont> rendering;
    if (size > uint32_t(ImageFont::MaxRenderedPixelSize)) {
        // Recurses one level only, as the cap is not above itself. It leaves the capped font in
        // the cache, which the at() below relies on; the shared_ptr taken there lets the new font
        // share that rendering.
        getFont(name, uint32_t(ImageFont::MaxRenderedPixelSize));
        rendering = fonts_.at(name + "_" + std::to_string(ImageFont::MaxRenderedPixelSize));
    }
    auto font = ImageFont::load(path.string(), size, std::move(rendering));
    font->setBudget(fontPages_);
    // Taken before the move empties font. Entries stay in the map until the destructor, so the
    // pointer is good for as long as this Graphics.
    ImageFont* result = font.get();
    fonts_.emplace(key, std::move(font));
    return result;
}

ImageFont* Graphics::findFont(const std::string& name, uint32_t size) noexcept
{
    // The inner try records a failed load; the outer one catches what building the key, filling
    // the sets or logging may throw, since an exception leaving a noexcept function ends the
    // program.
    try {
        const std::string key = name + "_" + std::to_string(size);
        if (failedFonts_.count(key) != 0)
            return nullptr;
        try {
            return getFont(name, size);
        } catch (const std::exception& e) {
            failedFonts_.insert(key);
            // second is true only when the name is new: a file that fails at sizes 12 and 18
            // leaves two failed keys but one log line.
            if (reportedFonts_.insert(name).second)
                spdlog::error("The font '{}' cannot be used; text is drawn without it: {}", name, e.what());
            return nullptr;
        }
    } catch (const std::exception&) {
        return nullptr; // out of memory for the key itself
    }
}

std::shared_ptr<Image> Graphics::loadImage(const std::wstring& name)
{
    checkFileName(name);
    const auto path = helper::to_path(get_resource_directory()) / helper::to_path(name);
    const std::optional<std::string> file = helper::read_file(path, helper::read_cap::picture);
    if (!file)
        throw std::runtime_error("File does not exist: " + path.string());

    int width = 0;
    int height = 0;
    int channels = 0;
    // The final 4 asks for four bytes per pixel whatever the file holds, which the loop and the
    // stride below depend on. The unique_ptr frees the pixels on a throw as well.
    const std::unique_ptr<stbi_uc, StbiFree> pixels(stbi_load_from_memory(
        reinterpret_cast<const stbi_uc*>(file->data()), static_cast<int>(file->size()), &width, &height, &channels, 4));
    if (!pixels || width <= 0 || height <= 0)
        throw std::runtime_error("Failed to decode image: " + path.string());

    // Decoded as red, green, blue, alpha; the drawing layer's 4-byte format is blue first.
    stbi_uc* p = pixels.get();
    // Widened before multiplying, because a product such as 50000 × 50000 does not fit an int.
    const size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i, p += 4)
        std::swap(p[0], p[2]);

    auto image = driver_->createSharedImage(width, height, PixelFormat_RGB32, DefaultImageFlags);
    // A null image from the driver is passed on, so the caller has to check the result.
    if (image)
        image->upload(pixels.get(), width, height, width * 4, PixelFormat_RGB32, 0);
    return image;
}

} // namespace cvngx
