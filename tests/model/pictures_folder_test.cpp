// The user's Pictures folder, where sequences and saved images go by default, may be missing on a
// fresh account: the program creates it when it first needs it, and never creates a folder the
// user chose.

#include "model/image_sequence.h"

#include "helper/directories.h"
#include "helper/utf8.h"

#include "model_test_kit.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace model_test;

class PicturesFolder : public ModelTest {
protected:
    fs::path pictures() const { return helper::to_path(helper::special_folder_path(helper::folder_pictures)); }
};

TEST_F(PicturesFolder, ASequenceWithTheDefaultFolderCreatesItWhenItStartsOrTakesAHotKeyShot)
{
    struct Case {
        const char* name;
        bool hot_key;          // else the series starts
        const char* user_dirs; // the account's XDG user folders; none: the Pictures folder of home
        const char* folder;    // below home
    };
    const Case cases[] = {
        {"start", false, nullptr, "Pictures"},
        {"hot key", true, nullptr, "Pictures"},
        {"start, XDG folder", false, "XDG_PICTURES_DIR=\"$HOME/Bilder/Kamera\"\n", "Bilder/Kamera"},
    };
    for (const auto& c : cases) {
        fs::remove_all(home_ / "Pictures");
        fs::remove_all(home_ / "Bilder");
        fs::create_directories(home_ / ".config");
        if (c.user_dirs)
            testsupport::write_file_bytes(home_ / ".config" / "user-dirs.dirs", c.user_dirs);
        else
            fs::remove(home_ / ".config" / "user-dirs.dirs");
        ASSERT_EQ(pictures(), home_ / c.folder) << c.name;

        app::ImageSequence sequence;
        ASSERT_EQ(helper::to_path(sequence.getSettings().targetDirectory), pictures()) << c.name;
        if (c.hot_key)
            sequence.triggerHotkey();
        else
            EXPECT_NO_THROW(sequence.start()) << c.name;
        EXPECT_TRUE(sequence.isRunning()) << c.name;
        EXPECT_TRUE(fs::is_directory(pictures())) << c.name;
    }
}

TEST_F(PicturesFolder, AFolderTheUserChoseIsNeverCreated)
{
    app::ImageSequence sequence;
    auto settings = sequence.getSettings();
    settings.targetDirectory = helper::from_path(home_ / "Chosen");
    sequence.setSettings(settings);
    EXPECT_THROW(sequence.start(), fs::filesystem_error);
    sequence.triggerHotkey();
    EXPECT_FALSE(fs::exists(home_ / "Chosen"));
    EXPECT_FALSE(fs::exists(pictures()));
}

} // namespace
