// The plug-in driven as the main controller drives the registry: the live views' mouse and key
// events, device opening, closing and format changes.

#include "measure_plugin_support.h"

#include "model/video_device_controller.h"
#include "plugins/measure/core/circle_object.h"
#include "plugins/measure/core/shape_objects.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace measuretest;
using Dodadar::TypeLine;

namespace {

// The image points of every object, in list order.
std::vector<std::vector<cvngx::Vec2f>> objectPoints(app::MeasureWorkspace& ws)
{
    // The downcast is unchecked, so each object in the workspace has to be a VertexObject. The
    // points are copied into the result, which stays a snapshot when the objects move later.
    std::vector<std::vector<cvngx::Vec2f>> result;
    for (const auto& object : ws.objects())
        result.push_back(static_cast<Dodadar::VertexObject&>(*object).points());
    return result;
}

// The default tolerance allows for a click landing on a whole view pixel instead of the exact
// image point. Tests that add their objects directly, without clicking, pass 0.01 instead.
void expectNear(cvngx::Vec2f actual, cvngx::Vec2f expected, float tolerance = 1.01f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

} // namespace

// Builds the plug-in first and opens the colour camera's view second, so each test starts with the
// plug-in in place and one live view. The ASSERT in SetUp is fatal: if the view does not open, the
// test body is not run and v is never dereferenced.
class MeasurePluginEvents : public MeasureTest {
protected:
    void SetUp() override
    {
        MeasureTest::SetUp();
        buildMeasure();
        v = open(model_test::sim_colour);
        ASSERT_NE(v, nullptr);
    }
    app::ILiveView* v = nullptr;
};

TEST_F(MeasurePluginEvents, TwoLinePressesCreateOneLineAndSelectReturns)
{
    auto ws = workspace(v);
    // The undo index of a fresh workspace is 1, not 0. The tests that expect absolute indices
    // build on this: one line gives 2, three lines give 4.
    EXPECT_EQ(ws->undoIndex(), 1);
    measure->selectTool(TypeLine);
    click(v, {100, 100});
    EXPECT_TRUE(ws->objects().empty());
    EXPECT_EQ(measure->collectedPointsCopy().size(), 1u);
    click(v, {300, 200});
    // Fatal on purpose, since the lines below index the first object.
    ASSERT_EQ(ws->objects().size(), 1u);
    EXPECT_EQ(ws->objects()[0]->type(), TypeLine);
    const auto points = objectPoints(*ws)[0];
    expectNear(points[0], {100, 100});
    expectNear(points[1], {300, 200});
    EXPECT_EQ(measure->currentTool()->type(), Dodadar::TypeSelect);
    EXPECT_TRUE(measure->collectedPointsCopy().empty());
    EXPECT_EQ(ws->undoIndex(), 2);
}

// The right press only ends the drawing and adds no point of its own: three left clicks followed
// by a right one give three points, not four.
TEST_F(MeasurePluginEvents, MultilineEndsWithARightPressOnceItHasEnoughPoints)
{
    auto ws = workspace(v);
    measure->selectTool(Dodadar::TypeMultiline);
    click(v, {50, 50});
    click(v, {50, 50}, true); // one point: nothing made, the point stays
    EXPECT_TRUE(ws->objects().empty());
    EXPECT_EQ(measure->collectedPointsCopy().size(), 1u);
    click(v, {150, 60});
    click(v, {250, 160});
    EXPECT_TRUE(ws->objects().empty());
    click(v, {250, 160}, true);
    ASSERT_EQ(ws->objects().size(), 1u);
    EXPECT_EQ(objectPoints(*ws)[0].size(), 3u);
    EXPECT_TRUE(measure->collectedPointsCopy().empty());
}

// Each drawing tool collects the clicked points until its object is complete (the polygon
// ends with a right click), makes it as one undo step, and gives way to the Select tool.
TEST_F(MeasurePluginEvents, EachToolMakesItsObjectFromTheClickedPoints)
{
    // clicks is what the user presses, points is what the finished object holds. They differ for
    // the rectangle, where two opposite corners become four.
    struct Case {
        int tool;
        std::vector<cvngx::Vec2f> clicks;
        bool endsWithRightClick;
        std::vector<cvngx::Vec2f> points;
    };
    // The order matters, because the checks after the loop find the circle and the angle by
    // position. For the angle the second click is the vertex: its arms run (100, -100) and (100,
    // 100) from (200, 200), their dot product is 0, hence 90 degrees.
    const Case cases[] = {
        {Dodadar::TypePolygon, {{100, 100}, {300, 100}, {200, 250}}, true, {{100, 100}, {300, 100}, {200, 250}}},
        {Dodadar::TypeRectangle, {{100, 100}, {300, 250}}, false, {{100, 100}, {300, 100}, {300, 250}, {100, 250}}},
        {Dodadar::TypeCircle, {{200, 200}, {260, 200}}, false, {{200, 200}, {260, 200}}},
        {Dodadar::TypeAngle, {{300, 100}, {200, 200}, {300, 300}}, false, {{300, 100}, {200, 200}, {300, 300}}},
    };
    auto ws = workspace(v);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        // Has to be repeated in each round, because finishing an object switches back to the
        // Select tool.
        measure->selectTool(c.tool);
        // Objects and undo steps pile up over the cases in one workspace, so each round compares
        // with its own starting values.
        const size_t objects = ws->objects().size();
        const int32_t step = ws->undoIndex();
        for (size_t i = 0; i < c.clicks.size(); ++i) {
            // Checked before each click, so an object made too early is caught, with the index of
            // the click in the message.
            EXPECT_EQ(ws->objects().size(), objects) << "before click " << i;
            click(v, c.clicks[i]);
        }
        if (c.endsWithRightClick) {
            EXPECT_EQ(measure->collectedPointsCopy().size(), c.clicks.size());
            // Pressed on the last point again. The point count compared below shows that this
            // press is not collected.
            click(v, c.clicks.back(), true);
        }
        ASSERT_EQ(ws->objects().size(), objects + 1);
        EXPECT_EQ(ws->objects().back()->type(), c.tool);
        const auto points = objectPoints(*ws).back();
        ASSERT_EQ(points.size(), c.points.size());
        for (size_t i = 0; i < points.size(); ++i)
            expectNear(points[i], c.points[i]);
        EXPECT_EQ(ws->undoIndex(), step + 1);
        EXPECT_TRUE(measure->collectedPointsCopy().empty());
        EXPECT_EQ(measure->currentTool()->type(), Dodadar::TypeSelect);
    }
    // What they measure: a circle of radius 60, a right angle.
    EXPECT_NEAR(dynamic_cast<Dodadar::CircleObject&>(*ws->objects()[2]).radiusPixels(), 60.f, 1.5f);
    // Index 3 is the fourth case. The cast to a reference throws std::bad_cast if the object there
    // has another type.
    EXPECT_NEAR(dynamic_cast<Dodadar::AngleObject&>(*ws->objects()[3]).angle(), 90.f, 1.f);
}

