// Turns and flips of the view, given as the user gives them (the main window's rotate and flip
// commands), with the objects' undo history in play: every object stays on the frame pixels it
// was drawn on. Where the picture shows a frame pixel is asked of the picture's own orientation,
// the converter that turns and mirrors frames for saved images, measurement and video.

#include "measure_plugin_support.h"

#include "imageutil/image_util.h"
#include "plugins/measure/core/shape_objects.h"

#include <gtest/gtest.h>

#include <array>

using namespace measuretest;
using cvngx::Vec2f;

namespace {

constexpr int Width = 640;
constexpr int Height = 480;

using Line = std::array<Vec2f, 2>;

// Two lines on frame pixels (their centres), askew and off every axis of symmetry.
const std::array<Line, 2> framePixels = {Line{Vec2f{100, 60}, Vec2f{230, 110}}, Line{Vec2f{500, 300}, Vec2f{421, 377}}};

// Where the picture, turned by the angle after the flips, shows the centres of the frame
// pixels: a frame whose pixels are all 0 but these (1, 2, ...) is oriented and searched.
std::array<Line, 2> shownAt(int angle, bool hflip, bool vflip)
{
    ImageUtil::Image frame;
    frame.width = Width;
    frame.height = Height;
    frame.stride = Width * 4;
    frame.data.assign(static_cast<size_t>(frame.stride) * Height, 0);
    uint8_t mark = 1;
    for (const Line& line : framePixels)
        for (Vec2f p : line) {
            uint8_t* pixel = &frame.data[static_cast<size_t>(p.y) * frame.stride + static_cast<size_t>(p.x) * 4];
            pixel[0] = pixel[1] = pixel[2] = mark++;
        }
    const ImageUtil::ImagePtr shown = ImageUtil::createOrientedRgba(frame.descriptor(), angle, vflip, hflip);
    std::array<Line, 2> result{};
    EXPECT_TRUE(shown);
    if (!shown)
        return result;
    for (int y = 0; y < shown->height; ++y)
        for (int x = 0; x < shown->width; ++x)
            if (const uint8_t m = shown->data[static_cast<size_t>(y) * shown->stride + static_cast<size_t>(x) * 4];
                m != 0)
                result[(m - 1) / 2][(m - 1) % 2] = {static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
    return result;
}

enum class History { None, UndoAfterTheFlip, RedoAfterTheFlip };

class MeasureViewFlips : public MeasureTest {
protected:
    void SetUp() override
    {
        MeasureTest::SetUp();
        buildMeasure();
        v = open(model_test::sim_colour);
        ASSERT_NE(v, nullptr);
        auto* sizes = list("Menu/Items/Resolution");
        ASSERT_NE(sizes, nullptr);
        ASSERT_TRUE(sizes->choose(L"640x480"));
        ws = workspace(v);
    }

    int angle() const { return static_cast<int>(live(v)->rotation()); }
    void turnTo(int degrees)
    {
        for (int i = 0; i < 4 && angle() != degrees; ++i)
            view->rotate_right_clicked.raise(view.get());
        ASSERT_EQ(angle(), degrees);
    }
    void flip(bool horizontal)
    {
        (horizontal ? view->flip_horizontal_clicked : view->flip_vertical_clicked).raise(view.get());
    }
    void setFlips(bool h, bool v_)
    {
        if (live(v)->isHorizontalFlip() != h)
            flip(true);
        if (live(v)->isVerticalFlip() != v_)
            flip(false);
    }
    // The lines shown now lie on the first `count` lines' frame pixels.
    void expectOnTheirPixels(size_t count)
    {
        const auto expected = shownAt(angle(), live(v)->isHorizontalFlip(), live(v)->isVerticalFlip());
        const auto objects = ws->objects();
        ASSERT_EQ(objects.size(), count);
        for (size_t i = 0; i < count; ++i) {
            const auto& points = dynamic_cast<Dodadar::VertexObject&>(*objects[i]).points();
            ASSERT_EQ(points.size(), 2u);
            for (size_t k = 0; k < 2; ++k) {
                EXPECT_NEAR(points[k].x, expected[i][k].x, 1e-3f) << "line " << i << " end " << k;
                EXPECT_NEAR(points[k].y, expected[i][k].y, 1e-3f) << "line " << i << " end " << k;
            }
        }
    }

    app::ILiveView* v = nullptr;
    std::shared_ptr<app::MeasureWorkspace> ws;
};

TEST_F(MeasureViewFlips, ObjectsStayOnTheirFramePixelsThroughEveryTurnFlipUndoAndRedo)
{
    struct Flips {
        const char* name;
        bool h;
        bool v;
    };
    for (int turned : {0, 90, 180, 270}) {
        for (const Flips& flips : {Flips{"horizontal", true, false}, Flips{"vertical", false, true},
                                   Flips{"both", true, true}}) {
            for (History history : {History::None, History::UndoAfterTheFlip, History::RedoAfterTheFlip}) {
                SCOPED_TRACE(::testing::Message() << "turned " << turned << ", flipped " << flips.name << ", history "
                                                  << static_cast<int>(history));
                ASSERT_NO_FATAL_FAILURE(turnTo(turned));
                for (const auto& object : ws->objects())
                    ws->removeObject(object);
                const auto drawn = shownAt(turned, false, false);
                for (const Line& line : drawn)
                    ws->addObject(std::make_shared<Dodadar::LineObject>(ws.get(),
                                                                        std::vector<Vec2f>{line[0], line[1]}));
                if (history == History::RedoAfterTheFlip)
                    ws->undo();

                if (flips.h)
                    flip(true);
                if (flips.v)
                    flip(false);
                ASSERT_EQ(live(v)->isHorizontalFlip(), flips.h);
                ASSERT_EQ(live(v)->isVerticalFlip(), flips.v);
                switch (history) {
                case History::None:
                    expectOnTheirPixels(2);
                    break;
                case History::UndoAfterTheFlip:
                    expectOnTheirPixels(2);
                    ws->undo();
                    expectOnTheirPixels(1);
                    ws->redo();
                    expectOnTheirPixels(2);
                    break;
                case History::RedoAfterTheFlip:
                    expectOnTheirPixels(1);
                    ws->redo();
                    expectOnTheirPixels(2);
                    break;
                }

                // A turn with the flips on, and back to the upright picture.
                view->rotate_right_clicked.raise(view.get());
                expectOnTheirPixels(2);
                setFlips(false, false);
                expectOnTheirPixels(2);
                ASSERT_NO_FATAL_FAILURE(turnTo(0));
                expectOnTheirPixels(2);
            }
        }
    }
}

} // namespace
