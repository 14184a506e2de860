/*
 * Checks the snap search from its parts up to whole searches on synthetic frames. The window cut
 * and the nearest-point choice are tested from tables, and the orientation of a window is compared
 * byte for byte with the same cut of a completely turned frame. The searches then run on frames
 * whose edges lie at known places. Segments and snap points are in window coordinates, so the
 * tests add the window's origin to get back to the displayed picture. An absent result means that
 * nothing was searched, while a result without segments means that the search ran and found no
 * edge.
 */
#include "plugins/measure/snap/snap_search.h"
#include "plugins/measure/snap/snap_window.h"

#include "imageutil/image_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using cvn_imagesource::image_descriptor;
using cvn_imagesource::image_type;
using Dodadar::LineSegment;
using Dodadar::SnapPoint;
using Dodadar::SnapSearch;
using Dodadar::SnapWindow;
using Dodadar::ViewOrientation;

// An RGB32 frame (blue, green, red, 255) whose pixel (x, y) has the colour the function gives
// as 0xRRGGBB.
struct Frame {
    std::vector<uint8_t> bytes;
    // Points into bytes of the same object, so a copied Frame would still refer to the pixels of
    // the one it was copied from.
    image_descriptor d{};

    Frame(int width, int height, const std::function<uint32_t(int, int)>& rgb)
    {
        d.type = image_type::RGB32;
        d.width = width;
        d.height = height;
        d.stride = width * 4;
        bytes.resize(size_t(d.stride) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint32_t c = rgb(x, y);
                // Lowest byte first: 0x280000, a pure red of 40, is stored as 0, 0, 40, 255.
                uint8_t* p = &bytes[size_t(y) * d.stride + size_t(x) * 4];
                p[0] = uint8_t(c);
                p[1] = uint8_t(c >> 8);
                p[2] = uint8_t(c >> 16);
                p[3] = 255;
            }
        d.data = bytes.data();
    }
};

// Repeats the value in all three colour bytes: 0x28 becomes 0x282828.
uint32_t grey(uint8_t v) { return uint32_t(v) * 0x010101u; }

// Every call starts with a new search object and an empty picture, so nothing carries over between
// calls. Reuse of both has its own test at the end.
std::optional<Dodadar::SnapResult> search(const Frame& f, ViewOrientation view, SnapPoint cursor)
{
    SnapSearch s;
    ImageUtil::ImagePtr picture;
    return s.search(f.d, view, cursor, picture);
}

// ---- The window ----

TEST(SnapSearch, WindowAroundTheCursor)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The fraction of the cursor is dropped, then the window reaches 128 pixels to each side as
    // far as the picture allows. At 200.7 it starts at 200 - 128 = 72 and is 256 wide; at 50 it
    // starts at 0 and ends at 178. On the far side it stops at the last column, which it leaves
    // out: at 630 of 640 it runs from 502 to 639, a width of 137.
    const struct {
        SnapPoint cursor;
        int width, height;
        std::optional<SnapWindow> window;
    } cases[] = {
        {{50, 60}, 640, 480, SnapWindow{0, 0, 178, 188}},
        {{200.7f, 300.2f}, 640, 480, SnapWindow{72, 172, 256, 256}},
        {{630, 470}, 640, 480, SnapWindow{502, 342, 137, 137}}, // cut short of the last column and row
        {{639.9f, 479.9f}, 640, 480, SnapWindow{511, 351, 128, 128}},
        {{0, 0}, 640, 480, SnapWindow{0, 0, 128, 128}},
        {{-0.01f, 10}, 640, 480, std::nullopt},
        {{10, -0.01f}, 640, 480, std::nullopt},
        {{640, 10}, 640, 480, std::nullopt},
        {{10, 480}, 640, 480, std::nullopt},
        {{nan, 10}, 640, 480, std::nullopt},
        {{0.5f, 10}, 1, 480, std::nullopt}, // a one-pixel-wide picture leaves an empty window
        {{5, 5}, 0, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Dodadar::snapWindow(c.cursor, c.width, c.height), c.window)
            << "cursor " << c.cursor.x << ", " << c.cursor.y << " in " << c.width << "x" << c.height;
}

TEST(SnapSearch, CursorOutsideTheDisplayedPictureSearchesNothing)
{
    const Frame f(640, 480, [](int x, int) { return grey(x < 300 ? 40 : 200); });
    // The first cursor lies left of the picture; the second is on row 480, one past the last row,
    // 479.
    EXPECT_FALSE(search(f, {}, {-1, 100}));
    EXPECT_FALSE(search(f, {}, {100, 480}));
    // Turned by 90 degrees the picture is 480 wide and 640 high.
    EXPECT_FALSE(search(f, {90, false, false}, {500, 100}));
    // Row 600 would lie outside the upright frame, so this passes only if the limits are those of
    // the turned picture.
    EXPECT_TRUE(search(f, {90, false, false}, {100, 600}));
}