// A click with the eraser removes the object under it; dragged, the eraser removes every object
// it passes, each as an undo step; on empty picture it removes nothing.
TEST_F(MeasurePluginEvents, TheEraserRemovesWhatItTouches)
{
    auto ws = workspace(v);
    // Four vertical lines from y = 100 to y = 300, so a pointer at y = 200 meets them in the
    // middle, away from their end points.
    for (float x : {100.f, 200.f, 300.f, 450.f}) {
        measure->selectTool(TypeLine);
        click(v, {x, 100});
        click(v, {x, 300});
    }
    // A copy of the list, taken before erasing, so the remaining objects can be compared by
    // identity and not just by number.
    const auto objects = ws->objects();
    ASSERT_EQ(objects.size(), 4u);
    const int32_t step = ws->undoIndex();
    measure->selectTool(Dodadar::TypeEraser);
    // 40 pixels from the nearest line, which is a miss.
    click(v, {60, 200});
    EXPECT_EQ(ws->objects().size(), 4u);
    click(v, {100, 200});
    EXPECT_EQ(ws->objects(), (Dodadar::Workspace::ObjectList{objects[1], objects[2], objects[3]}));
    // The sweep from x = 150 to x = 350 crosses the lines at 200 and 300 and stops 100 pixels
    // short of the one at 450.
    drag(v, {150, 200}, {350, 200}, 8);
    EXPECT_EQ(ws->objects(), Dodadar::Workspace::ObjectList{objects[3]});
    // One step for the click and two for the drag, although the drag was a single gesture.
    EXPECT_EQ(ws->undoIndex(), step + 3);
    // Unlike the drawing tools, the eraser stays selected after use.
    EXPECT_EQ(measure->currentTool()->type(), Dodadar::TypeEraser);
    // Brings back only one of the two lines the drag removed, so the count goes from 1 to 2.
    ws->undo();
    EXPECT_EQ(ws->objects().size(), 2u);
}

