// Replacing the shown device by another through the Device tab, as the main controller tells
// the plug-ins: a change whose new device does not open leaves nothing pending, so the old
// device's objects stay shown and its next close writes its configuration.

#include "measure_plugin_support.h"

#include "helper/utf8.h"
#include "plugins/measure/core/microscope.h"
#include "plugins/measure/core/shape_objects.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

using namespace measuretest;

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kLine = 0xFF00FF00;

// The selected microscope the device's configuration file names; empty without a file.
std::string selectedMicroscopeInFile(const fs::path& file)
{
    std::ifstream in(file);
    if (!in)
        return {};
    return nlohmann::json::parse(in).at("selected-microscope").get<std::string>();
}

} // namespace

class MeasureDeviceChange : public MeasureTest {
protected:
    void SetUp() override
    {
        MeasureTest::SetUp();
        look.setColor(L"LineColor", kLine);
        look.setInt(L"LineWidth", 3);
        look.setBool(L"ShowScaleBar", false);
        look.setBool(L"ShowOverlay", true);
        look.setBool(L"ShowLengthMeasurand", false); // no label over the line
        buildMeasure();
        v = open(model_test::sim_colour);
        ASSERT_NE(v, nullptr);
        ws = workspace(v);
        configFile = settings_dir() / "measure-config-SimCam C2592 (1a2b3c4d).json";
    }
    // Chooses in the Device tab an image file that cannot be read.
    void changeToABrokenPicture()
    {
        const fs::path broken = home_.path() / "broken.png";
        std::ofstream(broken) << "not a picture";
        context->queueDialogAnswer(helper::from_path(broken));
        ASSERT_TRUE(list("Menu/Items/SelectDevice")->choose(L"Import image"));
        ASSERT_EQ(view->messageBoxes.size(), 1u);
        ASSERT_EQ(model->selected_device()->device_id(), v->device);
    }
    // Closes the device as the user does; true when its workspace ended with it.
    bool closeDevice()
    {
        std::weak_ptr<app::MeasureWorkspace> weak = ws;
        ws.reset();
        controller->close_selected_device();
        return weak.expired();
    }

    ScopedAppearance look;
    app::ILiveView* v = nullptr;
    std::shared_ptr<app::MeasureWorkspace> ws;
    fs::path configFile;
};

TEST_F(MeasureDeviceChange, AChangeThatFailsToOpenLeavesTheObjectsShownAndTheCloseWrites)
{
    measure->selectTool(Dodadar::TypeLine);
    click(v, {100, 200});
    click(v, {300, 200});
    ASSERT_EQ(ws->objects().size(), 1u);
    ws->selectedMicroscope()->setName(L"Edited");

    changeToABrokenPicture();
    EXPECT_TRUE(ws->objectsValid());
    Target picture;
    renderOffscreen(v, picture);
    EXPECT_EQ(picture.at(200, 200) & 0xFFFFFFu, kLine & 0xFFFFFFu);

    EXPECT_TRUE(closeDevice());
    EXPECT_EQ(selectedMicroscopeInFile(configFile), "Edited");
    // Opened again, the device reads what its close wrote.
    v = open(model_test::sim_colour);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(workspace(v)->selectedMicroscope()->name(), L"Edited");
    EXPECT_TRUE(workspace(v)->objects().empty());
}

// The device at 2560 × 1920 replaced by one at 1280 × 960: the drawings are halved with it, and
// an undone step comes back halved too, on the picture.
TEST_F(MeasureDeviceChange, UndoAfterAChangeToASmallerDeviceBringsTheStepBackInItsPicture)
{
    ASSERT_TRUE(list("Menu/Items/Resolution")->choose(L"2560x1920"));
    ASSERT_EQ(measure->formatSize(v->device), (cvngx::Vec2f{2560, 1920}));
    ws->addObject(std::make_shared<Dodadar::LineObject>(ws.get(), std::vector<cvngx::Vec2f>{{256, 192}, {1280, 192}}));
    ws->addObject(std::make_shared<Dodadar::LineObject>(ws.get(), std::vector<cvngx::Vec2f>{{256, 400}, {2400, 1800}}));

    ASSERT_TRUE(list("Menu/Items/SelectDevice")->choose(model_test::sim_mono));
    const cvn_imagesource::DeviceID mono = model->selected_device()->device_id();
    ASSERT_EQ(mono.display_name(), model_test::sim_mono);
    ASSERT_EQ(measure->formatSize(mono), (cvngx::Vec2f{1280, 960}));
    ASSERT_EQ(measure->getWorkspace(mono), ws) << "the drawings carried over";

    measure->onUndoClicked();
    ASSERT_EQ(ws->objects().size(), 1u);
    const auto& line = dynamic_cast<Dodadar::LineObject&>(*ws->objects()[0]);
    EXPECT_NEAR(line.points()[0].x, 128.f, 1e-3f);
    EXPECT_NEAR(line.points()[0].y, 96.f, 1e-3f);
    EXPECT_NEAR(line.points()[1].x, 640.f, 1e-3f);
    EXPECT_NEAR(line.points()[1].y, 96.f, 1e-3f);
    EXPECT_NEAR(line.length() * ws->dotsPerUnit(), 512.f, 1e-3f);
}

// A change that one plug-in heard start and never end concerns that plug-in only.
TEST_F(MeasureDeviceChange, AnotherInstancesPendingChangeLeavesThisOneAlone)
{
    app::PluginMeasure other(nullptr);
    other.onDeviceChanging();
    ws->selectedMicroscope()->setName(L"Edited");
    EXPECT_TRUE(closeDevice());
    EXPECT_EQ(selectedMicroscopeInFile(configFile), "Edited");
}
