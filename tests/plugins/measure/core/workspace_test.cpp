/*
 * Checks the workspace that holds the measurement objects: its undo history, selection, hit
 * testing, and how objects keep their place in the picture when the format, device, rotation or
 * mirroring changes. Fake links and views supply the format and the displayed size, and a test
 * updates them before it tells the workspace, which reads them during the call. The later tests
 * compare a drawing carried through a change with a reference drawn or turned separately, using
 * points in image pixels. Undo steps recorded before such a change must follow it too.
 */
#include "plugins/measure/core/circle_object.h"
#include "plugins/measure/core/rectangle_object.h"
#include "plugins/measure/core/shape_objects.h"
#include "plugins/measure/core/workspace.h"

#include "measure_fakes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace Dodadar;
using measure_test::FakeLink;
using measure_test::FakeView;
using cvngx::Vec2f;
using Points = std::vector<Vec2f>;

namespace {

// Gives each test a workspace on a fake device with an unturned view. The expected numbers in the
// tests rest on the link's default format of 640 x 480.
class MeasureCoreWorkspace : public ::testing::Test {
protected:
    MeasureCoreWorkspace()
    {
        // The view is in the link before setDevice, because a workspace takes its starting
        // rotation and mirroring from the device's view. The callback comes last, so changes
        // counts only what the test itself does.
        link->setView(view);
        ws = std::make_shared<Workspace>(nullptr, link);
        ws->setDevice({L"Cam", L"1a2b"});
        ws->changed = [this](app::Plugin::IWorkspace* w) {
            EXPECT_EQ(w, ws.get());
            ++changes;
        };
    }

    std::shared_ptr<LineObject> line(Vec2f a, Vec2f b) { return std::make_shared<LineObject>(ws.get(), Points{a, b}); }
    // Returns a reference into the object, valid only while the object lives and showing later
    // edits. The cast throws if the object has no vertices.
    static const Points& pointsOf(const std::shared_ptr<IMeasureObject>& o)
    {
        return dynamic_cast<VertexObject&>(*o).points();
    }
    // Copies the points in list order, so a result kept by a test does not change with the
    // objects.
    std::vector<Points> allPoints()
    {
        std::vector<Points> all;
        for (const auto& o : ws->objects())
            all.push_back(pointsOf(o));
        return all;
    }

