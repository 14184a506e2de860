/*
 * Checks Style both as data, with its defaults, clones and states, and as a painter. Style::draw
 * shrinks the box it is handed by margin, border and padding in turn, fills the border ring, the
 * padding ring and the content area, and leaves the content area in the box for the caller. Insets
 * are offsets added to the edges, so negative left and top values and positive right and bottom
 * values move inwards. Two tests read the rectangles from a recording driver, and the last one
 * reads real pixels from an image.
 */
#include "gx/gx_test_support.h"

#include "gx/controls/style.h"
#include "gx/graphics.h"
#include "gx/qt/memory_graphics.h"

#include <QtGui/QImage>

#include <gtest/gtest.h>

using namespace cvngx;
using gxtest::Call;
using gxtest::FakeContext;
using gxtest::RecordingDriver;

namespace {

struct Recorded {
    // Must stay above g, whose initialiser uses it: members are initialised in the order of their
    // declaration.
    std::shared_ptr<RecordingDriver> driver = std::make_shared<RecordingDriver>();
    std::unique_ptr<Graphics> g = std::make_unique<Graphics>(driver, std::make_shared<FakeContext>(640, 480));

    // The fillRect calls since the last clear, as (x, y, w, h).
    std::vector<std::vector<float>> fills() const
    {
        std::vector<std::vector<float>> out;
        for (const auto& c : driver->named("fillRect"))
            out.push_back(c.args);
        return out;
    }
    // The opacity in force at each fillRect.
    std::vector<float> fillOpacities() const
    {
        std::vector<float> out;
        // Stands for "not set yet", so a fillRect that comes before any setOpacity since the last
        // clear shows up as -1.
        float opacity = -1;
        // Replays the calls in order, because a fillRect does not carry its opacity; the latest
        // setOpacity before it applies.
        for (const auto& c : driver->calls) {
            if (c.op == "setOpacity")
                opacity = c.args[0];
            else if (c.op == "fillRect")
                out.push_back(opacity);
        }
        return out;
    }
};

using Fills = std::vector<std::vector<float>>;

} // namespace

TEST(Styles, NewStyleIsUnsetWhiteWithEmptyBoxes)
{
    const Style s;
    EXPECT_EQ(s.opacity, 1.0f);
    for (const Box& b : {s.padding, s.border, s.margin})
        EXPECT_EQ(b, Box(0, 0, 0, 0));
    for (const Color c : {s.borderColor, s.backgroundColor, s.skinColor, s.textcolor})
        EXPECT_EQ(c.value(), 0xFFFFFFFFu);
    EXPECT_EQ(s.font, nullptr);
    EXPECT_TRUE(s.states.empty());
}

TEST(Styles, CloneCopiesEverythingButOpacity)
{
    Style s;
    // Differs from the default of 1, as the copy could not otherwise be told from one that took
    // the opacity over.
    s.opacity = 0.3f;
    s.padding = Box(-5, -5, 5, 5);
    s.border = Box(-2, -2, 2, 2);
    s.margin = Box(-1, 0, 1, 0);
    s.borderColor = Color(1, 2, 3);
    s.backgroundColor = Color(4, 5, 6);
    s.skinColor = Color(7, 8, 9);
    s.textcolor = Color(10, 11, 12);
    // A made-up address: the test compares this pointer and does not follow it.
    s.font = reinterpret_cast<ImageFont*>(0x1234);
    const auto hover = s.state("hover");
    // Changed after the state was made, so the copy can get this colour only from the state and
    // not by deriving "hover" from the style again.
    hover->skinColor = Color(99, 99, 99);

    const auto copy = s.clone();
    EXPECT_EQ(copy->opacity, 1.0f);
    EXPECT_EQ(copy->padding, s.padding);
    EXPECT_EQ(copy->border, s.border);
    EXPECT_EQ(copy->margin, s.margin);
    EXPECT_EQ(copy->borderColor, s.borderColor);
    EXPECT_EQ(copy->backgroundColor, s.backgroundColor);
    EXPECT_EQ(copy->skinColor, s.skinColor);
    EXPECT_EQ(copy->textcolor, s.textcolor);
    EXPECT_EQ(copy->font, s.font);
    // States are cloned, not shared.
    ASSERT_EQ(copy->states.count("hover"), 1u);
    EXPECT_NE(copy->states.at("hover"), hover);
    EXPECT_EQ(copy->states.at("hover")->skinColor, Color(99, 99, 99));
}

TEST(Styles, StateIsMadeOnceFromTheStyle)
{
    Style s;
    s.skinColor = Color(42, 42, 42);
    // The style's colour has to be set before this call, since the state copies the style as it is
    // at that moment.
    const auto hover = s.state("hover");
    EXPECT_EQ(hover->skinColor, Color(42, 42, 42));
    EXPECT_TRUE(hover->states.empty()); // no empty copy of itself
    EXPECT_EQ(s.state("hover"), hover);
    EXPECT_EQ(s.states.size(), 1u);
}

