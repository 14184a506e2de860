// What write_file does for the settings folder: a second instance writes none of the settings
// of the instance that owns the folder, and the files whose last write failed are known, with
// the system's reason, so that the user can be told once.

#include "helper/damaged_file.h"
#include "helper/files.h"
#include "helper/settings_folder.h"
#include "helper/utf8.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

std::wstring wide(const fs::path& p)
{
    return helper::from_path(p);
}

// Names the folder for the test, and forgets it afterwards.
class SettingsFolder : public ::testing::Test {
protected:
    SettingsFolder() { helper::set_settings_folder(folder); }
    ~SettingsFolder() override
    {
        helper::test_seams::set_write_fault(nullptr);
        helper::set_settings_folder({});
    }

    testsupport::TempDir tmp{"dodadar-settings"};
    fs::path folder = tmp.path();
};

TEST_F(SettingsFolder, ASecondInstanceWritesNoneOfTheSettings)
{
    testsupport::write_file_bytes(folder / "window_settings.json", "first's");
    testsupport::write_file_bytes(folder / "broken.json", "{");
    fs::create_directory(folder / "scripts");
    helper::refuse_settings_writes(true);

    helper::write_file(wide(folder / "window_settings.json"), "second's");
    helper::write_file(wide(folder / "configuration.json"), "second's");
    EXPECT_FALSE(helper::keep_damaged_file(folder / "broken.json", "not JSON"));
    EXPECT_EQ(testsupport::read_file_bytes(folder / "window_settings.json"), "first's");
    EXPECT_FALSE(fs::exists(folder / "configuration.json"));
    EXPECT_EQ(testsupport::read_file_bytes(folder / "broken.json"), "{");
    EXPECT_FALSE(fs::exists(folder / "broken.json.bak"));
    EXPECT_FALSE(helper::settings_not_saved()) << "refused writes are no failures";

    // What lies elsewhere is the user's, written as always.
    helper::write_file(wide(tmp / "scripts" / "mine.lua"), "-- mine");
    EXPECT_EQ(testsupport::read_file_bytes(tmp / "scripts" / "mine.lua"), "-- mine");

    helper::refuse_settings_writes(false);
    helper::write_file(wide(folder / "window_settings.json"), "owner's");
    EXPECT_EQ(testsupport::read_file_bytes(folder / "window_settings.json"), "owner's");
}

TEST_F(SettingsFolder, TheFilesWhoseLastWriteFailedAreKnownWithTheReason)
{
    EXPECT_FALSE(helper::settings_not_saved());
    helper::test_seams::set_write_fault([](const fs::path& target) { return target.filename() != "ok.json"; });
    for (const char* name : {"window_settings.json", "configuration.json", "ok.json"}) {
        try {
            helper::write_file(wide(folder / name), "new");
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(": No space left on device"), std::string::npos) << e.what();
        }
    }
    // Elsewhere: not a settings file.
    fs::create_directory(folder / "sub");
    EXPECT_THROW(helper::write_file(wide(folder / "sub" / "a.json"), "x"), std::runtime_error);

    auto unsaved = helper::settings_not_saved();
    ASSERT_TRUE(unsaved);
    EXPECT_EQ(unsaved->folder, folder);
    EXPECT_EQ(unsaved->files, 2u);
    EXPECT_EQ(unsaved->reason, "No space left on device");

    // Written after all: made up for.
    helper::test_seams::set_write_fault(nullptr);
    helper::write_file(wide(folder / "window_settings.json"), "new");
    unsaved = helper::settings_not_saved();
    ASSERT_TRUE(unsaved);
    EXPECT_EQ(unsaved->files, 1u);
    helper::write_file(wide(folder / "configuration.json"), "new");
    EXPECT_FALSE(helper::settings_not_saved());

    // A folder that cannot be written gives its own reason.
    helper::set_settings_folder(folder / "gone");
    EXPECT_THROW(helper::write_file(wide(folder / "gone" / "window_settings.json"), "x"), std::runtime_error);
    unsaved = helper::settings_not_saved();
    ASSERT_TRUE(unsaved);
    EXPECT_EQ(unsaved->reason, "No such file or directory");
}

} // namespace