    // Members are destroyed in reverse order, so the workspace goes before the view and link it
    // uses, and the settings home goes last.
    measure_test::SettingsHome home;
    std::shared_ptr<FakeLink> link = std::make_shared<FakeLink>();
    std::shared_ptr<FakeView> view = std::make_shared<FakeView>();
    std::shared_ptr<Workspace> ws;
    int changes = 0;
};

// --- Undo

TEST_F(MeasureCoreWorkspace, ANewWorkspaceHasNothingToUndo)
{
    // The empty starting state is itself a snapshot, and undoIndex counts the snapshots up to the
    // current one. Undo therefore needs an index above 1, and at either end undo and redo do
    // nothing and report no change.
    EXPECT_EQ(ws->snapshotCount(), 1u);
    EXPECT_EQ(ws->undoIndex(), 1);
    EXPECT_FALSE(ws->canUndo());
    EXPECT_FALSE(ws->canRedo());
    ws->undo();
    ws->redo();
    EXPECT_EQ(ws->undoIndex(), 1);
    EXPECT_EQ(changes, 0);
}

TEST_F(MeasureCoreWorkspace, UndoRedoAndANewStepDropsTheRedo)
{
    ws->addObject(line({1, 1}, {2, 2}));
    ws->addObject(line({3, 3}, {4, 4}));
    EXPECT_EQ(changes, 2);
    ws->undo();
    EXPECT_EQ(allPoints(), (std::vector<Points>{{{1, 1}, {2, 2}}}));
    EXPECT_TRUE(ws->canRedo());
    ws->redo();
    EXPECT_EQ(allPoints(), (std::vector<Points>{{{1, 1}, {2, 2}}, {{3, 3}, {4, 4}}}));
    ws->undo();
    // Two adds made three snapshots and the undo stepped back to the second. This add drops the
    // third and puts its own in that place, so the count is 3 again.
    ws->addObject(line({5, 5}, {6, 6}));
    EXPECT_FALSE(ws->canRedo());
    EXPECT_EQ(ws->snapshotCount(), 3u);
    EXPECT_EQ(allPoints(), (std::vector<Points>{{{1, 1}, {2, 2}}, {{5, 5}, {6, 6}}}));
    ws->undo();
    ws->undo();
    EXPECT_TRUE(ws->objects().empty());
}

TEST_F(MeasureCoreWorkspace, TheHistoryKeeps200Steps)
{
    for (int i = 0; i < 250; ++i)
        ws->addObject(line({float(i), 0}, {0, float(i)}));
    // The starting state and 250 adds make 251 snapshots, of which the oldest 51, holding 0 to 50
    // objects, are dropped. The oldest one kept holds 51 objects, and 199 undos lead to it from
    // the newest.
    EXPECT_EQ(ws->snapshotCount(), 200u);
    EXPECT_EQ(ws->undoIndex(), 200);
    int undone = 0;
    while (ws->canUndo()) {
        ws->undo();
        ++undone;
    }
    EXPECT_EQ(undone, 199);
    EXPECT_EQ(ws->objects().size(), 51u) << "the oldest kept step";
}

TEST_F(MeasureCoreWorkspace, RemovalsRecordStepsTheCalibrationLineDoesNot)
{
    ws->removeSelectedObjects(); // nothing selected: a step all the same
    EXPECT_EQ(ws->snapshotCount(), 2u);
    // Unlike deleting an empty selection, removing a null object records nothing.
    ws->removeObject(nullptr);
    EXPECT_EQ(ws->snapshotCount(), 2u);

    auto calibration = std::make_shared<CalibrationObject>(ws.get(), Points{{64, 240}, {576, 240}});
    ws->addObject(calibration);
    ws->select(calibration, false);
    EXPECT_TRUE(ws->selectionHasCalibration());
    // Adding the calibration line, pushing a step for it and removing it all leave the count at 2,
    // so undo never steps through a calibration.
    ws->pushUndo(calibration);
    EXPECT_EQ(ws->snapshotCount(), 2u);
    EXPECT_EQ(ws->objects().size(), 1u);
    ws->removeObject(calibration);
    EXPECT_EQ(ws->snapshotCount(), 2u);
    EXPECT_TRUE(ws->objects().empty());
    EXPECT_FALSE(ws->selectionHasCalibration());

    const auto a = line({1, 1}, {2, 2});
    ws->addObject(a);
    ws->addObject(a); // listed twice: removing removes both entries
    ws->select(a, false);
    ws->removeObject(a);
    EXPECT_TRUE(ws->objects().empty());
    EXPECT_FALSE(ws->isSelected(a));
    // Two snapshots from before, one for each of the two adds and a single one for the removal
    // make 5.
    EXPECT_EQ(ws->snapshotCount(), 5u);
}

TEST_F(MeasureCoreWorkspace, DeletingTheSelectionKeepsTheOrderOfTheRest)
{
    const auto a = line({1, 1}, {2, 2});
    const auto b = line({3, 3}, {4, 4});
    const auto c = line({5, 5}, {6, 6});
    ws->addObject(a);
    ws->addObject(b);
    ws->addObject(c);
    ws->select(b, false);
    // The second argument extends the selection, while false replaces it. The selection keeps the
    // order of selecting, here b before a, and not the order of the object list.
    ws->select(a, true);
    EXPECT_EQ(ws->selectedObjects(), (Workspace::ObjectList{b, a}));
    // Replaces b and a by c alone; with a added next, the delete takes the first and last object
    // and leaves b.
    ws->select(c, false);
    ws->select(a, true);
    ws->removeSelectedObjects();
    EXPECT_EQ(ws->objects(), (Workspace::ObjectList{b}));
    EXPECT_TRUE(ws->selectedObjects().empty());
    ws->undo();
    EXPECT_EQ(ws->objects().size(), 3u);
}

TEST_F(MeasureCoreWorkspace, ARestoreClearsTheSelectionAndTheActiveObject)
{
    const auto a = line({100, 100}, {200, 100});
    ws->addObject(a);
    ws->addObject(line({300, 300}, {400, 300}));
    ws->select(a, false);
    // A hit also makes the object active, so the undo has both a selection and an active object to
    // clear.
    ASSERT_EQ(ws->hitTest({100, 100}, false), a);
    ws->undo();
    EXPECT_TRUE(ws->selectedObjects().empty());
    EXPECT_EQ(ws->activeObject(), nullptr);
    // So Delete after an undo acts on what the user sees selected: nothing.
    ws->removeSelectedObjects();
    EXPECT_EQ(ws->objects().size(), 1u);
}

TEST_F(MeasureCoreWorkspace, ARestoredObjectDraggedThenRescaledKeepsTheDrag)
{
    ws->addObject(line({100, 100}, {200, 100}));
    ws->addObject(line({300, 300}, {400, 300}));
    ws->undo();
    const auto restored = ws->objects().at(0);
    // The drag gives (110, 120) and (210, 120), which doubled are the expected points. If the
    // relative points had stayed as restored, the rescale would undo the drag and give (200, 200)
    // and (400, 200).
    restored->move({10, 20});
    ws->pushUndo();
    ws->fromRelative(1280, 960); // a new video format twice the size
    EXPECT_EQ(pointsOf(restored), (Points{{220, 240}, {420, 240}}));
}

TEST_F(MeasureCoreWorkspace, AnAddedObjectIsRelativeToItsOwnDevicesFormat)
{
    // Set before the object is added, as the relative points are taken over this format: 32 / 320
    // = 0.1 and 24 / 240 = 0.1. Over 640 x 480 they would be half of that.
    link->setFormat({320, 240});
    const auto a = line({32, 24}, {160, 240});
    ws->addObject(a);
    EXPECT_EQ(a->relativePoints(), (Points{{0.1f, 0.1f}, {0.5f, 1.f}}));
    // The hit marks the second vertex as the active one, and moveVertex moves that one: 288 / 320
    // = 0.9 and 120 / 240 = 0.5.
    ASSERT_TRUE(ws->hitTest({160, 240}, false));
    a->moveVertex({288, 120});
    EXPECT_EQ(a->relativePoints(), (Points{{0.1f, 0.1f}, {0.9f, 0.5f}}));

    // Without a format (the device is gone) the relative points stay as they were.
    link->setFormat({0, 0});
    a->move({1, 1});
    EXPECT_EQ(a->relativePoints(), (Points{{0.1f, 0.1f}, {0.9f, 0.5f}}));
}

TEST_F(MeasureCoreWorkspace, HitTestingFindsTheFirstAndMarksIt)
{
    const auto a = line({100, 100}, {200, 100});
    const auto b = line({100, 100}, {100, 200});
    ws->addObject(a);
    ws->addObject(b);
    // Both lines have a vertex at (100, 100), 4 px from the point, and the one added first wins.
    EXPECT_EQ(ws->hitTest({100, 104}, false), a);
    EXPECT_EQ(ws->activeObject(), a);
    // The point lies on b's edge but far from any vertex. With false only vertices count, so
    // nothing is found, and the miss also clears the active object.
    EXPECT_EQ(ws->hitTest({100, 150}, false), nullptr);
    EXPECT_EQ(ws->activeObject(), nullptr);
    EXPECT_EQ(ws->hitTest({100, 150}, true), b);
    EXPECT_EQ(b->activeVertex(), VertexObject::edgeHit);
}

TEST_F(MeasureCoreWorkspace, RelativePointsAndValidity)
{
    ws->addObject(line({64, 48}, {320, 240}));
    // Passing false marks the objects as not valid, until fromRelative has computed their points
    // for a format again.
    ws->toRelative(640, 480, false);
    EXPECT_FALSE(ws->objectsValid());
    // 64 / 640 * 1280 = 128 and 48 / 480 * 960 = 96.
    ws->fromRelative(1280, 960);
    EXPECT_TRUE(ws->objectsValid());
    EXPECT_EQ(allPoints(), (std::vector<Points>{{{128, 96}, {640, 480}}}));
}

// --- View

TEST_F(MeasureCoreWorkspace, AQuarterTurnUsesTheDisplayedSizeAfterIt)
{
    // This format is upright, so the quarter turn shows it 640 wide. The point (10, 20) goes to
    // (640 - 20, 10) = (620, 10); with the width from before the turn, x would be 460.
    link->setFormat({480, 640});
    ws->addObject(line({10, 20}, {100, 20}));
    view->angle = 90;
    view->displayed = {640, 480};
    ws->setViewTransform(90, false, false);
    EXPECT_EQ(allPoints()[0][0], Vec2f(620, 10));
}

TEST_F(MeasureCoreWorkspace, TurnsAndFlipsFollowTheView)
{
    ws->addObject(line({10, 20}, {100, 50}));
    // A half turn in one step is two quarter turns, each into the size shown after it.
    view->angle = 180;
    // The first quarter turn takes (10, 20) into a picture 480 wide, at (460, 10), and the second
    // into one 640 wide, at (630, 460).
    ws->setViewTransform(180, false, false);
    EXPECT_EQ(allPoints()[0], (Points{{630, 460}, {540, 430}}));
    // Back to 0 by -180: the same again.
    view->angle = 0;
    ws->setViewTransform(0, false, false);
    EXPECT_EQ(allPoints()[0], (Points{{10, 20}, {100, 50}}));
    // 270 is one quarter turn back.
    view->angle = 270;
    view->displayed = {480, 640};
    // Turning back swaps the axes the other way: (10, 20) goes to (20, 640 - 10), where 640 is the
    // displayed height after the turn.
    ws->setViewTransform(270, false, false);
    EXPECT_EQ(allPoints()[0], (Points{{20, 630}, {50, 540}}));
    view->angle = 0;
    view->displayed = {640, 480};
    ws->setViewTransform(0, false, false);
    EXPECT_EQ(allPoints()[0], (Points{{10, 20}, {100, 50}}));

    ws->setViewTransform(0, true, false);
    EXPECT_EQ(allPoints()[0], (Points{{630, 20}, {540, 50}}));
    // Only the difference to the previous state is applied: x is mirrored already, so just y
    // changes, 480 - 20 = 460.
    ws->setViewTransform(0, true, true);
    EXPECT_EQ(allPoints()[0], (Points{{630, 460}, {540, 430}}));
    ws->setViewTransform(0, true, true); // no change, nothing moves
    EXPECT_EQ(allPoints()[0], (Points{{630, 460}, {540, 430}}));
    ws->setViewTransform(0, false, false);
    EXPECT_EQ(allPoints()[0], (Points{{10, 20}, {100, 50}}));
}

TEST_F(MeasureCoreWorkspace, AFormatChangeAfterATurnKeepsTheTurn)
{
    ws->addObject(line({10, 20}, {100, 50}));
    ws->setViewTransform(0, true, false);
    // The format is the same, so nothing may move. Relative points still dating from before the
    // mirroring would put the line back at (10, 20).
    ws->fromRelative(640, 480);
    EXPECT_EQ(allPoints()[0], (Points{{630, 20}, {540, 50}}));
}

// A device whose view is turned and mirrored as given, showing the format.
struct TurnedDevice {
    // The device is set while the view is still unturned, and turn then changes the view and the
    // workspace together, so both start from the same state.
    TurnedDevice(Vec2f format, float angle, bool flipH, bool flipV)
    {
        link->setFormat(format);
        link->setView(view);
        ws->setDevice({L"Turned", L""});
        turn(angle, flipH, flipV);
    }
    bool onItsSide() const { return view->angle == 90.f || view->angle == 270.f; }
    // Keeps the format and the displayed size consistent: the format is as the device delivers it,
    // while the displayed size has its axes swapped when the view is on its side. The workspace is
    // not told; the caller does that afterwards.
    void showFormat(Vec2f format)
    {
        link->setFormat(format);
        view->displayed = onItsSide() ? Vec2f(format.y, format.x) : format;
    }
    // The view gets its angle, mirroring and displayed size first, because setViewTransform maps
    // the objects into the size shown after the turn.
    void turn(float angle, bool flipH, bool flipV)
    {
        view->angle = angle;
        view->flipH = flipH;
        view->flipV = flipV;
        cvngx::Vec2f format = link->formatSize({});
        showFormat(format);
        ws->setViewTransform(angle, flipH, flipV);
    }
    // Records two undo steps, the line first, so a single undo takes away just the rectangle.
    void add(Points line, Points rectangleCorners)
    {
        ws->addObject(std::make_shared<LineObject>(ws.get(), std::move(line)));
        ws->addObject(std::make_shared<RectangleObject>(ws.get(), std::move(rectangleCorners)));
    }
    std::vector<Points> points() const
    {
        std::vector<Points> all;
        for (const auto& o : ws->objects())
            all.push_back(dynamic_cast<VertexObject&>(*o).points());
        return all;
    }

