// Edge snapping through the plug-in: gating by device, Shift and interval, the press that takes
// the snap point, and a turned view.

#include "measure_plugin_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace measuretest;

namespace {

// An RGB32 frame, dark left of column edgeX and light from it on.
struct EdgeFrame {
    EdgeFrame(int w, int h, int edgeX) : pixels(static_cast<size_t>(w) * h * 4)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t v = x < edgeX ? 30 : 200;
                uint8_t* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
                p[0] = p[1] = p[2] = v;
                p[3] = 255;
            }
        descriptor.type = cvn_imagesource::RGB32;
        descriptor.width = w;
        descriptor.height = h;
        descriptor.stride = w * 4;
        descriptor.data = pixels.data();
    }
    std::vector<uint8_t> pixels;
    cvn_imagesource::image_descriptor descriptor;
};

} // namespace

class MeasurePluginSnap : public MeasureTest {
protected:
    void SetUp() override
    {
        MeasureTest::SetUp();
        buildMeasure([this] { return now.load(); });
        v = open(model_test::sim_colour);
        ASSERT_NE(v, nullptr);
    }
    // The cursor over the image point, no button held.
    void hover(cvngx::Vec2f image) { v->mouse_move.raise(v, mouseAt(toView(v, image), false)); }
    void frameAt(int64_t time)
    {
        now = time;
        measure->onImage(v->device, frame.descriptor);
    }

    std::atomic<int64_t> now{1000};
    EdgeFrame frame{640, 480, 300};
    app::ILiveView* v = nullptr;
};

TEST_F(MeasurePluginSnap, SearchesAtMostEveryHundredMilliseconds)
{
    measure->selectTool(Dodadar::TypeLine);
    keyDown(v, cvngx::KEY_LEFTSHIFT);
    hover({290, 240});
    frameAt(1000);
    const cvngx::Vec2f first = measure->snapImagePoint();
    EXPECT_NEAR(first.x, 300.f, 1.5f);
    EXPECT_NEAR(first.y, 240.f, 1.5f);
    hover({290, 180});
    frameAt(1100);
    EXPECT_EQ(measure->snapImagePoint(), first);
    frameAt(1101);
    EXPECT_NEAR(measure->snapImagePoint().y, 180.f, 1.5f);
    // A press with Shift held takes the snap point.
    const cvngx::Vec2f snap = measure->snapImagePoint();
    v->mouse_press.raise(v, mouseAt(toView(v, {290, 180}), true));
    v->mouse_release.raise(v, mouseAt(toView(v, {290, 180}), false));
    ASSERT_EQ(measure->collectedPointsCopy().size(), 1u);
    EXPECT_EQ(measure->collectedPointsCopy()[0], snap);
}

TEST_F(MeasurePluginSnap, WithoutShiftOrFromAnotherDeviceNothingIsSearched)
{
    app::ILiveView* other = open(model_test::sim_mono);
    model->select_device(v->device);
    PluginRegistry::instance()->onDeviceSelected(v->device);
    measure->selectTool(Dodadar::TypeLine);
    hover({290, 240});
    frameAt(1000);
    EXPECT_EQ(measure->snapImagePoint(), (cvngx::Vec2f{-1.f, -1.f}));
    keyDown(v, cvngx::KEY_LEFTSHIFT);
    now = 2000;
    measure->onImage(other->device, frame.descriptor);
    EXPECT_EQ(measure->snapImagePoint(), (cvngx::Vec2f{-1.f, -1.f}));
    frameAt(3000);
    EXPECT_NEAR(measure->snapImagePoint().x, 300.f, 1.5f);
    // Without Shift the press takes the pointer's own position.
    keyUp(v, cvngx::KEY_LEFTSHIFT);
    click(v, {290, 240});
    ASSERT_EQ(measure->collectedPointsCopy().size(), 1u);
    EXPECT_NEAR(measure->collectedPointsCopy()[0].x, 290.f, 1.01f);
}

TEST_F(MeasurePluginSnap, ATurnedViewSnapsToTheEdgeSeenOnScreen)
{
    live(v)->setRotation(90);
    measure->selectTool(Dodadar::TypeLine);
    keyDown(v, cvngx::KEY_LEFTSHIFT);
    // Turned clockwise, the frame's column 300 is the displayed row 300.
    hover({240, 290});
    frameAt(1000);
    const cvngx::Vec2f snap = measure->snapImagePoint();
    EXPECT_NEAR(snap.x, 240.f, 1.5f);
    EXPECT_NEAR(snap.y, 300.f, 1.5f);
}
