// The live views are painted only when asked: what the measurement plug-in draws changes with
// the user's gestures, the workspace's objects, the buttons and docks, and the snap search, and
// each of these asks the views it shows in for a paint. The camera is paused, so no frame asks.

#include "measure_ui_support.h"

#include "plugins/measure/core/shape_objects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

using namespace measuretest;

class MeasurePaintRequests : public MeasureUiTest {
protected:
    void SetUp() override
    {
        MeasureUiTest::SetUp();
        look_.setBool(L"ShowScaleBar", true);
        buildMeasure([this] { return now.load(); });
        v = open(model_test::sim_colour);
        ASSERT_NE(v, nullptr);
        model->selected_device()->pause();
        tick(2);
        v->takePaintRequest();
    }
    // Whether the view was asked for a paint since the last look.
    bool asked() { return v->takePaintRequest(); }
    void move(cvngx::Vec2f image, bool left = false) { v->mouse_move.raise(v, mouseAt(toView(v, image), left)); }

    ScopedAppearance look_;
    std::atomic<int64_t> now{1000};
    app::ILiveView* v = nullptr;
};

TEST_F(MeasurePaintRequests, GesturesAskWhileSomethingFollowsThePointer)
{
    move({100, 100});
    EXPECT_FALSE(asked()) << "a move with nothing that follows the pointer";

    tool("Dodadar/Line")->click();
    EXPECT_TRUE(asked()) << "tool button";
    v->mouse_press.raise(v, mouseAt(toView(v, {100, 100}), true));
    EXPECT_TRUE(asked()) << "first point";
    v->mouse_release.raise(v, mouseAt(toView(v, {100, 100}), false));
    EXPECT_TRUE(asked());
    for (const float x : {120.f, 140.f}) {
        move({x, 120});
        EXPECT_TRUE(asked()) << "the preview follows the pointer to " << x;
    }
    v->mouse_press.raise(v, mouseAt(toView(v, {200, 150}), true));
    ASSERT_EQ(workspace(v)->objects().size(), 1u);
    EXPECT_TRUE(asked()) << "the line is made";
    v->mouse_release.raise(v, mouseAt(toView(v, {200, 150}), false));
    asked();
    move({300, 300});
    EXPECT_FALSE(asked()) << "the drawing is done";

    // A drag of the line moves it at every step.
    v->mouse_press.raise(v, mouseAt(toView(v, {150, 125}), true));
    EXPECT_TRUE(asked());
    move({160, 125}, true);
    EXPECT_TRUE(asked());
    v->mouse_release.raise(v, mouseAt(toView(v, {160, 125}), false));
    EXPECT_TRUE(asked());

    // Delete removes it, Shift shows the snap marks, which follow the pointer.
    workspace(v)->select(workspace(v)->objects()[0], false);
    keyDown(v, cvngx::KEY_DELETE_);
    EXPECT_TRUE(asked());
    keyUp(v, cvngx::KEY_DELETE_);
    EXPECT_TRUE(workspace(v)->objects().empty());
    EXPECT_TRUE(asked());
    keyDown(v, cvngx::KEY_LEFTSHIFT);
    EXPECT_TRUE(asked());
    move({50, 50});
    EXPECT_TRUE(asked()) << "the snap box follows the pointer";
}

TEST_F(MeasurePaintRequests, ObjectChangesDocksAndSnapResultsAsk)
{
    const auto ws = workspace(v);
    ws->addObject(std::make_shared<Dodadar::LineObject>(ws.get(), std::vector<cvngx::Vec2f>{{10, 10}, {90, 40}}));
    EXPECT_TRUE(asked()) << "object added";
    quickAccess("Dodadar/Undo")->click();
    EXPECT_TRUE(ws->objects().empty());
    EXPECT_TRUE(asked()) << "undo";

    tabButton("Dodadar/Appearance", L"dialogs")->click();
    auto* d = dock("Dodadar/Appearance");
    ASSERT_NE(d, nullptr);
    asked();
    auto* width = rowAt<uitest::FakeRangeRow>(d, 2);
    ASSERT_NE(width, nullptr);
    width->value_changed.raise(width, 5);
    EXPECT_TRUE(asked()) << "appearance";

    // A snap search that finds an edge asks once more: the frame asked before the search.
    std::vector<uint8_t> pixels(640 * 480 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4)
        pixels[i] = pixels[i + 1] = pixels[i + 2] = (i / 4) % 640 < 300 ? 30 : 200;
    const cvn_imagesource::image_descriptor frame{cvn_imagesource::RGB32, 640, 480, 640 * 4, false, pixels.data()};
    tool("Dodadar/Line")->click();
    keyDown(v, cvngx::KEY_LEFTSHIFT);
    move({290, 240});
    asked();
    measure->onImage(v->device, frame);
    ASSERT_GE(measure->snapImagePoint().x, 0.f);
    EXPECT_TRUE(asked()) << "snap marks";
}