// ---- The nearest point ----

TEST(SnapSearch, NearestPointOnTheSegments)
{
    // The fixed point that distances are measured from. Each segment below is its two end points
    // followed by its length, and (-1, -1) is the answer when there are no segments.
    const SnapPoint r{128, 128};
    const struct {
        const char* name;
        std::vector<LineSegment> segments;
        SnapPoint expected;
    } cases[] = {
        {"none", {}, {-1, -1}},
        {"foot inside", {{100, 10, 100, 250, 240}}, {100, 128}},
        {"before the start", {{200, 128, 250, 128, 50}}, {200, 128}},
        {"past the end", {{10, 10, 20, 10, 10}}, {20, 10}},
        {"zero length", {{5, 7, 5, 7, 0}}, {5, 7}},
        {"nearest of several", {{10, 10, 20, 10, 10}, {130, 0, 130, 60, 60}, {0, 140, 256, 140, 256}}, {128, 140}},
        // Both nearest points lie 28 away: the first segment wins, whichever it is.
        {"tie, first wins", {{128, 100, 128, 90, 10}, {156, 128, 170, 128, 14}}, {128, 100}},
        {"tie, other order", {{156, 128, 170, 128, 14}, {128, 100, 128, 90, 10}}, {156, 128}},
    };
    // In the case with several segments the distances are about 160, 68 and 12, so the last one
    // wins although it comes last in the list.
    for (const auto& c : cases) {
        const SnapPoint p = Dodadar::nearestSegmentPoint(c.segments, r);
        EXPECT_FLOAT_EQ(p.x, c.expected.x) << c.name;
        EXPECT_FLOAT_EQ(p.y, c.expected.y) << c.name;
    }
}

// ---- Orienting only the window ----

// A frame of any type, filled with a fixed pseudo-random pattern.
struct AnyFrame {
    std::vector<uint8_t> bytes;
    image_descriptor d{};

    AnyFrame(image_type type, int width, int height, bool bottomUp, uint32_t seed)
    {
        d.type = type;
        d.width = width;
        d.height = height;
        // The padding is filled with random bytes too, so code that takes the row length for the
        // stride reads wrong pixels and the comparison fails.
        d.stride = width * ImageUtil::bytesPerPixel(type) + 8; // padding at every row's end
        d.bottom_up = bottomUp;
        bytes.resize(size_t(d.stride) * height);
        std::mt19937 rng(seed);
        for (auto& b : bytes)
            b = uint8_t(rng());
        d.data = bytes.data();
    }
};

TEST(SnapSearch, OrientedWindowIsTheCutOfTheWholeTurnedFrame)
{
    // 45 is not a quarter turn. The test only asks that both routes treat it alike, not what the
    // picture looks like.
    const int rotations[] = {0, 90, 180, 270, 45};
    for (int type = 1; type <= 14; ++type)
        for (const bool bottomUp : {false, true}) {
            // The sides are odd and unequal, so a mix-up of width and height in a quarter turn
            // shows. The type doubles as the seed, which makes a failure repeatable.
            const AnyFrame frame(image_type(type), 517, 389, bottomUp, uint32_t(type));
            for (const int rotation : rotations)
                for (int flips = 0; flips < 4; ++flips) {
                    // Bit 0 is the vertical flip and bit 1 the horizontal one, so four values
                    // cover all the combinations.
                    const ViewOrientation view{rotation, (flips & 1) != 0, (flips & 2) != 0};
                    ImageUtil::ImagePtr whole;
                    const ImageUtil::ImagePtr turned =
                        ImageUtil::convertOrientedBgra(frame.d, rotation, view.vflip, view.hflip, whole);
                    ASSERT_TRUE(turned);
                    // Kept across the cursors on purpose: their windows differ in size, from 128 x
                    // 128 at the origin to 256 x 205 at the second cursor of the unturned frame,
                    // so the buffer has to follow each change.
                    ImageUtil::ImagePtr part;
                    // The last cursor lies in the bottom right corner of the turned picture, whose
                    // size depends on the rotation, so it is computed rather than written down.
                    for (const SnapPoint cursor : {SnapPoint{0, 0}, SnapPoint{131.5f, 77.2f}, SnapPoint{300, 300},
                             SnapPoint{float(turned->width) - 0.5f, float(turned->height) - 1}}) {
                        const auto window = Dodadar::snapWindow(cursor, turned->width, turned->height);
                        ASSERT_TRUE(window);
                        const auto view_ = Dodadar::orientWindow(frame.d, view, *window, part);
                        ASSERT_TRUE(view_);
                        ASSERT_EQ(view_->width, window->width);
                        ASSERT_EQ(view_->height, window->height);
                        ASSERT_EQ(view_->type, image_type::RGB32);
                        for (int y = 0; y < window->height; ++y) {
                            // The whole frame and the window have different strides, so they are
                            // compared row by row, starting at the window's origin in the whole
                            // frame.
                            const uint8_t* expected =
                                turned->data.data() + size_t(window->y + y) * turned->stride + size_t(window->x) * 4;
                            // All four bytes of a pixel must match, the unused fourth one
                            // included.
                            ASSERT_EQ(std::memcmp(view_->row(y), expected, size_t(window->width) * 4), 0)
                                << "type " << type << (bottomUp ? " bottom-up" : "") << " rotation " << rotation
                                << " flips " << flips << " cursor " << cursor.x << ", " << cursor.y << " row " << y;
                        }
                    }
                }
        }
}