    // The link must stay declared before the workspace, whose initializer uses it.
    std::shared_ptr<FakeLink> link = std::make_shared<FakeLink>();
    std::shared_ptr<FakeView> view = std::make_shared<FakeView>();
    std::shared_ptr<Workspace> ws = std::make_shared<Workspace>(nullptr, link);
};

// Compares with a tolerance, as the points pass through relative floats. A failed assertion on a
// size leaves only this function, and the calling test goes on.
void expectNear(const std::vector<Points>& actual, const std::vector<Points>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t o = 0; o < actual.size(); ++o) {
        ASSERT_EQ(actual[o].size(), expected[o].size());
        for (size_t i = 0; i < actual[o].size(); ++i) {
            EXPECT_NEAR(actual[o][i].x, expected[o][i].x, 1e-3f) << o << " " << i;
            EXPECT_NEAR(actual[o][i].y, expected[o][i].y, 1e-3f) << o << " " << i;
        }
    }
}

// A centred vertical line on a 640 × 480 image turned by 90° lies at x 240 of the 480 shown
// columns; at 1280 × 720 it lies at x 360 of 720.
TEST_F(MeasureCoreWorkspace, AFormatChangeWhileTurnedKeepsTheLinesPlaceInThePicture)
{
    TurnedDevice device({640, 480}, 90, false, false);
    // The line is at x 240 / 480 = 0.5 and runs from y 160 / 640 = 0.25 to 0.75. In the picture of
    // 720 x 1280 that gives x 360 and y 320 to 960.
    device.ws->addObject(std::make_shared<LineObject>(device.ws.get(), Points{{240, 160}, {240, 480}}));
    device.showFormat({1280, 720});
    device.ws->fromRelative(1280, 720);
    expectNear(device.points(), {{{360, 320}, {360, 960}}});
}

