/*
 * Checks that each drawing tool turns a list of image points into its own kind of object, and only
 * for a point count it accepts. One table drives the tools through create with 0 to 8 points and
 * compares type, creation mode and resulting vertices. A second test passes a null context, for
 * which objects fall back to uncalibrated lengths and an identity mapping, and looks at closing,
 * length, radius and the plain base tool.
 */
#include "plugins/measure/core/circle_object.h"
#include "plugins/measure/core/rectangle_object.h"
#include "plugins/measure/core/shape_objects.h"
#include "plugins/measure/core/tools.h"

#include "measure_fakes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Dodadar;
using cvngx::Vec2f;
using Points = std::vector<Vec2f>;

namespace {

// The points lie on a curve, (0, 0), (10, 5), (20, 20), (30, 45), so no two coincide and no three
// are in line, and a shape that dropped or reordered a point would compare unequal.
Points firstPoints(size_t n)
{
    Points p;
    for (size_t i = 0; i < n; ++i)
        p.emplace_back(10.f * static_cast<float>(i), 5.f * static_cast<float>(i * i));
    return p;
}

TEST(MeasureCoreTools, EachToolCreatesItsObjectFromTheRightNumberOfPoints)
{
    measure_test::FakeContext c;
    struct Case {
        std::shared_ptr<Tool> tool;
        int type;
        size_t minPoints;
        size_t maxPoints;
        bool everyPress;
    };
    // The pair 99 and 0 is an empty range: no n is both at least 99 and at most 0, so the select
    // and eraser tools must return null for every count. The 8 is just the largest count tried
    // here.
    const Case cases[] = {
        {std::make_shared<SelectTool>(), TypeSelect, 99, 0, true},
        {std::make_shared<EraserTool>(), TypeEraser, 99, 0, true},
        {std::make_shared<LineTool>(), TypeLine, 2, 2, true},
        {std::make_shared<MultilineTool>(), TypeMultiline, 2, 8, false},
        {std::make_shared<PolygonTool>(), TypePolygon, 2, 8, false},
        {std::make_shared<RectangleTool>(), TypeRectangle, 2, 2, true},
        {std::make_shared<CircleTool>(), TypeCircle, 2, 2, true},
        {std::make_shared<AngleTool>(), TypeAngle, 3, 3, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        EXPECT_EQ(k.tool->type(), k.type);
        EXPECT_EQ(k.tool->createOnEveryPress(), k.everyPress);
        for (size_t n = 0; n <= 8; ++n) {
            const auto object = k.tool->create(&c, firstPoints(n));
            const bool expected = n >= k.minPoints && n <= k.maxPoints;
            // Compares null-ness with the expectation in both directions; the assertion also keeps
            // the lines below from using a null object.
            ASSERT_EQ(object != nullptr, expected) << n << " points";
            if (!object)
                continue;
            EXPECT_EQ(object->type(), k.type);
            const auto* v = dynamic_cast<VertexObject*>(object.get());
            ASSERT_NE(v, nullptr);
            // Two points are opposite corners for a rectangle, which stores all of its corners, so
            // its vertices differ from the points passed in.
            if (k.type == TypeRectangle)
                EXPECT_EQ(v->points(), RectangleObject::corners({0, 0}, {10, 5}));
            else
                EXPECT_EQ(v->points(), firstPoints(n));
        }
    }
}

TEST(MeasureCoreTools, ShapesAndTheirRules)
{
    // The polygon closes, the polyline does not; the circle's first point is the centre.
    const auto polygon = PolygonTool().create(nullptr, {{0, 0}, {3, 0}, {3, 4}});
    EXPECT_TRUE(dynamic_cast<VertexObject*>(polygon.get())->closed());
    const auto polyline = MultilineTool().create(nullptr, {{0, 0}, {3, 0}, {3, 4}});
    EXPECT_FALSE(dynamic_cast<VertexObject*>(polyline.get())->closed());
    EXPECT_EQ(dynamic_cast<ILengthMeasurand*>(polyline.get())->length(), 7.f) << "a null context is uncalibrated";
    // The second point is 4 px below the centre, hence radius 4. The hit at (5, 13) is then 4 px
    // outside the rim and still counts.
    const auto circle = CircleTool().create(nullptr, {{5, 5}, {5, 9}});
    EXPECT_EQ(dynamic_cast<CircleObject*>(circle.get())->radius(), 4.f);
    // A null context maps view and image onto each other.
    EXPECT_TRUE(circle->hitTest(5, 13, true));

    // A tool of the base class makes no object even from three points, and it must accept a mouse
    // move without having a context.
    Tool plain(TypeAnnotation);
    EXPECT_EQ(plain.create(nullptr, firstPoints(3)), nullptr);
    plain.mouseMove(cvngx::MouseState{});
    plain.setCreateOnEveryPress(false);
    EXPECT_FALSE(plain.createOnEveryPress());
}

} // namespace
