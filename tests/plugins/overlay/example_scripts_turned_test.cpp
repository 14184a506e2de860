// The anchored example scripts (crosshair, grid) on a live view that is zoomed, moved, turned and
// mirrored, and in the image saved from it, which is turned and mirrored as the view is: over
// every angle and flip, the lines drawn on the view, taken back to the picture through the view,
// are the lines drawn into the saved image, and they lie where the script means them.

#include "overlay_test_support.h"

#include "helper/static_tables.h"
#include "imagesource/oq_imagesource.h"
#include "liveview/live_view.h"
#include "liveview/live_view_controller.h"
#include "model/video_device_controller.h"
#include "plugins/overlay/api/script_app_interface.h"
#include "vcaplib/test_api.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace fs = std::filesystem;

namespace {

// A stand-alone view for the controller, with a fixed size and no drawing surface of its own. At a
// pixel ratio of 1 its physical size equals that of its context, so the two cannot disagree about
// the scale.
class TurnedTestView : public app::ILiveView {
public:
    cvngx::Vec2f physicalSize() const override { return {900, 700}; }
    void setSelected(bool) override {}
    cvngx::GuiContext* guiContext() override { return nullptr; }
    cvngx::Graphics* graphics() override { return nullptr; }
    float devicePixelRatio() const override { return 1.0f; }
    std::shared_ptr<cvngx::graphics_context> graphicsContext() override { return context; }

    std::shared_ptr<overlaytest::KeyContext> context = std::make_shared<overlaytest::KeyContext>(900, 700);
};

struct DrawnLine {
    float x1, y1, x2, y2;
};

// Takes the first four arguments of each recorded call as the two end points, in drawing order.
// Calls are not removed from the driver, so a later call returns the earlier lines again.
std::vector<DrawnLine> drawnLines(const gxtest::RecordingDriver& driver)
{
    std::vector<DrawnLine> out;
    for (const auto& call : driver.named("drawLine"))
        out.push_back({call.args[0], call.args[1], call.args[2], call.args[3]});
    return out;
}

struct TurnedViewCase {
    int angle;
    bool hflip;
    bool vflip;
};

// Found by GoogleTest through the argument's type and used to describe the parameter in failure
// messages.
void PrintTo(const TurnedViewCase& view, std::ostream* out)
{
    *out << view.angle << " degrees" << (view.hflip ? ", mirrored left to right" : "")
         << (view.vflip ? ", mirrored top to bottom" : "");
}

std::vector<TurnedViewCase> everyTurnAndFlip()
{
    std::vector<TurnedViewCase> cases;
    // Sixteen cases: each quarter turn with no flip, one flip of either kind, and both.
    for (int angle : {0, 90, 180, 270})
        for (int flips = 0; flips < 4; ++flips)
            cases.push_back({angle, (flips & 1) != 0, (flips & 2) != 0});
    return cases;
}

class ExampleScriptsOnATurnedView : public overlaytest::ScriptHost, public ::testing::WithParamInterface<TurnedViewCase> {
protected:
    static void SetUpTestSuite() { oq_imagesource::init_library(); }