// Objects drawn unturned, then turned and mirrored, then fitted to another format (a format
// change, a device change, or a file loaded) end where the same drawing made at the new format
// and turned the same way lies. A file keeps no format of its own and its relative points are
// over the format as it is, not turned: with the view on its side it is fitted exactly to a
// format of the same shape.
TEST_F(MeasureCoreWorkspace, RelativePointsAreTakenInThePictureAsShown)
{
    struct View {
        float angle;
        bool flipH;
        bool flipV;
    };
    enum class Fit { FormatChange, DeviceChange, FileLoaded };
    for (const View& v : {View{90, false, false}, View{270, false, false}, View{90, true, false},
                          View{270, false, true}, View{180, true, false}, View{0, false, true}}) {
        for (Fit fit : {Fit::FormatChange, Fit::DeviceChange, Fit::FileLoaded}) {
            SCOPED_TRACE(::testing::Message() << v.angle << " " << v.flipH << v.flipV << " " << static_cast<int>(fit));
            TurnedDevice before({640, 480}, 0, false, false);
            before.add({{160, 240}, {480, 240}}, {{64, 48}, {320, 400}});
            before.turn(v.angle, v.flipH, v.flipV);
            const bool onItsSide = v.angle == 90 || v.angle == 270;
            // 1280 x 960 has the shape of 640 x 480, which the file case needs with the view on
            // its side. The other cases go to the wider 1280 x 720.
            const Vec2f next = fit == Fit::FileLoaded && onItsSide ? Vec2f{1280, 960} : Vec2f{1280, 720};
            TurnedDevice reference(next, 0, false, false);
            // The same fractions as the drawing above: 160 / 640 is a quarter, 240 / 480 a half,
            // 64 / 640 a tenth and 400 / 480 five sixths.
            reference.add({{next.x / 4, next.y / 2}, {next.x * 3 / 4, next.y / 2}},
                          {{next.x / 10, next.y / 10}, {next.x / 2, next.y * 5 / 6}});
            reference.turn(v.angle, v.flipH, v.flipV);

            switch (fit) {
            case Fit::FormatChange:
                before.showFormat({1280, 720});
                before.ws->fromRelative(1280, 720);
                expectNear(before.points(), reference.points());
                break;
            case Fit::DeviceChange:
                // As the plug-in carries a workspace to the device that replaces the shown one.
                before.ws->toRelative(640, 480, false);
                // The relative points have been taken over the old format by now. The new format
                // has to be in place before setDevice and fromRelative, which work with the device
                // as it is then.
                before.showFormat({1280, 720});
                before.ws->setDevice({L"Next", L""});
                before.ws->fromRelative(1280, 720);
                expectNear(before.points(), reference.points());
                break;
            case Fit::FileLoaded: {
                const auto file = home.path() / "turned.oqmo";
                ASSERT_TRUE(before.ws->saveObjects(file.wstring()));
                // This device is already turned before it loads, so the objects must come out of
                // the file in the turned picture without a further turn.
                TurnedDevice loaded(next, v.angle, v.flipH, v.flipV);
                ASSERT_TRUE(loaded.ws->loadObjects(file.string()));
                expectNear(loaded.points(), reference.points());
                break;
            }
            }
        }
    }
}

