#include "gx_test_support.h"

#include "gx/errors.h"
#include "gx/graphics.h"
#include "gx/image_font.h"

#include "helper/directories.h"
#include "helper/utf8.h"
#include "support/fixtures.h"

#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace cvngx;
using gxtest::Call;
using gxtest::FakeContext;
using gxtest::FakeImage;
using gxtest::RecordingDriver;

namespace {

class GraphicsFrontEnd : public ::testing::Test {
protected:
    std::shared_ptr<RecordingDriver> driver = std::make_shared<RecordingDriver>();
    std::shared_ptr<FakeContext> context = std::make_shared<FakeContext>(640, 480);
    std::unique_ptr<Graphics> g = std::make_unique<Graphics>(driver, context);

    Call last(const std::string& op) const
    {
        const auto calls = driver->named(op);
        EXPECT_FALSE(calls.empty()) << op;
        return calls.empty() ? Call{} : calls.back();
    }
};

// Points the data directory at a folder of the test's own and puts the old one back.
class ScopedResourceDirectory {
public:
    explicit ScopedResourceDirectory(const std::filesystem::path& folder) : old_(get_resource_directory())
    {
        set_resource_directory(helper::from_path(folder));
    }
    ~ScopedResourceDirectory() { set_resource_directory(old_); }

private:
    std::wstring old_;
};

} // namespace

TEST_F(GraphicsFrontEnd, ConstructionForwardsTheStartingState)
{
    std::vector<std::string> ops;
    for (const auto& c : driver->calls)
        ops.push_back(c.op);
    EXPECT_EQ(ops, (std::vector<std::string>{"setViewport", "setClip", "setColor", "setOpacity", "setBlendMode",
                                             "setFilterMode"}));
    EXPECT_EQ(driver->calls[0].args, (std::vector<float>{0, 0, 640, 480}));
    EXPECT_EQ(driver->calls[1].args, (std::vector<float>{0, 0, 640, 480}));
    EXPECT_EQ(driver->calls[2].args, (std::vector<float>{255, 255, 255}));
    EXPECT_EQ(driver->calls[3].args, (std::vector<float>{1}));
    EXPECT_EQ(driver->calls[4].args, (std::vector<float>{1}));
    EXPECT_EQ(driver->calls[5].args, (std::vector<float>{3}));
    EXPECT_EQ(g->clipRect(), Rect(0, 0, 640, 480));
    EXPECT_EQ(g->color(), Color(255, 255, 255, 255));
    EXPECT_EQ(g->lineWidth(), 1.0f);
    EXPECT_EQ(g->font(), nullptr);
}