TEST(SnapSearch, FrameTypeWithoutConverterSearchesNothing)
{
    Frame f(64, 64, [](int x, int) { return grey(x < 30 ? 0 : 200); });
    // Shows first that this frame and cursor do give a result, so that the failures below can only
    // come from the type.
    ASSERT_TRUE(search(f, {}, {32, 32}));
    // The values on either side of the range 1 to 14 that the orientation test covers, and a
    // negative one.
    for (const int type : {0, 15, -1}) {
        f.d.type = image_type(type);
        EXPECT_FALSE(search(f, {}, {32, 32})) << type;
    }
}

// ---- Searches ----

TEST(SnapSearch, StepEdgeSnapsToTheFootOfThePerpendicular)
{
    const Frame f(640, 480, [](int x, int) { return grey(x < 300 ? 40 : 200); });
    // The window starts at (290 - 128, 200 - 128), so the edge at 299.5 lies at 137.5 inside it.
    const auto r = search(f, {}, {290.4f, 200});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->window, (SnapWindow{162, 72, 256, 256}));
    ASSERT_EQ(r->segments.size(), 1u);
    EXPECT_NEAR(r->snapPoint.x + 162, 299.5f, 1e-3f); // the edge, in displayed-picture pixels
    // The edge is vertical, so the foot keeps the height of the point measured from, 128 in the
    // window.
    EXPECT_NEAR(r->snapPoint.y, 128.0f, 1e-3f);
}

TEST(SnapSearch, WindowCutAtTheTopLeftStillMeasuresFromItsPoint128)
{
    // The cursor sits at (10, 20) of the window, but the nearest point is taken from (128, 128).
    const Frame f(640, 480, [](int x, int) { return grey(x < 50 ? 40 : 200); });
    const auto r = search(f, {}, {10.5f, 20.5f});
    ASSERT_TRUE(r);
    // 10 + 128 and 20 + 128: only the right and lower halves of the window are complete.
    EXPECT_EQ(r->window, (SnapWindow{0, 0, 138, 148}));
    ASSERT_EQ(r->segments.size(), 1u);
    EXPECT_NEAR(r->snapPoint.x, 49.5f, 1e-3f);
    // Measured from the cursor itself, this would be 20.
    EXPECT_NEAR(r->snapPoint.y, 128.0f, 1e-3f);
}

TEST(SnapSearch, UniformFrameFindsNoSnapPoint)
{
    const Frame f(320, 240, [](int, int) { return grey(120); });
    const auto r = search(f, {}, {100, 100});
    ASSERT_TRUE(r); // a search that found nothing, which replaces the last results
    EXPECT_TRUE(r->segments.empty());
    EXPECT_EQ(r->snapPoint, (SnapPoint{-1, -1}));
}

TEST(SnapSearch, CornerSnapsToTheNearerEdge)
{
    // Light where x >= 300 and y >= 200: a vertical edge at x = 299.5 below the corner and a
    // horizontal one at y = 199.5 to its right.
    const Frame f(640, 480, [](int x, int y) { return grey(x >= 300 && y >= 200 ? 210 : 30); });
    // The vertical edge is 4.5 pixels away and the end of the horizontal one about 60, so the foot
    // on the vertical edge wins.
    const auto nearVertical = search(f, {}, {295, 260});
    ASSERT_TRUE(nearVertical);
    // The two edges meet at the corner but differ by 90 degrees in direction, so they stay two
    // segments.
    EXPECT_EQ(nearVertical->segments.size(), 2u);
    EXPECT_NEAR(nearVertical->snapPoint.x + float(nearVertical->window.x), 299.5f, 1e-3f);
    EXPECT_NEAR(nearVertical->snapPoint.y + float(nearVertical->window.y), 260.0f, 1e-3f);

    // The reverse case: the horizontal edge is 3.5 pixels away and the vertical one starts about
    // 60 to the left.
    const auto nearHorizontal = search(f, {}, {360, 196});
    ASSERT_TRUE(nearHorizontal);
    EXPECT_EQ(nearHorizontal->segments.size(), 2u);
    EXPECT_NEAR(nearHorizontal->snapPoint.x + float(nearHorizontal->window.x), 360.0f, 1e-3f);
    EXPECT_NEAR(nearHorizontal->snapPoint.y + float(nearHorizontal->window.y), 199.5f, 1e-3f);
}