// What changes the picture under the objects, passed on as the plug-in passes it.
struct PictureChange {
    const char* name;
    Vec2f format; // the device's format before the change
    std::function<void(TurnedDevice&)> apply;
};

// The format is passed as the device delivers it, with its axes unswapped, even when the view is
// on its side.
void newFormat(TurnedDevice& d, Vec2f format)
{
    d.showFormat(format);
    d.ws->fromRelative(format.x, format.y);
}

// The device replaced by another one of the given format.
void newDevice(TurnedDevice& d, Vec2f format)
{
    // Read first, since showFormat overwrites it, and the relative points must be taken over the
    // format the objects were drawn in.
    const Vec2f old = d.link->formatSize({});
    d.ws->toRelative(old.x, old.y, false);
    d.showFormat(format);
    d.ws->setDevice({L"Next", L""});
    d.ws->fromRelative(format.x, format.y);
}

const std::vector<PictureChange>& pictureChanges()
{
    // Each entry gets a fresh, unturned device in its own starting format. The last two combine a
    // turn with a new format, where the displayed axes are swapped while the format's are not.
    static const std::vector<PictureChange> changes = {
        {"format 640x480 to 1280x960",
         {640, 480},
         [](TurnedDevice& d) {
             newFormat(d, {1280, 960});
         }},
        {"device 2560x1920 to 1280x960",
         {2560, 1920},
         [](TurnedDevice& d) {
             newDevice(d, {1280, 960});
         }},
        {"turn 90", {640, 480}, [](TurnedDevice& d) { d.turn(90, false, false); }},
        {"turn 180", {640, 480}, [](TurnedDevice& d) { d.turn(180, false, false); }},
        {"turn 270", {640, 480}, [](TurnedDevice& d) { d.turn(270, false, false); }},
        {"mirror left to right", {640, 480}, [](TurnedDevice& d) { d.turn(0, true, false); }},
        {"mirror top to bottom", {640, 480}, [](TurnedDevice& d) { d.turn(0, false, true); }},
        {"turn 90, mirror, then format 1280x960",
         {640, 480},
         [](TurnedDevice& d) {
             d.turn(90, false, false);
             // The angle stays at 90, so this step only mirrors the picture that is already
             // turned.
             d.turn(90, true, false);
             newFormat(d, {1280, 960});
         }},
        {"turn 270 then device 1280x960",
         {640, 480},
         [](TurnedDevice& d) {
             d.turn(270, false, false);
             newDevice(d, {1280, 960});
         }},
    };
    return changes;
}