TEST_F(GraphicsFrontEnd, SettersStoreAndForwardColourAndAlpha)
{
    struct AlphaCase {
        float alpha;
        uint8_t stored;
    } alphas[] = {{1.5f, 255}, {-1, 0}, {0.5f, 127}, {1, 255}, {0, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : alphas) {
        g->setAlpha(c.alpha);
        EXPECT_EQ(g->color().a, c.stored) << c.alpha;
        // The driver gets the value as it came; it clamps itself.
        const float sent = last("setOpacity").args[0];
        EXPECT_TRUE(sent == c.alpha || (std::isnan(sent) && std::isnan(c.alpha))) << c.alpha;
    }

    // 0xAARRGGBB: alpha 0x80, red 0xFF.
    g->setColor(0x80FF0000u);
    EXPECT_EQ(g->color(), Color(255, 0, 0, 128));
    EXPECT_EQ(last("setColor").args, (std::vector<float>{255, 0, 0}));
    EXPECT_FLOAT_EQ(last("setOpacity").args[0], 128.0f / 255.0f);

    // A Color is red in the low byte: the same number means another colour.
    g->setColor(Color::fromValue(0x80FF0000u));
    EXPECT_EQ(g->color(), Color(0, 0, 255, 128));
    EXPECT_EQ(last("setColor").args, (std::vector<float>{0, 0, 255}));

    // Floats: stored truncated and clamped, sent unchanged, alpha kept.
    g->setColor(300.0f, -5.0f, 12.7f);
    EXPECT_EQ(g->color(), Color(255, 0, 12, 128));
    EXPECT_EQ(last("setColor").args, (std::vector<float>{300, -5, 12.7f}));

    g->setBlendMode(BlendMode_Additive);
    g->setFilterMode(FilterMode_Nearest);
    EXPECT_EQ(last("setBlendMode").args[0], 2);
    EXPECT_EQ(last("setFilterMode").args[0], 1);
    EXPECT_EQ(g->blendMode(), BlendMode_Additive);
    EXPECT_EQ(g->filterMode(), FilterMode_Nearest);
}

TEST_F(GraphicsFrontEnd, ResizeResetsANarrowedClip)
{
    g->setClip(10, 20, 30, 40);
    EXPECT_EQ(g->clipRect(), Rect(10, 20, 40, 60));
    driver->calls.clear();
    context->resize(800, 600);
    EXPECT_EQ(g->width(), 800);
    EXPECT_EQ(g->height(), 600);
    EXPECT_EQ(g->clipRect(), Rect(0, 0, 800, 600));
    EXPECT_EQ(g->viewportRect(), Rect(0, 0, 800, 600));
    ASSERT_EQ(driver->calls.size(), 2u);
    EXPECT_EQ(driver->calls[0].op, "setClip");
    EXPECT_EQ(driver->calls[1].op, "setViewport");
    EXPECT_EQ(driver->calls[1].args, (std::vector<float>{0, 0, 800, 600}));
}

TEST_F(GraphicsFrontEnd, AGoneGraphicsLeavesTheNewerHandlerInPlace)
{
    // The histogram makes a Graphics per paint over one context: the older one goes after the
    // newer one was made, and must not take the newer one's handler with it.
    auto second = std::make_unique<Graphics>(driver, context);
    g.reset();
    EXPECT_TRUE(context->hasResizeHandler());
    context->resize(100, 50);
    EXPECT_EQ(second->width(), 100);
    second.reset();
    EXPECT_FALSE(context->hasResizeHandler());
    context->resize(10, 10); // nobody to call
}

TEST_F(GraphicsFrontEnd, MatrixStackAndPrimitivesSendTheMatrixFirst)
{
    g->matrix.translate(5, 6);
    g->pushMatrix();
    g->matrix.scale(2, 2);
    g->setLineWidth(3.5f);
    driver->calls.clear();
    g->drawLine(1, 2, 3, 4);
    g->fillRect(1, 2, 3, 4);
    g->clear(Color(1, 2, 3, 4));
    ASSERT_EQ(driver->calls.size(), 6u);
    for (int i : {0, 2, 4}) {
        EXPECT_EQ(driver->calls[i].op, "setTransform");
        EXPECT_EQ(driver->calls[i].matrix, g->matrix);
    }
    EXPECT_EQ(driver->calls[1].args, (std::vector<float>{1, 2, 3, 4, 3.5f}));
    EXPECT_EQ(driver->calls[3].op, "fillRect");
    EXPECT_EQ(driver->calls[5].args, (std::vector<float>{1, 2, 3})); // alpha ignored

    g->popMatrix();
    Matrix expected;
    expected.translate(5, 6);
    EXPECT_EQ(g->matrix, expected);
    // An empty stack changes nothing.
    g->popMatrix();
    EXPECT_EQ(g->matrix, expected);
    EXPECT_EQ(g->matrixStackSize(), 0u);
}

TEST_F(GraphicsFrontEnd, DrawImageRotatedTurnsAboutTheOriginAndRestoresTheMatrix)
{
    FakeImage image(40, 20, PixelFormat_RGB32);
    image.setOrigin(20, 10);
    g->matrix.translate(1, 1);
    const Matrix before = g->matrix;
    driver->calls.clear();
    g->drawImageRotated(&image, 100, 50, 1, 1, 0);
    ASSERT_EQ(driver->calls.size(), 3u);
    EXPECT_EQ(driver->calls[1].op, "drawImage");
    EXPECT_EQ(driver->calls[1].args, (std::vector<float>{0, 0}));
    EXPECT_EQ(driver->calls[2].op, "flush");
    // Centred on (100, 50) under the earlier translation.
    const auto centre = driver->calls[0].matrix.map(20, 10);
    EXPECT_FLOAT_EQ(centre.x, 101);
    EXPECT_FLOAT_EQ(centre.y, 51);
    EXPECT_EQ(g->matrix, before);

    // Turned by 90 degrees and doubled, the image's right edge centre lies below the pivot.
    g->drawImageRotated(&image, 100, 50, 2, 2, 90);
    const auto edge = driver->calls[3].matrix.map(40, 10);
    EXPECT_NEAR(edge.x, 101, 1e-4);
    EXPECT_NEAR(edge.y, 51 + 40, 1e-4);
    EXPECT_EQ(g->matrix, before);
}

TEST_F(GraphicsFrontEnd, TextWithoutAFontIsAUsageError)
{
    try {
        g->drawText(L"x", 0.0f, 0.0f);
        FAIL() << "no exception";
    } catch (const UsageError& e) {
        EXPECT_STREQ(e.what(), "Invalid font.");
    }
}

TEST_F(GraphicsFrontEnd, FontCacheIsKeyedByNameAndSize)
{
    ImageFont* a = g->getFont("arial.ttf", 18);
    EXPECT_EQ(g->getFont("arial.ttf", 18), a);
    ImageFont* b = g->getFont("arial.ttf", 20);
    EXPECT_NE(b, a);
    EXPECT_EQ(b->pixelSize(), 20);
    // Another Graphics loads its own.
    Graphics other(driver, context);
    EXPECT_NE(other.getFont("arial.ttf", 18), a);
    // A failed load caches nothing and is tried again.
    EXPECT_THROW(g->getFont("missing.ttf", 18), std::runtime_error);
    EXPECT_THROW(g->getFont("missing.ttf", 18), std::runtime_error);
}

TEST_F(GraphicsFrontEnd, PenPositionsRoundWithTheSmallBias)
{
    ImageFont* font = g->getFont("arial.ttf", 18);
    g->setFont(font);
    const Glyph* glyph = font->getGlyph(*driver, L'H');
    ASSERT_NE(glyph, nullptr);
    const std::pair<float, int> cases[] = {{10.3f, 10}, {10.5f, 11}, {10.4999f, 11}, {-0.2f, 0}};
    for (const auto& [x, pen] : cases) {
        driver->calls.clear();
        g->drawText(L"H", x, 20.0f);
        const auto draw = last("drawImageRect");
        EXPECT_EQ(draw.args[0], float(pen) + glyph->left) << x;
        EXPECT_EQ(draw.args[1], 20 + glyph->top) << x;
    }
    // The source rectangle is the glyph's place in its page.
    auto* page = static_cast<FakeImage*>(font->glyphPageImage(*glyph));
    const auto draw = last("drawImageRect");
    EXPECT_EQ(draw.image, page);
    EXPECT_FLOAT_EQ(draw.args[2], glyph->x);
    EXPECT_FLOAT_EQ(draw.args[3], glyph->y);
    EXPECT_FLOAT_EQ(draw.args[4], glyph->width);
    EXPECT_FLOAT_EQ(draw.args[5], glyph->height);
}

TEST_F(GraphicsFrontEnd, MissingGlyphLeavesNoGapMissingPageLeavesOne)
{
    ImageFont* font = g->getFont("arial.ttf", 18);
    g->setFont(font);
    const float advance = font->getGlyph(*driver, L'H')->advance;

    // U+4E00 is not in the face; U+10048 must not be read as 'H' (0x0048).
    driver->calls.clear();
    g->drawText(std::wstring(L"H") + L'\x4E00' + L'\U00010048' + L"H", 0.0f, 0.0f);
    auto draws = driver->named("drawImageRect");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[1].args[0] - draws[0].args[0], advance);
    // One matrix for the whole line.
    EXPECT_EQ(driver->named("setTransform").size(), 1u);

    // A page whose picture could not be made (page 0, built first): nothing drawn for 'H', but
    // the pen moves on to U+0416 of page 4.
    auto noPicture = std::make_shared<RecordingDriver>();
    noPicture->refuseImages = 1;
    Graphics bare(noPicture, context);
    ImageFont* bareFont = bare.getFont("arial.ttf", 18);
    bare.setFont(bareFont);
    bare.drawText(L"H\x0416", 0.0f, 0.0f);
    draws = noPicture->named("drawImageRect");
    ASSERT_EQ(draws.size(), 1u);
    const Glyph* zhe = bareFont->getGlyph(*noPicture, 0x0416);
    EXPECT_EQ(draws[0].args[0], float(int(advance + 0.5001f)) + zhe->left);
}

