// The commands that open devices and save images keep the user's files and folders: a picture
// imported again replaces the open one in its own view with its settings kept, and the import
// and save dialogs start in the Pictures folder even on an account that had none.

#include "main_controller_support.h"

#include "helper/directories.h"
#include "helper/utf8.h"
#include "model/video_device_controller.h"
#include "ui/controller/controller_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace {

using namespace uitest;
namespace fs = std::filesystem;

bool invert_enabled(app::VideoDeviceController& device)
{
    for (const auto& filter : device.filters().getFilters()) {
        if (filter->name == L"Invert")
            return filter->isEnabled();
    }
    return false;
}

TEST_F(ControllerTest, ImportingAnOpenPictureAgainShowsItInOneViewWithItsSettingsKept)
{
    build();
    const fs::path png = home_.path() / "still.png";
    model_test::write_test_png(png, 64, 48);
    context->queueDialogAnswer(helper::from_path(png));
    openThroughDialog(L"Import image");
    ASSERT_EQ(view->liveViews.size(), 1u);
    for (const auto& filter : model->selected_device()->filters().getFilters()) {
        if (filter->name == L"Invert")
            filter->setBoolParameter(L"Enabled", true);
    }
    plugin->clear();

    context->queueDialogAnswer(helper::from_path(png));
    openThroughDialog(L"Import image");
    EXPECT_TRUE(view->messageBoxes.empty());
    ASSERT_EQ(view->liveViews.size(), 1u);
    EXPECT_EQ(view->liveViews[0]->device, (cvn_imagesource::DeviceID{helper::from_path(png), L""}));
    EXPECT_EQ(plugin->linesStartingWith("closed "), (std::vector<std::string>{"closed " + png.string()}));
    EXPECT_EQ(plugin->linesStartingWith("opened "), (std::vector<std::string>{"opened " + png.string()}));
    ASSERT_EQ(model->devices().size(), 1u);
    EXPECT_TRUE(invert_enabled(*model->selected_device()));
    EXPECT_TRUE(model->selected_device()->is_live());
}

TEST_F(ControllerTest, TheImportDialogStartsInThePicturesFolderCreatedForIt)
{
    build();
    const fs::path pictures = helper::to_path(helper::special_folder_path(helper::folder_pictures));
    ASSERT_FALSE(fs::exists(pictures));
    openThroughDialog(L"Import image"); // cancelled
    EXPECT_EQ(context->dialogs(), (std::vector<std::wstring>{L"open_file_dialog: Import image"}));
    EXPECT_TRUE(fs::is_directory(pictures));
}

TEST_F(ControllerTest, SaveImageStartsInThePicturesFolderAndCreatesOnlyThatOne)
{
    build();
    openThroughDialog(model_test::sim_colour);
    // The dialog comes after the snap, which the fixture keeps from giving up on a busy machine.
    ASSERT_TRUE(tickUntil([&] { return plugin->images.load() >= 1; }));
    const fs::path pictures = helper::to_path(helper::special_folder_path(helper::folder_pictures));
    ASSERT_FALSE(fs::exists(pictures));

    view->save_image_clicked.raise(view.get()); // the dialog is cancelled
    EXPECT_EQ(helper::to_path(model->image_directory), pictures);
    EXPECT_TRUE(fs::is_directory(pictures));
    EXPECT_TRUE(view->messageBoxes.empty());

    // A folder the user chose before, gone since: the dialog copes with it, nothing is created.
    const fs::path chosen = home_.path() / "Chosen";
    model->image_directory = helper::from_path(chosen);
    view->save_image_clicked.raise(view.get());
    EXPECT_FALSE(fs::exists(chosen));
    EXPECT_EQ(context->dialogs().size(), 2u);
}

// The Pictures folder is a symbolic link to a folder that is gone: the save dialog would open
// elsewhere (the home folder) and the picture would land there unnoticed. The save is refused
// with the box that names the folder, as a sequence's start is.
TEST_F(ControllerTest, SaveImageIntoAPicturesFolderThatLinksToNowhereIsRefusedNamingTheFolder)
{
    build();
    openThroughDialog(model_test::sim_colour);
    ASSERT_TRUE(tickUntil([&] { return plugin->images.load() >= 1; }));
    const fs::path pictures = helper::to_path(helper::special_folder_path(helper::folder_pictures));
    fs::create_directory_symlink(home_.path() / "Bilder auf dem Stick", pictures);
    const size_t dialogs = context->dialogs().size();
    context->queueDialogAnswer(helper::from_path(home_.path() / "shot.png"));

    view->save_image_clicked.raise(view.get());
    EXPECT_EQ(context->dialogs().size(), dialogs);
    ASSERT_EQ(view->messageBoxes.size(), 1u);
    EXPECT_EQ(view->messageBoxes[0].title, Localization::getString("Messages/ErrorMessageTitle"));
    EXPECT_EQ(view->messageBoxes[0].text,
              app::controller::formatted("Messages/ImageFolderUnreadable", helper::from_path(pictures)));
    EXPECT_TRUE(model->wait_images_written(std::chrono::minutes(1)));
    EXPECT_FALSE(fs::exists(home_.path() / "shot.png"));
    EXPECT_TRUE(fs::is_symlink(pictures));
    EXPECT_FALSE(fs::exists(home_.path() / "Bilder auf dem Stick"));
}

} // namespace
