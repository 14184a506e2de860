// What the overlay puts into pictures: the off-screen pass of a saved image (no live view), and
// the on-screen pass over a QPainter target for what only the screen shows.

#include "measure_plugin_support.h"

#include "plugins/measure/core/circle_object.h"
#include "plugins/measure/core/configuration.h"
#include "plugins/measure/core/rectangle_object.h"
#include "plugins/measure/core/shape_objects.h"
#include "plugins/measure/measurand_text.h"
#include "plugins/measure/object_drawing.h"
#include "support/fixtures.h"

#include "gx/controls/gui_context.h"
#include "gx/controls/label.h"

#include <gtest/gtest.h>

using namespace measuretest;

namespace {

constexpr QRgb kBackground = 0xFF3C3C3C;
constexpr uint32_t kLine = 0xFF00FF00;
constexpr uint32_t kEdge = 0xFF0000FF;
constexpr uint32_t kEdgeOver = 0xFFFFFF00;

bool near(QRgb actual, uint32_t expected, int tolerance = 8)
{
    return std::abs(qRed(actual) - static_cast<int>((expected >> 16) & 0xFF)) <= tolerance
        && std::abs(qGreen(actual) - static_cast<int>((expected >> 8) & 0xFF)) <= tolerance
        && std::abs(qBlue(actual) - static_cast<int>(expected & 0xFF)) <= tolerance;
}

// Whether any pixel of the square around (x, y) has the colour.
bool anyNear(const Target& t, int x, int y, uint32_t colour, int radius = 2)
{
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (near(t.at(x + dx, y + dy), colour))
                return true;
    return false;
}

} // namespace

class MeasurePluginDrawing : public MeasureTest {
protected:
    void SetUp() override
    {
        MeasureTest::SetUp();
        look.setColor(L"LineColor", kLine);
        look.setInt(L"LineWidth", 3);
        look.setInt(L"EdgeSize", 5);
        look.setColor(L"EdgeColor", kEdge);
        look.setColor(L"EdgeOverColor", kEdgeOver);
        look.setBool(L"ShowScaleBar", false);
        look.setBool(L"ShowOverlay", true);
        // Labels sit on the first vertex; the tests that look at labels switch theirs on.
        for (const wchar_t* name : {L"ShowAreaMeasurand", L"ShowArcAngle", L"ShowRectMeasurand", L"ShowPerimeterMeasurand",
                                    L"ShowDiameterMeasurand", L"ShowRadiusMeasurand", L"ShowLengthMeasurand"})
            look.setBool(name, false);
        buildMeasure();
        v = open(model_test::sim_colour);
        ASSERT_NE(v, nullptr);
        ws = workspace(v);
    }

    template <class T>
    std::shared_ptr<T> add(std::vector<cvngx::Vec2f> points)
    {
        auto object = std::make_shared<T>(ws.get(), std::move(points));
        ws->addObject(object);
        return object;
    }

    // Calibrated in millimetres at 10 px per mm.
    void calibrateMillimetres()
    {
        auto m = ws->selectedConfiguration();
        ASSERT_NE(m, nullptr);
        m->setStringParameter(L"Unit", L"Millimeter");
        m->dotsPerUnitParameter->setValue(10.f);
    }

    ScopedAppearance look;
    app::ILiveView* v = nullptr;
    std::shared_ptr<app::MeasureWorkspace> ws;
};

TEST_F(MeasurePluginDrawing, ALineHasItsColourAndWidthAndTurnsRedWhenSelected)
{
    auto line = add<Dodadar::LineObject>({{100, 200}, {500, 200}});
    Target t;
    renderOffscreen(v, t);
    for (int y = 199; y <= 201; ++y)
        EXPECT_TRUE(near(t.at(300, y), kLine)) << y;
    EXPECT_EQ(t.at(300, 197), kBackground);
    EXPECT_EQ(t.at(300, 203), kBackground);

    ws->select(line, false);
    Target selected;
    renderOffscreen(v, selected);
    EXPECT_TRUE(near(selected.at(300, 200), 0xFFFF0000));
}

TEST_F(MeasurePluginDrawing, TheActiveHandleHasTheOverColourAndTheOthersTheEdgeColour)
{
    add<Dodadar::LineObject>({{100, 200}, {500, 200}});
    ASSERT_NE(ws->hitTest(toView(v, {100, 200}), false), nullptr);
    Target t;
    renderOffscreen(v, t);
    EXPECT_TRUE(near(t.at(100, 200), kEdgeOver));
    EXPECT_TRUE(near(t.at(500, 200), kEdge));
    // The black ring around each handle.
    EXPECT_TRUE(near(t.at(95, 195), 0xFF000000));
    EXPECT_TRUE(near(t.at(495, 204), 0xFF000000));
}