TEST(Styles, DrawPaintsTheRingsAndTheContentArea)
{
    Recorded r;
    Style s;
    // Each part has its own inset, so a mix-up between them would show in the rectangles.
    s.margin = Box(-1, -1, 1, 1);
    s.border = Box(-2, -2, 2, 2);
    s.padding = Box(-3, -4, 3, 4);
    s.borderColor = Color(200, 0, 0, 255);
    s.backgroundColor = Color(0, 200, 0, 102);
    s.skinColor = Color(0, 0, 200, 255);
    // Making the Graphics may already have reached the driver; the exact list below has to start
    // with the draw.
    r.driver->calls.clear();

    Rect box(10, 20, 110, 60);
    // The box goes from (10, 20, 110, 60) to (11, 21, 109, 59) inside the margin, (13, 23, 107,
    // 57) inside the border and (16, 27, 104, 53) inside the padding. The strips of a ring follow
    // each other round it: the left one stops at y 57, where the bottom one starts, and the bottom
    // one stops at x 107, where the right one starts.
    s.draw(*r.g, box, 0.5f);
    EXPECT_EQ(box, Rect(16, 27, 104, 53)); // the content area
    // The border ring inside the margin, then the background ring inside the border, each
    // corner once, then the content area.
    EXPECT_EQ(r.fills(), (Fills{{11, 21, 2, 36},
                                {13, 21, 96, 2},
                                {107, 23, 2, 36},
                                {11, 57, 96, 2},
                                {13, 23, 3, 30},
                                {16, 23, 91, 4},
                                {104, 27, 3, 30},
                                {13, 53, 91, 4},
                                {16, 27, 88, 26}}));
    const std::vector<float> opacities = r.fillOpacities();
    ASSERT_EQ(opacities.size(), 9u);
    EXPECT_FLOAT_EQ(opacities[0], 0.5f);
    // The colour's alpha is folded into the opacity: 102 * 0.5 / 255 is 0.2. Indices 0 to 3 are
    // the border ring, 4 to 7 the background ring and 8 the content area.
    EXPECT_FLOAT_EQ(opacities[4], 102.0f * 0.5f / 255.0f);
    EXPECT_FLOAT_EQ(opacities[8], 0.5f);
    EXPECT_EQ(r.g->color().b, 200); // the last step's colour stays
}

TEST(Styles, DrawSkipsAnEmptyBorderAndTransparentColours)
{
    Recorded r;
    Style s; // default colours: opaque white everywhere
    s.padding = Box(-5, -5, 5, 5);
    s.borderColor = Color(255, 0, 0, 255);
    r.driver->calls.clear();
    Rect box(0, 0, 100, 40);
    s.draw(*r.g, box, 1.0f);
    // No ring for a zero border; the padding ring and the content area in white.
    EXPECT_EQ(r.fills(), (Fills{{0, 0, 5, 35}, {5, 0, 95, 5}, {95, 5, 5, 35}, {0, 35, 95, 5}, {5, 5, 90, 30}}));
    EXPECT_EQ(r.g->color(), Color(255, 255, 255, 255));

    r.driver->calls.clear();
    s.border = Box(-2, -2, 2, 2);
    s.borderColor.a = 0;
    s.backgroundColor.a = 0;
    s.skinColor.a = 0;
    // The box has to be set again, as the first draw shrank it to (5, 5, 95, 35).
    box = Rect(0, 0, 100, 40);
    s.draw(*r.g, box, 1.0f);
    EXPECT_TRUE(r.fills().empty());
    // Transparent parts are not painted but still take up their room: a border of 2 and a padding
    // of 5 move every edge by 7.
    EXPECT_EQ(box, Rect(7, 7, 93, 33));
}

class StylesPainted : public gxtest::QtTest {};

// The rings' strips cover each pixel once: a translucent border blends evenly, corners included.
TEST_F(StylesPainted, TranslucentRingsBlendEvenly)
{
    QImage image(60, 40, QImage::Format_ARGB32);
    image.fill(0xFF000000u);
    // Draws straight into the image's own memory, so the image has to outlive g, and the length of
    // a row has to be the image's own.
    auto g = app::QtView::createMemoryGraphics(image.bits(), 60, 40, int32_t(image.bytesPerLine()), PixelFormat_RGB32,
                                               true);
    Style s;
    s.border = Box(-3, -3, 3, 3);
    s.padding = Box(-4, -4, 4, 4);
    s.borderColor = Color(255, 255, 255, 128);
    s.backgroundColor = Color(0, 0, 255, 255);
    s.skinColor = Color(0, 255, 0, 255);
    Rect box(5, 5, 55, 35);
    g->setBlendMode(BlendMode_Alpha);
    s.draw(*g, box, 1.0f);
    // Ends the painting before any pixel is read.
    g->context()->end();

    const QRgb ring = image.pixel(5, 5);
    EXPECT_GT(qRed(ring), 40);
    EXPECT_LT(qRed(ring), 100); // blended once, not twice
    // Right and bottom edges are exclusive, so the box (5, 5, 55, 35) has its last pixel at (54,
    // 34). The first four points are the corners, where two strips meet and an overlap would blend
    // twice.
    for (const QPoint p : {QPoint(5, 5), QPoint(54, 5), QPoint(5, 34), QPoint(54, 34), QPoint(30, 5), QPoint(7, 20),
                           QPoint(52, 20), QPoint(30, 32)})
        EXPECT_EQ(image.pixel(p), ring) << p.x() << "," << p.y();
    // The background ring lies between (8, 8, 52, 32) and the content area (12, 12, 48, 28); these
    // points touch its outer corners and its inner edge.
    for (const QPoint p : {QPoint(8, 8), QPoint(51, 31), QPoint(11, 20)})
        EXPECT_EQ(image.pixel(p), 0xFF0000FFu) << p.x() << "," << p.y();
    // The first pixel of the content area, and below it the last one, (47, 27).
    EXPECT_EQ(image.pixel(12, 12), 0xFF00FF00u);
    EXPECT_EQ(image.pixel(47, 27), 0xFF00FF00u);
    // Just outside the box at two opposite corners, where the image must still be black.
    EXPECT_EQ(image.pixel(4, 4), 0xFF000000u);
    EXPECT_EQ(image.pixel(55, 35), 0xFF000000u);
    EXPECT_EQ(box, Rect(12, 12, 48, 28));
}
