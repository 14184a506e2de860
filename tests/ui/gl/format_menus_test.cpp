// The Device tab's format menus in the running window, chosen from as the user chooses: after a
// binning mode is chosen, the Pixel Format menu offers the formats of that mode, and a format
// chosen from it is the one the camera then streams.

#include "helper/localization.h"
#include "imagetypes/image_types.h"
#include "model/main_model.h"
#include "model/video_device_controller.h"
#include "ui/chrome/qt_menu_button.h"
#include "ui/controller/main_view_controller.h"
#include "ui/window/qt_main_view.h"

#include "program_context_test.h"
#include "running_program.h"

#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace format_menus {

const std::wstring colourCamera = L"SimCam C2592 (1a2b3c4d)";

class FormatMenus : public uitest::ProgramContextTest {
protected:
    static app::QtMenuListButton* menu(uitest::RunningProgram& program, const char* key)
    {
        return dynamic_cast<app::QtMenuListButton*>(program.window->addMenuListButton(
            Localization::getString("Menu/Tab/Device"), Localization::getString("Menu/Group/DeviceSettings"),
            Localization::getString(key)));
    }

    // The menu's entries as the window shows them, the checked one in brackets.
    static std::vector<std::string> entries(uitest::RunningProgram& program, const char* key)
    {
        std::vector<std::string> shown;
        for (const QAction* action : menu(program, key)->dropDownMenu()->actions())
            shown.push_back((action->isChecked() ? "[" + action->text() + "]" : action->text()).toStdString());
        return shown;
    }

    // Chooses the entry of that text in the menu, as a click on it does.
    static ::testing::AssertionResult choose(uitest::RunningProgram& program, const char* key, const QString& entry)
    {
        for (QAction* action : menu(program, key)->dropDownMenu()->actions()) {
            if (action->text() == entry) {
                action->trigger();
                return ::testing::AssertionSuccess();
            }
        }
        return ::testing::AssertionFailure() << "no " << entry.toStdString() << " in " << key;
    }
};

TEST_F(FormatMenus, ThePixelFormatMenuOffersTheFormatsOfTheChosenBinningMode)
{
    uitest::RunningProgram program(40, 40, 1000, 760);
    program.controller->open_device_by_name(colourCamera);
    const auto device = program.model->selected_device();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(entries(program, "Menu/Items/Pixelformat"), (std::vector<std::string>{"[RGB32]", "RGB24", "RGB64"}));

    ASSERT_TRUE(choose(program, "Menu/Items/BinningFactor", "Binning 2x"));
    ASSERT_EQ(device->get_BinningMode(), "Binning 2x");
    EXPECT_EQ(entries(program, "Menu/Items/Pixelformat"), std::vector<std::string>{"[RGB32]"});

    ASSERT_TRUE(choose(program, "Menu/Items/BinningFactor", "Binning Disabled"));
    ASSERT_EQ(device->get_BinningMode(), "Binning Disabled");
    ASSERT_EQ(entries(program, "Menu/Items/Pixelformat"), (std::vector<std::string>{"[RGB32]", "RGB24", "RGB64"}));

    ASSERT_TRUE(choose(program, "Menu/Items/Pixelformat", "RGB24"));
    EXPECT_EQ(device->get_videoformat().type, cvn_imagesource::RGB24);
    EXPECT_EQ(entries(program, "Menu/Items/Pixelformat"), (std::vector<std::string>{"RGB32", "[RGB24]", "RGB64"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return device->is_live() && device->current_fps.load() > 0.0f; }, 30000));
}

} // namespace format_menus