TEST_F(MeasurePluginDrawing, ACircleDrawsItsRimAndRadius)
{
    add<Dodadar::CircleObject>({{320, 240}, {420, 240}});
    Target t;
    renderOffscreen(v, t);
    EXPECT_TRUE(anyNear(t, 320, 140, kLine));
    EXPECT_TRUE(anyNear(t, 220, 240, kLine));
    EXPECT_TRUE(anyNear(t, 391, 311, kLine));
    EXPECT_TRUE(anyNear(t, 370, 240, kLine)); // the radius line
    EXPECT_EQ(t.at(320, 300), kBackground);
}

TEST_F(MeasurePluginDrawing, AnAnglesArcIsOnTheSmallerSide)
{
    // Apex (300, 300), one leg to the right, one up: the arc lies in the upper right.
    add<Dodadar::AngleObject>({{400, 300}, {300, 300}, {300, 200}});
    Target t;
    renderOffscreen(v, t);
    EXPECT_TRUE(anyNear(t, 323, 277, kLine));
    EXPECT_FALSE(anyNear(t, 277, 323, kLine));
    // The same legs drawn the other way round.
    ws->removeObject(ws->objects()[0]);
    add<Dodadar::AngleObject>({{300, 200}, {300, 300}, {400, 300}});
    Target reversed;
    renderOffscreen(v, reversed);
    EXPECT_TRUE(anyNear(reversed, 323, 277, kLine));
    EXPECT_FALSE(anyNear(reversed, 277, 323, kLine));
}

TEST_F(MeasurePluginDrawing, TheScaleBarLiesAtTheBottomLeft)
{
    look.setBool(L"ShowScaleBar", true);
    // 100 dots per unit and a longest bar of 400: two units, 200 px.
    Target t;
    renderOffscreen(v, t);
    const int h = 480;
    for (int x = 16; x <= 16 + 200 - 1; ++x) {
        EXPECT_EQ(t.at(x, h - 21), 0xFF000000u) << x;
        EXPECT_EQ(t.at(x, h - 20), 0xFF000000u) << x;
    }
    EXPECT_NE(t.at(15, h - 21), 0xFF000000u);
    EXPECT_NE(t.at(100, h - 19), 0xFF000000u);
    EXPECT_NE(t.at(100, h - 22), 0xFF000000u);
    // The end marks.
    EXPECT_EQ(t.at(17, h - 25), 0xFF000000u);
    EXPECT_EQ(t.at(217, h - 16), 0xFF000000u);
}

// A live view over a picture in memory, with the GUI context that the on-screen labels live in.
class ScreenView : public app::ILiveView {
public:
    explicit ScreenView(int width = 640, int height = 480)
        : target_(width, height), gui_(std::make_unique<cvngx::GuiContext>(*target_.graphics))
    {
    }
    ~ScreenView() override { gui_.reset(); }
    cvngx::Vec2f physicalSize() const override
    {
        return {static_cast<float>(target_.image.width()), static_cast<float>(target_.image.height())};
    }
    void setSelected(bool) override {}
    cvngx::GuiContext* guiContext() override { return gui_.get(); }
    cvngx::Graphics* graphics() override { return target_.graphics.get(); }
    float devicePixelRatio() const override { return 1.f; }
    std::shared_ptr<cvngx::graphics_context> graphicsContext() override { return target_.graphics->context(); }

    // The labels in the view's control tree.
    std::vector<std::shared_ptr<cvngx::Label>> labels() const
    {
        std::vector<std::shared_ptr<cvngx::Label>> found;
        for (const auto& child : gui_->root()->children())
            if (auto label = std::dynamic_pointer_cast<cvngx::Label>(child))
                found.push_back(std::move(label));
        return found;
    }

    // The picture as painted so far.
    Target& target() { return target_; }

private:
    Target target_;
    std::unique_ptr<cvngx::GuiContext> gui_;
};