    // The language state is saved in the initialiser, before the body replaces it, and the
    // destructor puts it back for the tests that follow.
    ExampleScriptsOnATurnedView() : savedLanguage(current_language_state())
    {
        VcapLib::TestApi::reset();
        const auto text = testsupport::read_file_bytes(testsupport::bin_directory() / "data" / "en-US.json");
        set_language_state(nlohmann::json::parse(text), L"en-US");
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions return from the function
        // and cannot be used in a constructor.
        EXPECT_TRUE(camera->open(L"SimCam M1280 (0)"));
        const auto format = camera->get_videoformat();
        width = format.width;
        height = format.height;

        const TurnedViewCase view = GetParam();
        controller->setImageSize(width, height);
        controller->setRotation(float(view.angle));
        // The controller offers a toggle here, not a setter, so this relies on each test having a
        // new controller that starts unmirrored.
        if (view.hflip)
            controller->toggleHorizontalFlip();
        if (view.vflip)
            controller->toggleVerticalFlip();
        // Zoomed in and moved, so that no mapping happens to be the identity.
        controller->setZoom(1.5f);
        liveViewObject->drag.raise(liveViewObject.get(), cvngx::Vec2f{-37.0f, 21.0f});
        bound.bind(controller, camera, nullptr);
        // The scripts reach the turned view and the camera through this interface, so it has to be
        // in place before a script is initialised.
        state.appInterface = &bound;

        // A quarter turn swaps the sides: a frame of 640 x 480 would be saved as 480 x 640. Half
        // turns and flips keep them.
        const bool turned = view.angle == 90 || view.angle == 270;
        pictureWidth = float(turned ? height : width);
        pictureHeight = float(turned ? width : height);
        savedContext = std::make_shared<gxtest::FakeContext>(int(pictureWidth), int(pictureHeight));
    }
    ~ExampleScriptsOnATurnedView() override
    {
        // The camera is closed before the simulated devices are reset.
        camera->close();
        VcapLib::TestApi::reset();
        set_language_state(*savedLanguage.json, savedLanguage.code);
    }

    std::unique_ptr<app::LuaScript> example(const std::string& name)
    {
        // Without an overwrite option this throws if the file is already there, so a test can ask
        // for each example once.
        fs::copy_file(testsupport::bin_directory() / "data" / name, scriptFolder() / name);
        auto script = std::make_unique<app::LuaScript>(name);
        script->onInitialize(state);
        return script;
    }

    // Renders on the view and into the saved image; the view's lines are returned taken back to
    // the picture, after checking that they are the saved image's.
    std::vector<DrawnLine> renderBoth(app::LuaScript& script)
    {
        // Neither recording is cleared here, so a second call in the same test would return the
        // lines of both renders.
        script.onRender(state, liveView);
        cvngx::Graphics saved{savedDriver, savedContext};
        script.onRender(state, saved);
        EXPECT_TRUE(errors().empty()) << testing::PrintToString(errors());

        std::vector<DrawnLine> onView;
        for (const DrawnLine& l : drawnLines(*liveDriver)) {
            // Undoes zoom, movement, turn and flips, so both sets of lines are in picture pixels
            // and can be compared directly.
            const cvngx::Vec2f a = controller->viewToImage({l.x1, l.y1});
            const cvngx::Vec2f b = controller->viewToImage({l.x2, l.y2});
            onView.push_back({a.x, a.y, b.x, b.y});
        }
        const std::vector<DrawnLine> inFile = drawnLines(*savedDriver);
        EXPECT_EQ(onView.size(), inFile.size());
        // Limited to the shorter list: a difference in number is already reported above, and the
        // lines both have are still compared.
        for (size_t i = 0; i < std::min(onView.size(), inFile.size()); ++i) {
            const DrawnLine& v = onView[i];
            const DrawnLine& f = inFile[i];
            // The largest difference of any coordinate. End points are compared in drawing order,
            // so a line drawn from its other end would count as different.
            const float apart = std::max({std::abs(v.x1 - f.x1), std::abs(v.y1 - f.y1), std::abs(v.x2 - f.x2),
                                          std::abs(v.y2 - f.y2)});
            EXPECT_LT(apart, 0.01f) << "line " << i << ": view (" << v.x1 << ", " << v.y1 << ")-(" << v.x2 << ", "
                                    << v.y2 << "), saved (" << f.x1 << ", " << f.y1 << ")-(" << f.x2 << ", " << f.y2
                                    << ")";
        }
        // The saved image's lines have not been through the view and back, so the callers can
        // compare them with whole and half pixels without the tolerance used above.
        return inFile;
    }