TEST(SnapSearch, TurnedAndMirroredFrameSnapsAsDisplayed)
{
    // A vertical edge of the frame between columns 299 and 300. Mirrored left to right and
    // turned clockwise by 90 degrees, frame column c becomes displayed row 639 - c: the edge
    // runs across the 480 x 640 displayed picture at y = 339.5.
    const Frame f(640, 480, [](int x, int) { return grey(x < 300 ? 40 : 200); });
    // The edge must lie inside the window for this to work: 339.5 - 202 = 137.5.
    const auto r = search(f, {90, false, true}, {200, 330});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->window, (SnapWindow{72, 202, 256, 256}));
    ASSERT_EQ(r->segments.size(), 1u);
    const LineSegment& s = r->segments[0];
    EXPECT_NEAR(s.y1, s.y2, 1e-3f);
    // The last column of the window has no gradient, so the edge runs through columns 0 to 254, a
    // length of 254. The absolute value is taken because the direction depends on which side is
    // brighter.
    EXPECT_NEAR(std::fabs(s.x2 - s.x1), 254.0f, 1e-3f);
    EXPECT_NEAR(r->snapPoint.x, 128.0f, 1e-3f);
    EXPECT_NEAR(r->snapPoint.y + 202, 339.5f, 1e-3f);

    // The same frame shown upright keeps the edge vertical.
    const auto upright = search(f, {}, {290, 200});
    ASSERT_TRUE(upright);
    EXPECT_NEAR(upright->snapPoint.x + float(upright->window.x), 299.5f, 1e-3f);
}

TEST(SnapSearch, GreyWeightsRedAndBlueAsTheConverterDoes)
{
    // Grey is (150 G + 79 R + 27 B) >> 8: pure red 40 turns into 12, pure blue 40 into 4. Next
    // to black, a step of 12 is an edge (weight 288 > 61), a step of 4 is not (32).
    const Frame red(200, 200, [](int x, int) { return x < 100 ? 0u : 0x280000u; });
    const Frame blue(200, 200, [](int x, int) { return x < 100 ? 0u : 0x000028u; });
    // The weight is the sum of two squared diagonal differences: 12 * 12 + 12 * 12 = 288 for red
    // and 4 * 4 + 4 * 4 = 32 for blue. With the two channels swapped, both expectations would
    // fail.
    const auto r = search(red, {}, {100, 100});
    const auto b = search(blue, {}, {100, 100});
    ASSERT_TRUE(r);
    ASSERT_TRUE(b);
    EXPECT_EQ(r->segments.size(), 1u);
    EXPECT_TRUE(b->segments.empty());
}

TEST(SnapSearch, ReusesItsPictureAndKeepsResultsApart)
{
    const Frame f(640, 480, [](int x, int) { return grey(x < 300 ? 40 : 200); });
    const Frame flat(640, 480, [](int, int) { return grey(90); });
    // One search object and one picture serve all three searches, unlike in the helper above.
    SnapSearch s;
    ImageUtil::ImagePtr picture;
    const auto first = s.search(f.d, {}, {290, 200}, picture);
    ASSERT_TRUE(first && picture);
    const ImageUtil::Image* reused = picture.get();
    // This cursor is also far from every border, so its window is again 256 x 256. The flat frame
    // in between would show segments if anything of the first search were left over.
    const auto second = s.search(flat.d, {}, {300, 250}, picture);
    ASSERT_TRUE(second);
    EXPECT_EQ(picture.get(), reused); // same window size: the same buffer
    EXPECT_TRUE(second->segments.empty());
    const auto third = s.search(f.d, {}, {290, 200}, picture);
    ASSERT_TRUE(third);
    ASSERT_EQ(third->segments.size(), 1u);
    // Compared exactly, since the same input must give the same bits. It also shows that the first
    // result did not change while the picture was overwritten twice.
    EXPECT_EQ(third->snapPoint, first->snapPoint);
}

} // namespace