// Whether the scale bar's box lies within the picture: in each of its rows the rightmost 11
// columns show the picture's own colour, and the box's right frame (black at 0.65 over it) lies
// left of them.
void expectScaleBarBoxWithin(const Target& t)
{
    const int w = t.image.width();
    const int h = t.image.height();
    for (int y = h - 51; y <= h - 9; ++y)
        for (int x = w - 11; x < w; ++x)
            ASSERT_EQ(t.at(x, y), kBackground) << x << ", " << y;
    int frame = -1;
    for (int x = w - 12; x > 11 && frame < 0; --x)
        if (t.at(x, h - 30) != kBackground)
            frame = x;
    ASSERT_GT(frame, 11);
    EXPECT_LT(qGreen(t.at(frame, h - 30)), qGreen(kBackground));
    EXPECT_LT(qGreen(t.at(frame, h - 12)), qGreen(kBackground));
}

// The view is painted at every frame; the scale bar's value changes with the zoom or the
// calibration only. Its label keeps its layout while value and unit stay.
TEST_F(MeasurePluginDrawing, TheScaleBarOnTheScreenIsLaidOutOnlyWhenItChanges)
{
    look.setBool(L"ShowScaleBar", true);
    calibrateMillimetres();
    ScreenView screen;
    const auto paint = [&] { measure->onRender(&screen, v->device, *screen.graphics()); };
    paint();
    const auto labels = screen.labels();
    ASSERT_EQ(labels.size(), 1u);
    const auto bar = labels[0];
    const std::wstring first = bar->text();
    EXPECT_EQ(first, L"20 mm");
    int layouts = 0;
    bar->onLayout.push_back([&](const cvngx::Control::Ptr&, const cvngx::event_args&) { ++layouts; });
    for (int i = 0; i < 5; ++i)
        paint();
    EXPECT_EQ(layouts, 0);
    EXPECT_EQ(bar->text(), first);

    live(v)->setZoom(2.f);
    paint();
    EXPECT_EQ(bar->text(), L"10 mm");
    EXPECT_GE(layouts, 1);
    const int afterZoom = layouts;
    paint();
    EXPECT_EQ(layouts, afterZoom);
}

// In a view (or a saved picture) too narrow for the usual bar the box stays within it: the bar
// is the longest of the steps that leaves room.
TEST_F(MeasurePluginDrawing, TheScaleBarsBoxStaysWithinANarrowView)
{
    look.setBool(L"ShowScaleBar", true);
    calibrateMillimetres(); // 10 px per mm: 20 mm over 200 px where there is room
    struct Case {
        int width;
        const wchar_t* text;
    };
    for (const Case& c : {Case{236, L"20 mm"}, Case{200, L"10 mm"}, Case{120, L"5 mm"}}) {
        SCOPED_TRACE(c.width);
        ScreenView screen(c.width, 300);
        measure->onRender(&screen, v->device, *screen.graphics());
        const auto labels = screen.labels();
        ASSERT_EQ(labels.size(), 1u);
        EXPECT_EQ(labels[0]->text(), c.text);
        screen.target().finish();
        expectScaleBarBoxWithin(screen.target());

        Target saved(c.width, 300);
        renderOffscreen(v, saved);
        expectScaleBarBoxWithin(saved);
    }
}

TEST_F(MeasurePluginDrawing, LabelTextsFollowTheCalibration)
{
    calibrateMillimetres();
    for (const wchar_t* name : {L"ShowAreaMeasurand", L"ShowArcAngle", L"ShowRectMeasurand"})
        look.setBool(name, true);
    auto rectangle = add<Dodadar::RectangleObject>({{100, 100}, {125, 140}});
    auto angle = add<Dodadar::AngleObject>({{400, 300}, {300, 300}, {300, 200}});
    EXPECT_EQ(app::measurandText(*rectangle, *ws), L"Area: 10.00 mm\u00B2\nWidth: 2.50 mm\nHeight: 4.00 mm\n");
    EXPECT_EQ(app::measurandText(*angle, *ws), L"Angle: 90.00\u00B0\n");
    testsupport::ScopedLocale german("de_DE.UTF-8");
    EXPECT_EQ(app::measurandText(*rectangle, *ws), L"Area: 10.00 mm\u00B2\nWidth: 2.50 mm\nHeight: 4.00 mm\n");
    EXPECT_EQ(app::measurandText(*angle, *ws), L"Angle: 90.00\u00B0\n");
    look.setBool(L"ShowAreaMeasurand", false);
    look.setBool(L"ShowRectMeasurand", false);
    EXPECT_EQ(app::measurandText(*rectangle, *ws), L"");
}