// The press that changes views is used up by the clearing: it is not collected itself, and only
// the next press in that view gives the first new point.
TEST_F(MeasurePluginEvents, APressInAnotherViewClearsTheCollectedPoints)
{
    app::ILiveView* other = open(model_test::sim_mono);
    measure->selectTool(Dodadar::TypePolygon);
    click(v, {10, 10});
    click(v, {100, 10});
    EXPECT_EQ(measure->collectedPointsCopy().size(), 2u);
    click(other, {20, 20});
    EXPECT_TRUE(measure->collectedPointsCopy().empty());
    click(other, {20, 20});
    EXPECT_EQ(measure->collectedPointsCopy().size(), 1u);
}

TEST_F(MeasurePluginEvents, RubberBandSelectsAnObjectWithAVertexOnItsEdge)
{
    auto ws = workspace(v);
    measure->selectTool(TypeLine);
    click(v, {100, 100});
    click(v, {200, 100});
    measure->selectTool(TypeLine);
    click(v, {400, 300});
    click(v, {500, 300});
    // Starts from an empty selection, so that what is selected at the end comes from the rubber
    // band.
    ws->select(nullptr, false);
    const cvngx::Vec2f corner = toView(v, {200, 100});
    // From empty space to exactly the first line's right end.
    const cvngx::Vec2f start = toView(v, {150, 20});
    // drag takes image points, so the view positions are converted back. The band spans about
    // (150, 20) to (200, 100): one end of the first line lies on its corner, the other end at
    // (100, 100) is outside, and the second line is far away.
    drag(v, live(v)->viewToImage(start), live(v)->viewToImage(corner));
    const auto selected = ws->selectedObjects();
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0], ws->objects()[0]);
    EXPECT_FALSE(measure->rubberBandActive());
}

TEST_F(MeasurePluginEvents, DraggingTwoSelectedObjectsMovesBothAndRecordsOneStep)
{
    auto ws = workspace(v);
    measure->selectTool(TypeLine);
    click(v, {100, 100});
    click(v, {200, 100});
    measure->selectTool(TypeLine);
    click(v, {100, 300});
    click(v, {200, 300});
    // Passing true adds to the selection, so both lines end up selected. The Select tool is
    // already active again after the second line, which lets the drag below move them.
    for (const auto& object : ws->objects())
        ws->select(object, true);
    const int32_t before = ws->undoIndex();
    // Grab the first line in its middle (an edge) and pull it by (40, 30).
    drag(v, {150, 100}, {190, 130}, 6);
    // One step for the whole gesture, however many moves it had and however many objects it
    // carried.
    EXPECT_EQ(ws->undoIndex(), before + 1);
    const auto points = objectPoints(*ws);
    // (100, 100) and (200, 300), each shifted by (40, 30). The tolerance is doubled because the
    // press and the release are each placed on a whole view pixel.
    expectNear(points[0][0], {140, 130}, 2.f);
    expectNear(points[1][1], {240, 330}, 2.f);
}

// The result is looked at after both the press and the release, so this test does not fix which of
// the two deletes.
TEST_F(MeasurePluginEvents, DeleteRemovesTheSelection)
{
    auto ws = workspace(v);
    measure->selectTool(TypeLine);
    click(v, {100, 100});
    click(v, {200, 100});
    ws->select(ws->objects()[0], false);
    keyDown(v, cvngx::KEY_DELETE_);
    keyUp(v, cvngx::KEY_DELETE_);
    EXPECT_TRUE(ws->objects().empty());
}

TEST_F(MeasurePluginEvents, TheFirstZAfterCtrlDoesNothingTheNextUndoes)
{
    auto ws = workspace(v);
    for (int i = 0; i < 3; ++i) {
        measure->selectTool(TypeLine);
        click(v, {100.f, 100.f + 50.f * static_cast<float>(i)});
        click(v, {200.f, 100.f + 50.f * static_cast<float>(i)});
    }
    // The starting index 1 plus one step for each of the three lines.
    ASSERT_EQ(ws->undoIndex(), 4);
    keyDown(v, cvngx::KEY_LEFTCTRL);
    keyDown(v, cvngx::KEY_Z);
    EXPECT_EQ(ws->undoIndex(), 4);
    keyUp(v, cvngx::KEY_Z);
    keyDown(v, cvngx::KEY_Z);
    EXPECT_EQ(ws->undoIndex(), 3);
    keyUp(v, cvngx::KEY_Z);
    // Redo needs no such first press: Y works at once while Ctrl is held, taking the index from 3
    // back to 4.
    keyDown(v, cvngx::KEY_Y);
    EXPECT_EQ(ws->undoIndex(), 4);
    keyUp(v, cvngx::KEY_Y);
    keyUp(v, cvngx::KEY_LEFTCTRL);
    // With Ctrl released Z is a plain key, and the index stays at 4.
    keyDown(v, cvngx::KEY_Z);
    EXPECT_EQ(ws->undoIndex(), 4);
    EXPECT_EQ(ws->objects().size(), 3u);
}