// A line and a rectangle at a tenth, a half and five sixths of the format.
void addLineAndRectangle(TurnedDevice& d, Vec2f f)
{
    // At 640 x 480 the line runs from (64, 48) to (320, 48), and the rectangle has its opposite
    // corners at (64, 48) and (320, 400).
    d.add({{f.x / 10, f.y / 10}, {f.x / 2, f.y / 10}}, {{f.x / 10, f.y / 10}, {f.x / 2, f.y * 5 / 6}});
}

// Whatever undo or redo brings back lies where the same drawing lies in the picture now: the
// objects shown followed the change, and so do the steps recorded before it.
TEST_F(MeasureCoreWorkspace, UndoAndRedoRestoreTheDrawingWhereThePictureHasItNow)
{
    for (const PictureChange& change : pictureChanges()) {
        SCOPED_TRACE(change.name);
        // The drawing as the change leaves it when no step is undone.
        TurnedDevice reference(change.format, 0, false, false);
        addLineAndRectangle(reference, change.format);
        change.apply(reference);
        const std::vector<Points> both = reference.points();
        // The line was added first, so it is what remains after one undo.
        const std::vector<Points> lineOnly{both[0]};

        {
            SCOPED_TRACE("undo after the change");
            TurnedDevice d(change.format, 0, false, false);
            addLineAndRectangle(d, change.format);
            change.apply(d);
            // The step brought back here was recorded before the change, so its points must be
            // carried into the present picture when it is restored.
            d.ws->undo();
            expectNear(d.points(), lineOnly);
            d.ws->redo();
            expectNear(d.points(), both);
        }
        {
            SCOPED_TRACE("redo after the change");
            TurnedDevice d(change.format, 0, false, false);
            addLineAndRectangle(d, change.format);
            // With the undo made first, the rectangle exists only in the history while the picture
            // changes, and redo has to bring it back in the new place.
            d.ws->undo();
            change.apply(d);
            expectNear(d.points(), lineOnly);
            d.ws->redo();
            expectNear(d.points(), both);
            // The rectangle's sides, measured, are those of the drawing in this picture.
            const auto& rectangle = dynamic_cast<RectangleObject&>(*d.ws->objects().at(1));
            const auto& expected = both[1];
            // Multiplying by the dots per unit turns the measured sides back into pixels, to be
            // compared with the distances between neighbouring corners of the reference.
            const float dots = d.ws->dotsPerUnit();
            EXPECT_NEAR(rectangle.width() * dots, distance(expected[0], expected[1]), 1e-2f);
            EXPECT_NEAR(rectangle.height() * dots, distance(expected[1], expected[2]), 1e-2f);
        }
    }
}