    LanguageState savedLanguage;
    // Declared before the controller, whose initialiser uses it; members are initialised in the
    // order of their declaration.
    std::shared_ptr<TurnedTestView> liveViewObject = std::make_shared<TurnedTestView>();
    std::shared_ptr<app::LiveViewController> controller = std::make_shared<app::LiveViewController>(liveViewObject);
    std::shared_ptr<app::VideoDeviceController> camera = std::make_shared<app::VideoDeviceController>(false);
    ScriptImpl::ScriptAppInterface bound;
    int width = 0;
    int height = 0;
    float pictureWidth = 0;
    float pictureHeight = 0;
    std::shared_ptr<gxtest::RecordingDriver> savedDriver = std::make_shared<gxtest::RecordingDriver>();
    // Created in the constructor's body, once the size of the turned picture is known.
    std::shared_ptr<gxtest::FakeContext> savedContext;
};

TEST_P(ExampleScriptsOnATurnedView, TheCrosshairCrossesAtThePicturesCentre)
{
    const auto script = example("crosshair.lua");
    // The checks below expect the two lines of this style, the horizontal one first.
    std::dynamic_pointer_cast<helper::listParameter>(script->parameterMap().at(L"Style"))->setValue(L"Cross");
    const std::vector<DrawnLine> arms = renderBoth(*script);
    ASSERT_EQ(arms.size(), 2u);
    const DrawnLine& across = arms[0];
    const DrawnLine& down = arms[1];
    EXPECT_FLOAT_EQ(across.y1, pictureHeight / 2);
    EXPECT_FLOAT_EQ(across.y2, pictureHeight / 2);
    // Only the middle of each arm is checked along its length, so the arms may have any length.
    EXPECT_FLOAT_EQ((across.x1 + across.x2) / 2, pictureWidth / 2);
    EXPECT_FLOAT_EQ(down.x1, pictureWidth / 2);
    EXPECT_FLOAT_EQ(down.x2, pictureWidth / 2);
    EXPECT_FLOAT_EQ((down.y1 + down.y2) / 2, pictureHeight / 2);
}

TEST_P(ExampleScriptsOnATurnedView, TheGridCoversThePictureWithALineThroughItsCentre)
{
    const auto script = example("grid.lua");
    const std::vector<DrawnLine> grid = renderBoth(*script);
    ASSERT_FALSE(grid.empty());
    // The limits start at the opposite sides, so the first line already replaces them and an
    // unreached border shows up as a wrong value.
    float left = pictureWidth, right = 0, top = pictureHeight, bottom = 0;
    bool centreColumn = false, centreRow = false;
    for (const DrawnLine& l : grid) {
        left = std::min({left, l.x1, l.x2});
        right = std::max({right, l.x1, l.x2});
        top = std::min({top, l.y1, l.y2});
        bottom = std::max({bottom, l.y1, l.y2});
        // Both ends must lie on the centre column, so a line that merely crosses it does not
        // count.
        centreColumn |= l.x1 == pictureWidth / 2 && l.x2 == pictureWidth / 2;
        centreRow |= l.y1 == pictureHeight / 2 && l.y2 == pictureHeight / 2;
    }
    EXPECT_EQ(left, 0.0f);
    EXPECT_EQ(right, pictureWidth);
    EXPECT_EQ(top, 0.0f);
    EXPECT_EQ(bottom, pictureHeight);
    EXPECT_TRUE(centreColumn);
    EXPECT_TRUE(centreRow);
}

INSTANTIATE_TEST_SUITE_P(Views, ExampleScriptsOnATurnedView, ::testing::ValuesIn(everyTurnAndFlip()),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique, so the readable text of PrintTo will not do. A view
                             // turned by 90 degrees with both flips becomes Turned90HV.
                             return "Turned" + std::to_string(info.param.angle) + (info.param.hflip ? "H" : "") +
                                 (info.param.vflip ? "V" : "");
                         });

} // namespace