TEST_F(GraphicsFrontEnd, LoadImage)
{
    testsupport::TempDir dir;
    ScopedResourceDirectory resources(dir.path());
    QImage picture(2, 1, QImage::Format_RGBA8888);
    picture.setPixel(0, 0, qRgba(255, 0, 0, 255));
    picture.setPixel(1, 0, qRgba(0, 128, 0, 64));
    ASSERT_TRUE(picture.save(QString::fromStdString((dir / "pic.png").string())));
    testsupport::write_file_bytes(dir / "broken.png", "not a picture");

    auto image = g->loadImage(L"pic.png");
    auto* fake = dynamic_cast<FakeImage*>(image.get());
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(fake->format(), PixelFormat_RGB32);
    EXPECT_EQ(fake->uploadedStride, 8);
    // Blue first.
    EXPECT_EQ(fake->pixels, (std::vector<uint8_t>{0, 0, 255, 255, 0, 128, 0, 64}));

    struct Case {
        std::wstring name;
        std::string message;
    } cases[] = {
        {L"missing.png", "File does not exist: " + (dir / "missing.png").string()},
        {L"broken.png", "Failed to decode image: " + (dir / "broken.png").string()},
        {L"../pic.png", "Invalid file name: ../pic.png"},
        {L"sub/pic.png", "Invalid file name: sub/pic.png"},
        {L"..", "Invalid file name: .."},
        {L"", "Invalid file name: "},
    };
    for (const auto& c : cases) {
        try {
            g->loadImage(c.name);
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
    EXPECT_THROW(g->getFont("../arial.ttf", 10), std::runtime_error);
}

// Above the size glyphs are rendered at, each glyph's source rectangle is drawn magnified: the
// transform sent with it puts its corner where an unmagnified glyph's corner would go and
// scales the rectangle by the page's factor. The matrix of the line applies on top.
TEST_F(GraphicsFrontEnd, TextAboveTheRenderedSizeIsDrawnMagnified)
{
    ImageFont* font = g->getFont("OpenSans-Regular.ttf", 1024);
    g->setFont(font);
    const Glyph* glyph = font->getGlyph(*driver, L'H');
    ASSERT_NE(glyph, nullptr);
    const float scale = font->glyphScale(*glyph);
    EXPECT_EQ(scale, 4.0f);

    g->matrix.translate(100, 50);
    driver->calls.clear();
    g->drawText(L"HH", 10.3f, 20.0f);
    std::vector<Call> draws;
    Matrix sent;
    std::vector<Matrix> matrices;
    for (const auto& c : driver->calls) {
        if (c.op == "setTransform")
            sent = c.matrix;
        if (c.op == "drawImageRect") {
            draws.push_back(c);
            matrices.push_back(sent);
        }
    }
    ASSERT_EQ(draws.size(), 2u);
    const float pens[] = {10, float(int(10.3f + glyph->advance + 0.5001f))};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto& a = draws[i].args;
        EXPECT_FLOAT_EQ(a[2], glyph->x);
        EXPECT_FLOAT_EQ(a[3], glyph->y);
        EXPECT_FLOAT_EQ(a[4], glyph->width);
        EXPECT_FLOAT_EQ(a[5], glyph->height);
        const Vec2<float> corner = matrices[i].map(a[0], a[1]);
        const Vec2<float> far = matrices[i].map(a[0] + a[4], a[1] + a[5]);
        EXPECT_FLOAT_EQ(corner.x, 100 + pens[i] + glyph->left);
        EXPECT_FLOAT_EQ(corner.y, 50 + 20 + glyph->top);
        EXPECT_FLOAT_EQ(far.x - corner.x, glyph->width * scale);
        EXPECT_FLOAT_EQ(far.y - corner.y, glyph->height * scale);
    }
    // The driver is left with the line's matrix.
    EXPECT_EQ(driver->named("setTransform").back().matrix, g->matrix);
}

namespace {

// A driver that keeps count of the bytes of the images it made that are still there.
// What a text covers is what drawText paints: each glyph's box where drawText puts it, after the
// transform, within the clip; glyphs drawn over each other count each time.
TEST_F(GraphicsFrontEnd, TextCoverageIsTheBoxesDrawTextFills)
{
    g->setFont(g->getFont("OpenSans-Regular.ttf", 40));
    driver->calls.clear();
    g->drawText(L"HH", 10.0f, 20.0f);
    double boxes = 0;
    for (const auto& c : driver->named("drawImageRect"))
        boxes += double(c.args[4]) * double(c.args[5]);
    ASSERT_GT(boxes, 0);
    EXPECT_DOUBLE_EQ(g->textCoverage(L"HH", 10.0f, 20.0f), boxes);
    EXPECT_DOUBLE_EQ(g->textCoverage(L"", 10.0f, 20.0f), 0);

    g->matrix.scale(2, 3);
    EXPECT_NEAR(g->textCoverage(L"HH", 10.0f, 20.0f), 6 * boxes, 1e-6 * boxes);
    g->matrix = Matrix();
    // Beyond the clip, nothing; half of it inside, half.
    EXPECT_DOUBLE_EQ(g->textCoverage(L"HH", 1000.0f, 20.0f), 0);
    g->setClip(0, 0, 640, 20 + 40 / 2);
    EXPECT_LT(g->textCoverage(L"HH", 10.0f, 20.0f), boxes);
    g->setClip(0, 0, 640, 480);

    // A combining accent has no advance: a thousand of them are a thousand boxes in one place.
    const double one = g->textCoverage(L"a\u0301", 10.0f, 20.0f) - g->textCoverage(L"a", 10.0f, 20.0f);
    ASSERT_GT(one, 0);
    EXPECT_NEAR(g->textCoverage(L"a" + std::wstring(1000, L'\u0301'), 10.0f, 20.0f),
                g->textCoverage(L"a", 10.0f, 20.0f) + 1000 * one, 1e-6 * one * 1000);

    g->setFont(nullptr);
    EXPECT_THROW(g->textCoverage(L"H", 0.0f, 0.0f), UsageError);
}

class CountingDriver : public RecordingDriver {
public:
    class CountedImage : public FakeImage {
    public:
        CountedImage(int32_t w, int32_t h, PixelFormat f, size_t& live)
            : FakeImage(w, h, f), live_(live), bytes_(size_t(w) * size_t(h) * 4)
        {
            live_ += bytes_;
        }
        ~CountedImage() override { live_ -= bytes_; }

    private:
        size_t& live_;
        size_t bytes_;
    };

    std::unique_ptr<Image> createImage(int32_t w, int32_t h, PixelFormat f, int32_t) override
    {
        ++made;
        return std::make_unique<CountedImage>(w, h, f, live);
    }

    size_t live = 0;
    int made = 0;
};

} // namespace

// A script may change its text's size at every render. Every size above the rendered cap draws
// from the one rendering at the cap; below it each size renders its own pages, and the least
// recently used go once the atlases would hold more than the budget. A page that went is
// rendered again when its text is drawn next.
TEST_F(GraphicsFrontEnd, FontSizesKeepTheAtlasesWithinABoundedMemory)
{
    const auto counting = std::make_shared<CountingDriver>();
    Graphics graphics(counting, context);
    const auto glyphsDrawn = [&](uint32_t size) {
        graphics.setFont(graphics.getFont("OpenSans-Regular.ttf", size));
        counting->calls.clear();
        graphics.drawText(L"Overlay", 0.0f, 0.0f);
        return counting->named("drawImageRect").size();
    };

    constexpr size_t Bound = size_t(64) << 20;
    for (int i = 0; i < 200; ++i) {
        const uint32_t size = 257 + uint32_t(i * (1024 - 257) / 199);
        SCOPED_TRACE(size);
        ASSERT_EQ(glyphsDrawn(size), 7u);
        ASSERT_LT(counting->live, Bound);
    }
    EXPECT_EQ(counting->made, 1);

    for (uint32_t size = 256; size >= 160; size -= 4) {
        SCOPED_TRACE(size);
        ASSERT_EQ(glyphsDrawn(size), 7u);
        ASSERT_LE(counting->live, Graphics::FontPageBudget);
        EXPECT_EQ(graphics.fontPages().held(), counting->live);
    }
    const int made = counting->made;
    EXPECT_EQ(glyphsDrawn(1024), 7u);
    EXPECT_EQ(counting->made, made + 1) << "the rendering at the cap was dropped and is made again";
    EXPECT_LE(counting->live, Graphics::FontPageBudget);
}