TEST_F(MeasurePluginDrawing, ALabelNearTheRightEdgeIsKeptInsideThePicture)
{
    look.setColor(L"AnnotationBorderColor", 0xFFFF00FF);
    look.setColor(L"AnnotationBackColor", 0xFF0000A0);
    look.setBool(L"ShowLengthMeasurand", true);
    add<Dodadar::LineObject>({{630, 100}, {630, 400}});
    Target t;
    renderOffscreen(v, t);
    // The label's right border is the picture's last column.
    bool border = false;
    for (int y = 100; y < 130; ++y)
        border = border || near(t.at(639, y), 0xFFFF00FF);
    EXPECT_TRUE(border);
    bool back = false;
    for (int x = 560; x < 636; ++x)
        back = back || near(t.at(x, 104), 0xFF0000A0);
    EXPECT_TRUE(back);
}

TEST_F(MeasurePluginDrawing, WithoutOverlayTheObjectsHideButThePreviewStays)
{
    look.setBool(L"ShowOverlay", false);
    add<Dodadar::LineObject>({{100, 200}, {500, 200}});
    measure->selectTool(Dodadar::TypeLine);
    click(v, {100, 300});
    v->mouse_move.raise(v, mouseAt(toView(v, {500, 300}), false));
    Target t;
    renderOffscreen(v, t);
    EXPECT_EQ(t.at(300, 200), kBackground);
    EXPECT_TRUE(near(t.at(300, 300), 0xFFFFFFFF));
    // The pointer's point was drawn, not collected.
    EXPECT_EQ(measure->collectedPointsCopy(), (std::vector<cvngx::Vec2f>{{100, 300}}));
}

TEST_F(MeasurePluginDrawing, RubberBandAndSnapMarksStayOffSavedImages)
{
    add<Dodadar::LineObject>({{100, 100}, {200, 100}});
    ws->select(nullptr, false);
    // View pixels: the view shows the picture elsewhere than the saved image.
    const cvngx::Vec2f a{50, 50};
    const cvngx::Vec2f b{200, 150};
    v->mouse_press.raise(v, mouseAt(a, true));
    v->mouse_move.raise(v, mouseAt(b, true));
    ASSERT_TRUE(measure->rubberBandActive());
    Target saved;
    renderOffscreen(v, saved);
    EXPECT_EQ(saved.at(125, 125), kBackground);
    Target screen;
    renderOnScreen(v, screen);
    EXPECT_NE(screen.at(125, 125), kBackground);
    v->mouse_release.raise(v, mouseAt(b, false));

    // Shift held: the snap window shows on the screen only.
    measure->selectTool(Dodadar::TypeLine);
    keyDown(v, cvngx::KEY_LEFTSHIFT);
    v->mouse_move.raise(v, mouseAt({300, 200}, false));
    Target savedSnap;
    renderOffscreen(v, savedSnap);
    EXPECT_EQ(savedSnap.at(330, 300), kBackground);
    Target screenSnap;
    renderOnScreen(v, screenSnap);
    EXPECT_NE(screenSnap.at(330, 300), kBackground);
    keyUp(v, cvngx::KEY_LEFTSHIFT);
}

TEST_F(MeasurePluginDrawing, ASavedImageDuringACalibrationShowsTheLineAndTheHint)
{
    add<Dodadar::LineObject>({{100, 400}, {500, 400}});
    measure->startCalibration(ws, 640, 480);
    Target t;
    renderOffscreen(v, t);
    EXPECT_TRUE(near(t.at(320, 240), 0xFFFF0000)); // the line, selected
    EXPECT_EQ(t.at(300, 400), kBackground);        // the other object is hidden
    int changed = 0;
    for (int y = 8; y < 40; ++y)
        for (int x = 8; x < 300; ++x)
            changed += t.at(x, y) != kBackground;
    EXPECT_GT(changed, 500);
    measure->cancelCalibration();
}

TEST(MeasurePluginChords, ChordCountsAreClampedBeforeConversion)
{
    EXPECT_EQ(app::circleChordCount(100.f), 200);
    EXPECT_EQ(app::circleChordCount(1.f), 12);
    EXPECT_EQ(app::circleChordCount(7.4f), 12);
    EXPECT_EQ(app::circleChordCount(9.f), 16);
    EXPECT_EQ(app::circleChordCount(1e30f), 1024);
    EXPECT_EQ(app::circleChordCount(std::numeric_limits<float>::quiet_NaN()), 12);
    EXPECT_EQ(app::circleChordCount(std::numeric_limits<float>::infinity()), 1024);
}