// A step recorded after a change and restored in the same picture comes back exactly.
TEST_F(MeasureCoreWorkspace, AStepRestoredInThePictureItWasTakenInIsExact)
{
    TurnedDevice d({640, 480}, 0, false, false);
    // Uneven coordinates, which would show rounding if the points were converted on the way; the
    // comparison at the end is exact.
    d.add({{64.3f, 48.1f}, {320.7f, 48.2f}}, {{10.1f, 20.2f}, {300.3f, 400.4f}});
    d.turn(90, false, false);
    // Records the drawing as turned. The view then goes to 0 and back to 90, and undo followed by
    // redo lands on this very step.
    d.ws->pushUndo();
    const auto turned = d.points();
    d.turn(0, false, false);
    d.turn(90, false, false);
    d.ws->undo();
    d.ws->redo();
    EXPECT_EQ(d.points(), turned);
}

// The label's offset from its first vertex is in image pixels: a format twice the size puts it
// twice as far, where it was beside the drawing.
TEST_F(MeasureCoreWorkspace, ALabelKeepsItsPlaceBesideTheDrawingThroughAFormatChange)
{
    const auto a = line({100, 100}, {200, 100});
    ws->addObject(a);
    a->setLabel(std::make_shared<measure_test::FakeLabel>(cvngx::Vec2i{40, 20}));
    // The offset from the first vertex is (150 - 100, 120 - 100) = (50, 20). At twice the size it
    // is (100, 40) from (200, 200), which gives (300, 240).
    a->setLabelPosition({150, 120});
    a->updateLabelPosition();
    ASSERT_EQ(a->labelPosition(), Vec2f(150, 120));
    link->setFormat({1280, 960});
    ws->fromRelative(1280, 960);
    EXPECT_EQ(a->labelPosition(), Vec2f(300, 240));
    link->setFormat({640, 480});
    ws->fromRelative(640, 480);
    EXPECT_EQ(a->labelPosition(), Vec2f(150, 120));
}

