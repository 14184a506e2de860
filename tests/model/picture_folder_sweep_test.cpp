// A save that a kill cut short leaves its temporary file beside the user's pictures (up to the
// size of a picture each). The next start clears the folders pictures are saved to, the chosen
// image folder, the Pictures folder and each device's sequence folder, and leaves a picture
// another instance is still writing and one written since the start.

#include "model/main_model.h"

#include "helper/files.h"
#include "helper/utf8.h"
#include "model/image_sequence.h"

#include "main_model_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace model_test;

// A temporary file as a killed save leaves it, begun an hour ago.
fs::path killed_save(const fs::path& folder, const std::string& name)
{
    fs::create_directories(folder);
    const fs::path file = folder / (name + ".tmp-0123456789ab");
    testsupport::write_file_bytes(file, std::string(4096, 'p'));
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
    return file;
}

class PictureFolderSweep : public ModelFixture {};

TEST_F(PictureFolderSweep, StartUpClearsTheImageFolderAndThePicturesFolder)
{
    const fs::path chosen = home_ / "Mikroskop Bilder";
    const fs::path pictures = home_ / "Pictures";
    const fs::path in_chosen = killed_save(chosen, "shot.png");
    const fs::path in_pictures = killed_save(pictures, "snap.jpg");
    // Another instance's save under way, begun before this start too.
    fs::path writing;
    const int fd = helper::open_temporary(chosen / "series_0001.png", writing);
    ASSERT_GE(fd, 0);
    fs::last_write_time(writing, fs::file_time_type::clock::now() - std::chrono::hours(1));
    testsupport::write_file_bytes(settings_dir() / app::MainModel::settings_file_name,
                                  R"({"application-settings": {"image_directory": ")" + chosen.string() +
                                      R"(", "devices": []}})");

    model.load_application_settings();
    EXPECT_EQ(model.image_directory, helper::from_path(chosen));
    EXPECT_FALSE(fs::exists(in_chosen));
    EXPECT_FALSE(fs::exists(in_pictures));
    EXPECT_TRUE(fs::exists(writing));
    ::close(fd);
}

TEST_F(PictureFolderSweep, WithoutASettingsFileThePicturesFolderIsCleared)
{
    const fs::path in_pictures = killed_save(home_ / "Pictures", "snap.png");
    model.load_application_settings();
    EXPECT_FALSE(fs::exists(in_pictures));
}

// A series killed while it wrote an image left the image's temporary file in its own folder,
// which is neither the image folder nor the Pictures folder.
TEST_F(PictureFolderSweep, OpeningADeviceClearsItsSequenceFolder)
{
    const fs::path series = home_ / "Reihe 7";
    const fs::path killed = killed_save(series, "Image_3.png");
    fs::path writing; // another instance's series, begun before this start
    const int fd = helper::open_temporary(series / "Image_9.png", writing);
    ASSERT_GE(fd, 0);
    fs::last_write_time(writing, fs::file_time_type::clock::now() - std::chrono::hours(1));
    const fs::path recent = series / "Image_4.png.tmp-00000000000a"; // written since this start
    testsupport::write_file_bytes(recent, "p");
    app::ImageSequence stored;
    app::SequenceViewData settings = stored.getSettings();
    settings.targetDirectory = helper::from_path(series);
    stored.setSettings(settings);
    fs::create_directories(settings_dir());
    testsupport::write_file_bytes(settings_dir() / "Fake A (1)_sequence.json", stored.serialize());

    open_fake(L"Fake A");
    ASSERT_EQ(model.selected_instance()->sequence.getSettings().targetDirectory, helper::from_path(series));
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(writing));
    EXPECT_TRUE(fs::exists(recent));
    ::close(fd);
}

} // namespace
