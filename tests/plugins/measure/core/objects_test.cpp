/*
 * Checks the measuring shapes (line, polyline, polygon, rectangle, circle, angle, calibration
 * line) against a fake context that supplies the calibration and the view transform. Shapes are
 * built from image points, and the tests then read their measurands, hit-test them in view
 * coordinates, drag, turn and flip them, place their labels and pass them through JSON. Dragging
 * depends on order: hitTest() picks the active vertex and moveVertex() then acts on that choice.
 * New shapes copy their look from shared appearance parameters, so the fixture that changes those
 * resets them afterwards.
 */
#include "plugins/measure/core/circle_object.h"
#include "plugins/measure/core/rectangle_object.h"
#include "plugins/measure/core/shape_objects.h"

#include "measure_fakes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vector>

using namespace Dodadar;
using measure_test::FakeContext;
using measure_test::FakeLabel;
using cvngx::Vec2f;
using Points = std::vector<Vec2f>;

namespace {

// --- Measurands

TEST(MeasureCoreMeasurands, LengthsAreDividedByTheDotsPerUnit)
{
    FakeContext c;
    c.dots = 2.5f;
    // The 3-4-5 triangle gives 5 pixels, and 5 / 2.5 = 2 units. The polyline below adds a second
    // segment of 5 pixels, so 10 / 2.5 = 4.
    EXPECT_EQ(LineObject(&c, {{0, 0}, {3, 4}}).length(), 2.f);
    EXPECT_EQ(MultilineObject(&c, {{0, 0}, {3, 4}, {3, 9}}).length(), 4.f);
    // The calibration line measures image pixels whatever the calibration.
    EXPECT_EQ(CalibrationObject(&c, {{0, 0}, {3, 4}}).length(), 5.f);
    // Too few vertices measure nothing.
    EXPECT_EQ(LineObject(&c, {{1, 1}}).length(), 0.f);
    EXPECT_EQ(MultilineObject(&c, {}).length(), 0.f);
}

TEST(MeasureCoreMeasurands, PolygonAreaAndPerimeter)
{
    FakeContext c;
    EXPECT_EQ(PolygonObject(&c, {{0, 0}, {1, 1}, {2, 2}}).area(), 0.f) << "collinear";
    const PolygonObject two(&c, {{0, 0}, {3, 4}});
    // With two vertices the closing edge runs back over the first one, so the perimeter is 5 + 5 =
    // 10 while the area stays zero.
    EXPECT_EQ(two.perimeter(), 10.f) << "there and back";
    EXPECT_EQ(two.area(), 0.f);
    c.dots = 2.f;
    const PolygonObject square(&c, {{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    // Area is divided by the square of the dots per unit, 16 / (2 * 2) = 4, but the perimeter only
    // once, 16 / 2 = 8.
    EXPECT_EQ(square.area(), 4.f);
    EXPECT_EQ(square.perimeter(), 8.f);
    // The winding does not change the sign.
    EXPECT_EQ(PolygonObject(&c, {{0, 4}, {4, 4}, {4, 0}, {0, 0}}).area(), 4.f);
}

TEST(MeasureCoreMeasurands, RectangleFromTwoCorners)
{
    FakeContext c;
    c.dots = 10.f;
    const RectangleObject r(&c, {{0, 0}, {25, 40}});
    // The constructor takes two opposite corners and stores four, going round from the first:
    // index 2 is the second corner given, and 1 and 3 are derived.
    EXPECT_EQ(r.points(), (Points{{0, 0}, {25, 0}, {25, 40}, {0, 40}}));
    EXPECT_TRUE(r.closed());
    EXPECT_EQ(r.width(), 2.5f);
    EXPECT_EQ(r.height(), 4.f);
    // 25 * 40 = 1000 square pixels, divided by 10 * 10, gives 10.
    EXPECT_EQ(r.area(), 10.f);
    // Any count the constructor cannot use, three here, leaves the rectangle without points, and
    // its measurands then read zero instead of failing.
    const RectangleObject bad(&c, {{0, 0}, {25, 40}, {3, 3}});
    EXPECT_TRUE(bad.points().empty());
    EXPECT_EQ(bad.area(), 0.f);
}

TEST(MeasureCoreMeasurands, Circle)
{
    FakeContext c;
    // The first point is the centre and the second lies on the rim. The offset (6, 8) makes the
    // radius exactly 10.
    const CircleObject circle(&c, {{100, 100}, {106, 108}});
    EXPECT_EQ(circle.radius(), 10.f);
    EXPECT_EQ(circle.diameter(), 20.f);
    EXPECT_FLOAT_EQ(circle.perimeter(), 62.831856f);
    EXPECT_FLOAT_EQ(circle.area(), 314.15927f);
    // The calibration changes after the circle was built. Measurands must follow it at once, so a
    // radius in units must not be cached at construction.
    c.dots = 2.f;
    EXPECT_EQ(circle.radius(), 5.f);
    EXPECT_FLOAT_EQ(circle.area(), 314.15927f / 4.f);
}

TEST(MeasureCoreMeasurands, AngleBetweenTheLegs)
{
    FakeContext c;
    c.dots = 7.f; // an angle never depends on the calibration
    struct Case {
        Vec2f otherLeg;
        float degrees;
    };
    // The second point is the apex, and the first leg always points along +x. The result is
    // unsigned and stays within 0 to 180 degrees: legs to (0, 10) and (0, -10) both give 90.
    for (const Case& k : {Case{{0, 10}, 90.f}, Case{{10, 10}, 45.f}, Case{{-10, 0}, 180.f}, Case{{0, -10}, 90.f},
                          Case{{20, 0}, 0.f}, Case{{-10, 10}, 135.f}, Case{{-10, -10}, 135.f}}) {
        SCOPED_TRACE(::testing::Message() << k.otherLeg.x << "," << k.otherLeg.y);
        EXPECT_NEAR(AngleObject(&c, {{10, 0}, {0, 0}, k.otherLeg}).angle(), k.degrees, 1e-4f);
    }
    // Without a third point there is no second leg, and the angle reads zero.
    EXPECT_EQ(AngleObject(&c, {{10, 0}, {0, 0}}).angle(), 0.f);
}

// --- Hit tests (the view shows the image at zoom 2, shifted by (7, 3))

class MeasureCoreHits : public ::testing::Test {
protected:
    MeasureCoreHits()
    {
        // A zoom other than 1 and a nonzero offset make image and view coordinates differ, so a
        // test that mixes them up fails.
        c.view.zoom = 2.f;
        c.view.offset = {7, 3};
    }
    Vec2f view(Vec2f image) { return c.imageToView(image); }

    FakeContext c;
};

TEST_F(MeasureCoreHits, VertexSquaresTouchingHitFartherMiss)
{
    LineObject line(&c, {{50, 50}, {200, 50}});
    const Vec2f v = view({50, 50});
    // The square around a vertex is measured in view pixels and includes its border: 8 pixels away
    // still hits, 9 misses. The zoom does not scale it.
    EXPECT_TRUE(line.hitTest(v.x + 8, v.y, false));
    EXPECT_EQ(line.activeVertex(), 0);
    EXPECT_TRUE(line.hitTest(v.x, v.y - 8, false));
    EXPECT_FALSE(line.hitTest(v.x + 9, v.y + 20, false));
    // A miss also clears the earlier choice, so a later drag cannot move a vertex that was hit
    // before.
    EXPECT_EQ(line.activeVertex(), -1);
    EXPECT_FALSE(line.hitTest(v.x - 9, v.y, false));
    const Vec2f w = view({200, 50});
    EXPECT_TRUE(line.hitTest(w.x - 8, w.y + 8, false));
    EXPECT_EQ(line.activeVertex(), 1);
}

TEST_F(MeasureCoreHits, TheLowerIndexWinsWhenSquaresOverlap)
{
    LineObject line(&c, {{50, 50}, {52, 50}});
    // The vertices are 2 image pixels apart, 4 in the view, so the midpoint is only 2 view pixels
    // from each and lies in both squares.
    const Vec2f v = view({51, 50});
    EXPECT_TRUE(line.hitTest(v.x, v.y, false));
    EXPECT_EQ(line.activeVertex(), 0);
}

TEST_F(MeasureCoreHits, EdgesOnlyWithIncludeEdgesAndWithinTheProbes)
{
    LineObject horizontal(&c, {{0, 50}, {200, 50}});
    const Vec2f mid = view({100, 50});
    // The midpoint is 200 view pixels from either end, so no vertex square can answer here and
    // only the edge test decides.
    EXPECT_FALSE(horizontal.hitTest(mid.x, mid.y + 9.5f, false));
    EXPECT_TRUE(horizontal.hitTest(mid.x, mid.y + 9.5f, true));
    EXPECT_EQ(horizontal.activeVertex(), VertexObject::edgeHit);
    EXPECT_FALSE(horizontal.hitTest(mid.x, mid.y - 10.5f, true));
    // The end of the line is 200 view pixels from the midpoint, so this point is 300 past it. It
    // lies on the infinite line but not on the segment.
    EXPECT_FALSE(horizontal.hitTest(mid.x + 500, mid.y, true)) << "beyond its end";

    LineObject vertical(&c, {{100, 0}, {100, 200}});
    const Vec2f vm = view({100, 100});
    EXPECT_TRUE(vertical.hitTest(vm.x - 9.5f, vm.y, true));
    EXPECT_FALSE(vertical.hitTest(vm.x - 10.5f, vm.y, true));
}

TEST_F(MeasureCoreHits, InsidesMissClosingEdgesHit)
{
    RectangleObject r(&c, {{0, 0}, {100, 100}});
    const Vec2f inside = view({50, 50});
    // Shapes are grabbed by their outline: a point well inside misses even with edges included.
    EXPECT_FALSE(r.hitTest(inside.x, inside.y, true));
    const Vec2f closing = view({0, 50}); // the edge from the last corner back to the first
    EXPECT_TRUE(r.hitTest(closing.x + 3, closing.y, true));
    PolygonObject open(&c, {{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    EXPECT_TRUE(open.hitTest(closing.x + 3, closing.y, true)) << "a polygon is closed";
    // Same vertices and same probe as the polygon, but a polyline has no edge from its last vertex
    // to its first.
    MultilineObject polyline(&c, {{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    EXPECT_FALSE(polyline.hitTest(closing.x + 3, closing.y, true)) << "a polyline is not";
}

TEST_F(MeasureCoreHits, CircleRimWithinFiveImagePixels)
{
    CircleObject circle(&c, {{100, 100}, {150, 100}});
    auto hit = [&](Vec2f image, bool edges) {
        const Vec2f v = view(image);
        return circle.hitTest(v.x, v.y, edges);
    };
    // The radius is 50 and the probe is 54.9 from the centre, so 4.9 from the rim. At exactly 5
    // the next probe misses: the limit is exclusive. It counts image pixels, which makes it 10
    // view pixels at this zoom.
    EXPECT_TRUE(hit({100, 154.9f}, true));
    EXPECT_EQ(circle.activeVertex(), VertexObject::edgeHit);
    EXPECT_FALSE(hit({100, 155.f}, true));
    EXPECT_EQ(circle.activeVertex(), -1);
    EXPECT_TRUE(hit({100, 45.1f}, true));
    EXPECT_FALSE(hit({100, 154.9f}, false)) << "the rim counts only with edges";
    EXPECT_FALSE(hit({100, 120.f}, true)) << "inside";
    // Halfway between the two stored points. A line would be hit here, but for a circle these
    // points only define the rim.
    EXPECT_FALSE(hit({125.f, 100.f}, true)) << "the radius line is no edge";
    EXPECT_TRUE(hit({150.f, 100.f}, false));
    EXPECT_EQ(circle.activeVertex(), 1);
}

// --- Dragging vertices (zoom 1, the image covers 0..640 × 0..480 of the view)

TEST(MeasureCoreDrag, AVertexStaysInsideTheImageOneViewPixelPastTheRight)
{
    FakeContext c;
    LineObject line(&c, {{100, 100}, {200, 100}});
    int vertexMoves = 0;
    line.setCallbacks(nullptr, [&](IMeasureObject*) { ++vertexMoves; });
    // This selects vertex 1, which the moveVertex() calls below then drag. They take a target
    // position, not a delta.
    ASSERT_TRUE(line.hitTest(200, 100, false));
    line.moveVertex({1000, 200});
    // The right limit is 640 + 1, whereas the bottom limit below is 480 itself. Each axis is
    // clamped on its own, so y keeps its 200.
    EXPECT_EQ(line.points()[1], Vec2f(641, 200));
    line.moveVertex({300, 1000});
    EXPECT_EQ(line.points()[1], Vec2f(300, 480));
    line.moveVertex({-5, -7});
    EXPECT_EQ(line.points()[1], Vec2f(0, 0));
    EXPECT_EQ(line.points()[0], Vec2f(100, 100));
    EXPECT_EQ(vertexMoves, 3);

    // After a miss no vertex moves, but the edit is still reported.
    ASSERT_FALSE(line.hitTest(400, 400, true));
    line.moveVertex({50, 50});
    // The second vertex still sits at (0, 0), where the last clamped drag left it.
    EXPECT_EQ(line.points(), (Points{{100, 100}, {0, 0}}));
    EXPECT_EQ(vertexMoves, 4);
}

TEST(MeasureCoreDrag, ARectangleCornerKeepsTheShape)
{
    FakeContext c;
    RectangleObject r(&c, {{10, 10}, {110, 60}});
    ASSERT_TRUE(r.hitTest(110, 60, false));
    ASSERT_EQ(r.activeVertex(), 2);
    r.moveVertex({130, 80});
    // The corner opposite the dragged one stays fixed at (10, 10). The two neighbours take one
    // coordinate each from the new position, so the sides remain at right angles.
    EXPECT_EQ(r.points(), (Points{{10, 10}, {130, 10}, {130, 80}, {10, 80}}));
    EXPECT_EQ(r.width(), 120.f);
    EXPECT_EQ(r.height(), 70.f);
}

TEST(MeasureCoreDrag, CollapsingAndFlatRectangleDragsAreRefused)
{
    FakeContext c;
    int vertexMoves = 0;
    auto count = [&](IMeasureObject*) { ++vertexMoves; };

    RectangleObject r(&c, {{10, 10}, {110, 60}});
    r.setCallbacks(nullptr, count);
    ASSERT_TRUE(r.hitTest(110, 60, false));
    const Points before = r.points();
    // A refused drag leaves all four corners as they were and does not run the vertex callback,
    // unlike the line's drag after a miss, which is still reported.
    r.moveVertex({10.01f, 30}); // the new side would be 0.01 pixels wide
    EXPECT_EQ(r.points(), before);
    EXPECT_EQ(vertexMoves, 0);

    // A rectangle drawn flat has parallel sides: no corner can be found for the drag, and the
    // corner must not be thrown to the origin.
    RectangleObject flat(&c, {{50, 50}, {150, 50}});
    flat.setCallbacks(nullptr, count);
    ASSERT_TRUE(flat.hitTest(50, 50, false));
    // Corners 0 and 3 of the flat rectangle coincide at (50, 50), and the lower index is chosen.
    ASSERT_EQ(flat.activeVertex(), 0);
    const Points flatBefore = flat.points();
    flat.moveVertex({80, 90});
    EXPECT_EQ(flat.points(), flatBefore);
    EXPECT_EQ(vertexMoves, 0);
}

TEST(MeasureCoreDrag, MovingAddsTheDeltaUnclampedAndReportsTwice)
{
    FakeContext c;
    CircleObject circle(&c, {{10, 10}, {20, 10}});
    int moves = 0;
    circle.setCallbacks([&](IMeasureObject*) { ++moves; }, nullptr);
    circle.move({-100, 5});
    // Whole-shape moves may leave the image, unlike vertex drags. Clamping the points one by one
    // would distort the shape, while here the radius stays 10.
    EXPECT_EQ(circle.points(), (Points{{-90, 15}, {-80, 15}}));
    EXPECT_EQ(circle.radiusPixels(), 10.f);
    // One move() call runs the move callback twice, so a callback must not take the number of
    // calls for the number of moves.
    EXPECT_EQ(moves, 2);
}

// --- Turns, flips and relative points

TEST(MeasureCoreTurns, QuarterTurnsAndFlips)
{
    FakeContext c;
    LineObject line(&c, {{10, 20}, {600, 400}});
    line.rotateClockwise({640, 480}); // displayed 640 wide after the turn
    // The turn maps (x, y) to (width - y, x), with the width taken after the turn: 640 - 20 = 620
    // and 10. Passing the size from before the turn would shift the points.
    EXPECT_EQ(line.points()[0], Vec2f(620, 10));

    LineObject round(&c, {{10, 20}, {600, 400}});
    const Points original = round.points();
    // Four quarter turns of a 640 × 480 image: the displayed size alternates.
    round.rotateClockwise({480, 640});
    round.rotateClockwise({640, 480});
    round.rotateClockwise({480, 640});
    round.rotateClockwise({640, 480});
    EXPECT_EQ(round.points(), original);
    round.rotateCounterClockwise({480, 640});
    // The opposite turn maps (x, y) to (y, height - x), again with the size after the turn: 20 and
    // 640 - 10 = 630.
    EXPECT_EQ(round.points()[0], Vec2f(20, 630));
    round.rotateClockwise({640, 480});
    EXPECT_EQ(round.points(), original);

    round.flipHorizontal({640, 480});
    // A flip mirrors one coordinate, 640 - 10 = 630, and leaves the other alone. Doing it twice
    // restores the points.
    EXPECT_EQ(round.points()[0], Vec2f(630, 20));
    round.flipHorizontal({640, 480});
    round.flipVertical({640, 480});
    EXPECT_EQ(round.points()[0], Vec2f(10, 460));
    round.flipVertical({640, 480});
    EXPECT_EQ(round.points(), original);
    EXPECT_TRUE(round.relativePoints().empty()) << "turns change only the vertices";
}

TEST(MeasureCoreTurns, RelativePointsNeedAnImageSize)
{
    FakeContext c;
    LineObject line(&c, {{64, 48}, {320, 240}});
    line.toRelative({640, 480});
    EXPECT_EQ(line.relativePoints(), (Points{{0.1f, 0.1f}, {0.5f, 0.5f}}));
    // A zero, negative or NaN side must make both conversions do nothing. The earlier relative
    // points and the vertices survive a bad size.
    for (Vec2f bad : {Vec2f(0, 480), Vec2f(640, -1), Vec2f(0, 0), Vec2f(std::nanf(""), 480)}) {
        line.toRelative(bad);
        EXPECT_EQ(line.relativePoints(), (Points{{0.1f, 0.1f}, {0.5f, 0.5f}})) << "no infinite or NaN points";
        line.fromRelative(bad);
        EXPECT_EQ(line.points(), (Points{{64, 48}, {320, 240}}));
    }
    // Relative points are fractions of the image size, so doubling the image doubles the vertices:
    // 0.1 * 1280 = 128.
    line.fromRelative({1280, 960});
    EXPECT_EQ(line.points(), (Points{{128, 96}, {640, 480}}));

    // Without relative points for these vertices a rebuild would change the vertex count.
    LineObject fresh(&c, {{1, 2}, {3, 4}});
    fresh.fromRelative({100, 100});
    EXPECT_EQ(fresh.points(), (Points{{1, 2}, {3, 4}}));
}

TEST(MeasureCoreTurns, ACircleRecomputesItsRadius)
{
    FakeContext c;
    CircleObject circle(&c, {{10, 10}, {20, 10}});
    circle.toRelative({100, 100});
    circle.fromRelative({200, 200});
    // The relative points are (0.1, 0.1) and (0.2, 0.1), which become (20, 20) and (40, 20). The
    // radius must follow the rebuilt points, from 10 to 20.
    EXPECT_EQ(circle.radiusPixels(), 20.f);
}

// --- Labels

TEST(MeasureCoreLabels, TheLabelHangsOnTheFirstVertexInsideTheImage)
{
    FakeContext c;
    LineObject line(&c, {{100, 100}, {200, 150}});
    line.updateLabelPosition(); // no label yet: nothing
    EXPECT_EQ(line.labelViewPosition(), Vec2f());

    // Attaching a label puts it at the first vertex, with no separate call to place it.
    line.setLabel(std::make_shared<FakeLabel>(cvngx::Vec2i(50, 20)));
    EXPECT_EQ(line.labelPosition(), Vec2f(100, 100));
    EXPECT_EQ(line.labelViewPosition(), Vec2f(100, 100));

    // Dragged beyond the right and bottom edges it stops one pixel over them.
    line.setLabelPosition({630, 470});
    line.updateLabelPosition();
    // The limits allow for the label's size of 50 by 20: 640 - 50 + 1 = 591 and 480 - 20 + 1 =
    // 461. The clamped place is also written back as the label's position.
    EXPECT_EQ(line.labelViewPosition(), Vec2f(591, 461));
    EXPECT_EQ(line.labelPosition(), Vec2f(591, 461));
    line.setLabelPosition({-30, -30});
    line.updateLabelPosition();
    EXPECT_EQ(line.labelViewPosition(), Vec2f(0, 0));

    // It travels with the object...
    line.setLabelPosition({120, 90});
    line.updateLabelPosition();
    line.move({10, 20});
    EXPECT_EQ(line.labelPosition(), Vec2f(130, 110));
    // ...but stays on the screen while the first vertex is dragged.
    ASSERT_TRUE(line.hitTest(110, 120, false));
    line.moveVertex({50, 60});
    // The offset is counted from the first vertex. To hold the label at (130, 110) while that
    // vertex goes to (50, 60), it has to become (80, 50).
    EXPECT_EQ(line.labelOffset(), Vec2f(80, 50));
    line.updateLabelPosition();
    EXPECT_EQ(line.labelViewPosition(), Vec2f(130, 110));

    // Resetting drops the offset, so the label returns to the first vertex at its present place,
    // not to where it was attached.
    line.resetLabelPosition();
    EXPECT_EQ(line.labelViewPosition(), Vec2f(50, 60));
}

TEST(MeasureCoreLabels, ReleasingTheObjectReleasesItsLabel)
{
    FakeContext c;
    auto label = std::make_shared<FakeLabel>(cvngx::Vec2i(10, 10));
    std::weak_ptr<FakeLabel> watch = label;
    {
        LineObject line(&c, {{1, 1}, {2, 2}});
        // Ownership moves into the line, so the weak pointer shows whether anything else still
        // holds the label once the line is gone.
        line.setLabel(std::move(label));
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
}

TEST(MeasureCoreLabels, WithoutVerticesTheLabelHasNoPlace)
{
    FakeContext c;
    RectangleObject empty(&c, {});
    empty.setLabel(std::make_shared<FakeLabel>(cvngx::Vec2i(10, 10)));
    // A label position is stored relative to the first vertex. With no vertex there is nothing to
    // count from, so the offset must stay zero.
    empty.setLabelPosition({5, 5});
    empty.resetLabelPosition();
    EXPECT_EQ(empty.labelOffset(), Vec2f());
    EXPECT_EQ(empty.labelViewPosition(), Vec2f());
}

// --- Appearance and JSON

class MeasureCoreObjectJson : public ::testing::Test {
protected:
    // The appearance parameters outlive each test, so values set in one would otherwise become the
    // defaults of shapes in the next.
    ~MeasureCoreObjectJson() override { measure_test::resetAppearance(); }
    FakeContext c;
};

TEST_F(MeasureCoreObjectJson, ObjectsTakeTheAppearanceCurrentAtCreation)
{
    auto& a = appearanceParameters();
    a.setIntParameter(L"LineWidth", 3);
    a.setIntParameter(L"EdgeSize", 7);
    // Colours are packed as alpha, red, green, blue from the highest byte down: 0x80 is the alpha,
    // then 0x11, 0x22, 0x33. The cast is needed because the parameter is a signed integer, which
    // makes this value negative.
    a.setIntParameter(L"LineColor", static_cast<int32_t>(0x80112233u));
    LineObject line(&c, {{0, 0}, {1, 1}});
    EXPECT_EQ(line.lineWidth(), 3.f);
    EXPECT_EQ(line.edgeSize(), 7);
    EXPECT_EQ(line.lineColor(), cvngx::Color(0x11, 0x22, 0x33, 0x80));
    EXPECT_EQ(line.edgeColor(), cvngx::Color(0x00, 0x7A, 0xCC, 0xFF));
    EXPECT_EQ(line.edgeOverColor(), cvngx::Color(0xFF, 0, 0, 0xFF));
    // A shape holds its own copy of the appearance, so later changes reach it only through
    // applyAppearance().
    a.setIntParameter(L"LineWidth", 5);
    EXPECT_EQ(line.lineWidth(), 3.f);
    line.applyAppearance();
    EXPECT_EQ(line.lineWidth(), 5.f);
}

TEST_F(MeasureCoreObjectJson, TheFormWithSignedColours)
{
    LineObject line(&c, {{64, 120}, {320, 480}});
    line.toRelative({640, 480});
    nlohmann::json j;
    line.toJson(j);
    // The text is compared exactly, so key order and number format are part of the check. Colours
    // appear as signed 32-bit values: 0xFF007ACC is written as -16745780. The relative 0.1 shows
    // more digits because a float is widened to a double.
    EXPECT_EQ(j.dump(), R"({"appearance":{"edgeColor":-16745780,"edgeOverColor":-65536,"edgeSize":5,)"
                        R"("lineColor":-1,"lineWidth":1.0},"points":[{"x":64.0,"y":120.0},{"x":320.0,"y":480.0}],)"
                        R"("relativePoints":[{"x":0.10000000149011612,"y":0.25},{"x":0.5,"y":1.0}],"type":1})");

    LineObject copy(&c, {});
    copy.fromJson(j);
    EXPECT_EQ(copy.points(), line.points());
    EXPECT_EQ(copy.relativePoints(), line.relativePoints());
    EXPECT_EQ(copy.type(), TypeLine);
    // The id is not part of the form, so a shape that is read back keeps the number it got when it
    // was created.
    EXPECT_NE(copy.id(), line.id());
    nlohmann::json again;
    copy.toJson(again);
    EXPECT_EQ(again, j);
}

TEST_F(MeasureCoreObjectJson, OpaqueWhiteReadsFromEitherSign)
{
    // -1 and 4294967295 are the same 32 bits, 0xFFFFFFFF. Both must be accepted, also when written
    // as floating-point numbers.
    for (const char* white : {"-1", "4294967295", "4294967295.0", "-1.0"}) {
        SCOPED_TRACE(white);
        const auto j = nlohmann::json::parse(std::string(R"({"appearance":{"edgeColor":)") + white +
                                             R"(,"edgeOverColor":0,"edgeSize":6,"lineColor":)" + white +
                                             R"(,"lineWidth":2},"points":[{"x":1,"y":2},{"x":3,"y":true}],)"
                                             R"("relativePoints":[{"x":0,"y":0},{"x":0,"y":0}],"type":1})");
        LineObject line(&c, {});
        line.fromJson(j);
        EXPECT_EQ(line.lineColor(), cvngx::Color(255, 255, 255, 255));
        EXPECT_EQ(line.edgeColor(), cvngx::Color(255, 255, 255, 255));
        EXPECT_EQ(line.edgeOverColor(), cvngx::Color(0, 0, 0, 0));
        EXPECT_EQ(line.points()[1], Vec2f(3, 1)) << "a boolean reads as 0 or 1";
    }
}

TEST_F(MeasureCoreObjectJson, ADamagedFormThrowsAndChangesNothing)
{
    const std::string good =
        R"({"appearance":{"edgeColor":1,"edgeOverColor":2,"edgeSize":6,"lineColor":3,"lineWidth":2},)"
        R"("points":[{"x":1,"y":2},{"x":3,"y":4}],"relativePoints":[{"x":0,"y":0},{"x":0,"y":0}],"type":1})";
    struct Case {
        const char* from;
        const char* to;
    };
    const Case damage[] = {
        {R"("x":3,)", R"("x":"3",)"},                      // mistyped
        {R"("x":3,)", ""},                                 // missing
        {R"("x":3,)", R"("x":1e39,)"},                     // no float holds it
        {R"("x":3,)", R"("x":1e999,)"},                    // infinite
        {R"("lineWidth":2)", R"("lineWidth":null)"},       // missing appearance value
        {R"(,{"x":3,"y":4}],"rel)", R"(],"rel)"},          // one point for a line
        {R"(,{"x":0,"y":0}],"type")", R"(],"type")"},      // relative points do not match
        {R"("points":[)", R"("points":7,"x":[)"},          // points no list
    };
    for (const Case& d : damage) {
        std::string text = good;
        const auto at = text.find(d.from);
        // Guards the table itself: if a pattern no longer occurs in the good text, the test stops
        // instead of reading an undamaged form.
        ASSERT_NE(at, std::string::npos) << d.from;
        text.replace(at, std::string(d.from).size(), d.to);
        SCOPED_TRACE(text);
        LineObject line(&c, {{9, 9}, {8, 8}});
        // Parsing stands inside the check because some damage, such as 1e999, can already be
        // rejected by the parser before fromJson() runs.
        EXPECT_ANY_THROW(line.fromJson(nlohmann::json::parse(text)));
        EXPECT_EQ(line.points(), (Points{{9, 9}, {8, 8}}));
        // The good form carries a width of 2, so still reading 1 shows that the appearance was not
        // applied before the points were found to be bad.
        EXPECT_EQ(line.lineWidth(), 1.f);
    }
}

TEST_F(MeasureCoreObjectJson, PointCountsEachTypeAccepts)
{
    EXPECT_TRUE(LineObject(&c, {}).acceptsPointCount(2));
    EXPECT_FALSE(LineObject(&c, {}).acceptsPointCount(3));
    // The count is that of the stored vertices. A rectangle is built from two corners but keeps
    // four, so a form with two is refused.
    EXPECT_TRUE(RectangleObject(&c, {}).acceptsPointCount(4));
    EXPECT_FALSE(RectangleObject(&c, {}).acceptsPointCount(2));
    EXPECT_TRUE(CircleObject(&c, {}).acceptsPointCount(2));
    EXPECT_FALSE(CircleObject(&c, {}).acceptsPointCount(0));
    EXPECT_TRUE(AngleObject(&c, {}).acceptsPointCount(3));
    EXPECT_FALSE(AngleObject(&c, {}).acceptsPointCount(2));
    // Polylines and polygons have only a lower limit of two points, while the other types here
    // accept one fixed count.
    EXPECT_TRUE(MultilineObject(&c, {}).acceptsPointCount(9));
    EXPECT_FALSE(MultilineObject(&c, {}).acceptsPointCount(1));
    EXPECT_TRUE(PolygonObject(&c, {}).acceptsPointCount(2));
    EXPECT_FALSE(PolygonObject(&c, {}).acceptsPointCount(1));
}

TEST(MeasureCoreObjectIds, EveryObjectTakesTheNextNumber)
{
    FakeContext c;
    LineObject a(&c, {});
    CircleObject b(&c, {});
    // Ids come from one sequence shared by the shape types, so a line and a circle created one
    // after the other get adjacent numbers.
    EXPECT_EQ(b.id(), a.id() + 1);
}

} // namespace