TEST_F(MeasureCoreWorkspace, WithoutAViewTheFormatGivesTheDisplayedSize)
{
    link->setView(nullptr);
    // The fixture still holds the old view, so it has not died, and the helper would go on using
    // it after the link has dropped it.
    ws->transformHelper().reset();
    ws->addObject(line({10, 20}, {100, 50}));
    // The format of 640 x 480 on its side is 480 wide, so (10, 20) goes to (480 - 20, 10).
    ws->setViewTransform(90, false, false);
    EXPECT_EQ(allPoints()[0][0], Vec2f(460, 10));
}

TEST_F(MeasureCoreWorkspace, ANewDeviceStartsFromItsViewsTransform)
{
    view->angle = 90;
    view->flipH = true;
    Workspace other(nullptr, link);
    // The view is turned and mirrored before this, and the workspace takes that over as its
    // starting state. The setViewTransform below then names the same state and must leave the
    // points alone.
    other.setDevice({L"Other", L""});
    const auto a = std::make_shared<LineObject>(&other, Points{{1, 2}, {3, 4}});
    other.addObject(a);
    other.setViewTransform(90, true, false);
    EXPECT_EQ(a->points(), (Points{{1, 2}, {3, 4}}));
}

TEST_F(MeasureCoreWorkspace, TheImageRectangleInTheView)
{
    view->zoom = 2;
    view->offset = {7, 3};
    // Zoom 2 makes 640 x 480 cover 1280 x 960, so the right edge is 7 + 1280 and the bottom 3 +
    // 960.
    EXPECT_EQ(ws->imageRectInView(), cvngx::Rect(7, 3, 1287, 963));
    view->angle = 90; // shown on its side: the format's axes swap
    EXPECT_EQ(ws->imageRectInView(), cvngx::Rect(7, 3, 967, 1283));
    // -3000000000 is below the smallest int32_t, -2147483648, and a plain conversion of such a
    // float is undefined. The 7.9 shows that fractions are cut, not rounded.
    view->offset = {-3000000000.f, 7.9f};
    EXPECT_EQ(ws->imageRectInView().left, INT32_MIN) << "clamped, not overflowed";
    EXPECT_EQ(ws->imageRectInView().top, 7);

    link->setView(nullptr);
    // The fixture's pointer keeps the view alive, so the helper has to be made to forget it before
    // the workspace counts as having none.
    ws->transformHelper().reset();
    EXPECT_EQ(ws->imageRectInView(), cvngx::Rect());
    EXPECT_EQ(ws->imageToView({5, 5}), Vec2f());
    EXPECT_EQ(ws->viewToImage({5, 5}), Vec2f());
    EXPECT_EQ(ws->liveView(), nullptr);
}

TEST_F(MeasureCoreWorkspace, TheLiveViewIsAskedAfresh)
{
    EXPECT_EQ(ws->liveView(), view->view());
    auto another = std::make_shared<FakeView>();
    link->setView(another);
    // With the link already pointing to the other view, this gives up the fixture's reference to
    // the old one.
    view.reset(); // the old view closed
    EXPECT_EQ(ws->liveView(), another->view());
}

} // namespace