TEST_F(MeasurePluginEvents, DeleteAndUndoAreIgnoredWhileCalibrating)
{
    auto ws = workspace(v);
    measure->selectTool(TypeLine);
    click(v, {100, 100});
    click(v, {200, 100});
    measure->startCalibration(ws, 640, 480);
    // The calibration line is an object in the same workspace, next to the drawn one. Cancelling
    // at the end takes away only the calibration line.
    ASSERT_EQ(ws->objects().size(), 2u);
    keyDown(v, cvngx::KEY_DELETE_);
    keyUp(v, cvngx::KEY_DELETE_);
    keyDown(v, cvngx::KEY_LEFTCTRL);
    keyUp(v, cvngx::KEY_Z);
    keyDown(v, cvngx::KEY_Z);
    keyUp(v, cvngx::KEY_Z);
    keyUp(v, cvngx::KEY_LEFTCTRL);
    EXPECT_EQ(ws->objects().size(), 2u);
    EXPECT_TRUE(measure->calibrating());
    measure->cancelCalibration();
    EXPECT_EQ(ws->objects().size(), 1u);
}

TEST_F(MeasurePluginEvents, SaveCalibrationRefusesBadLengthsAndShortLinesAndDropsTheWorkspace)
{
    auto ws = workspace(v);
    auto magnification = ws->selectedConfiguration();
    ASSERT_NE(magnification, nullptr);
    const float before = magnification->dotsPerUnit();
    // The line spans 0.8 of the width given: 640 gives 512 pixels, 5 gives 4 and 1 gives 0.8.
    measure->startCalibration(ws, 640, 480); // 512 px long
    // A refused length leaves the calibration running and the magnification unchanged, so the next
    // value can be tried without starting again.
    for (float bad : {0.f, -3.f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        measure->setCalibrationLength(bad);
        measure->saveCalibration(magnification);
        EXPECT_TRUE(measure->calibrating()) << bad;
        EXPECT_FLOAT_EQ(magnification->dotsPerUnit(), before);
    }
    // 512 pixels for 256 units give 2 dots per unit. Saving also removes the calibration line from
    // the workspace.
    measure->setCalibrationLength(256.f);
    measure->saveCalibration(magnification);
    EXPECT_FALSE(measure->calibrating());
    EXPECT_FLOAT_EQ(magnification->dotsPerUnit(), 2.f);
    EXPECT_TRUE(ws->objects().empty());

    // A line shorter than a pixel cannot calibrate either.
    measure->startCalibration(ws, 5, 5); // 4 px
    measure->cancelCalibration();
    measure->startCalibration(ws, 1, 1); // 0.8 px
    measure->saveCalibration(magnification);
    EXPECT_TRUE(measure->calibrating());
    // Needed because the refused save left the calibration open.
    measure->cancelCalibration();
    EXPECT_FALSE(measure->calibrating());
    // Nothing keeps the workspace any more: closing the device ends it.
    std::weak_ptr<app::MeasureWorkspace> weak = ws;
    // The test's own references must go first, as ws alone would keep the workspace alive and the
    // weak pointer could not expire.
    ws.reset();
    magnification.reset();
    controller->on_closing();
    EXPECT_TRUE(weak.expired());
}

TEST_F(MeasurePluginEvents, AClosedDeviceWritesItsConfiguration)
{
    workspace(v);
    const auto file = settings_dir() / "measure-config-SimCam C2592 (1a2b3c4d).json";
    // A file left by an earlier run would make the check pass by itself. remove does not fail when
    // there is none.
    std::filesystem::remove(file);
    controller->on_closing();
    EXPECT_TRUE(std::filesystem::exists(file));
}

// The picture shown on its side, 480 wide and 640 high: a centred vertical line stays centred
// when another resolution is chosen.
TEST_F(MeasurePluginEvents, AResolutionChosenWhileTurnedKeepsTheObjectsPlace)
{
    auto* sizes = list("Menu/Items/Resolution");
    ASSERT_NE(sizes, nullptr);
    // Fixes the starting size, on which the coordinates below depend.
    ASSERT_TRUE(sizes->choose(L"640x480"));
    view->rotate_right_clicked.raise(view.get());
    auto ws = workspace(v);
    ws->addObject(std::make_shared<Dodadar::LineObject>(ws.get(), std::vector<cvngx::Vec2f>{{240, 160}, {240, 480}}));
    ASSERT_TRUE(sizes->choose(L"1920x1080"));
    // formatSize gives the camera's format, not the turned picture, which is now 1080 wide and
    // 1920 high. The points therefore scale by 1080/480 = 2.25 across and 1920/640 = 3 down: x 240
    // becomes 540, y 160 becomes 480 and y 480 becomes 1440.
    ASSERT_EQ(measure->formatSize(v->device), (cvngx::Vec2f{1920, 1080}));
    const auto points = objectPoints(*ws)[0];
    expectNear(points[0], {540, 480}, 0.01f);
    expectNear(points[1], {540, 1440}, 0.01f);
}

// The points of a drawing not yet finished lie in the picture too: a line begun before the view
// turns or the resolution changes ends where its first point was clicked.
TEST_F(MeasurePluginEvents, ALineBegunBeforeThePictureChangesKeepsItsFirstPoint)
{
    auto* sizes = list("Menu/Items/Resolution");
    ASSERT_NE(sizes, nullptr);
    ASSERT_TRUE(sizes->choose(L"640x480"));
    auto ws = workspace(v);
    measure->selectTool(TypeLine);
    click(v, {100, 100});
    // Turned right, the picture shows 480 × 640: the spot (100, 100) is at (380, 100).
    view->rotate_right_clicked.raise(view.get());
    click(v, {380, 300});
    ASSERT_EQ(ws->objects().size(), 1u);
    auto points = objectPoints(*ws)[0];
    // A right turn of a picture 480 high takes (x, y) to (480 - y, x), so (100, 100) becomes (380,
    // 100). The second point was clicked after the turn and stays as it is.
    expectNear(points[0], {380, 100});
    expectNear(points[1], {380, 300});

    // At twice the resolution, still turned, the spot (380, 300) is at (760, 600).
    measure->selectTool(TypeLine);
    click(v, {380, 300});
    // Changed between the two clicks, while the first point is only collected and not yet part of
    // an object.
    ASSERT_TRUE(sizes->choose(L"1280x960"));
    click(v, {760, 200});
    ASSERT_EQ(ws->objects().size(), 2u);
    points = objectPoints(*ws)[1];
    // A click lands on a whole view pixel: within one of them in image pixels.
    const float pixel = 1.01f / live(v)->zoom();
    expectNear(points[0], {760, 600}, pixel);
    expectNear(points[1], {760, 200}, pixel);
}

TEST_F(MeasurePluginEvents, AFormatChangeRescalesTheDevicesObjects)
{
    app::ILiveView* mono = open(model_test::sim_mono);
    auto device = model->find_device(mono->device);
    ASSERT_NE(device, nullptr);
    // The pixel type is kept, so that only the size changes.
    const auto type = device->get_videoformat().type;
    device->stop();
    device->set_videoformat(static_cast<int>(type), 1280, 960);
    device->start();
    // The format was set on the device directly and not through the resolution list, so the test
    // raises the notification itself, after the device runs again.
    PluginRegistry::instance()->onVideoFormatChanged(mono->device);
    EXPECT_EQ(measure->formatSize(mono->device), (cvngx::Vec2f{1280, 960}));
    auto ws = workspace(mono);
    ws->addObject(std::make_shared<Dodadar::LineObject>(ws.get(), std::vector<cvngx::Vec2f>{{200, 100}, {1000, 800}}));
    // The colour camera stays selected: the mono camera's own size counts.
    model->select_device(v->device);
    device->stop();
    device->set_videoformat(static_cast<int>(type), 640, 480);
    device->start();
    // From 1280x960 to 640x480 both factors are 0.5, so (200, 100) becomes (100, 50) and (1000,
    // 800) becomes (500, 400).
    PluginRegistry::instance()->onVideoFormatChanged(mono->device);
    const auto points = objectPoints(*ws)[0];
    expectNear(points[0], {100, 50}, 0.01f);
    expectNear(points[1], {500, 400}, 0.01f);
}
