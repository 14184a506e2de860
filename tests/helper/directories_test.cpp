/*
 * Checks how the directory functions derive their paths from HOME and the XDG variables, from the
 * place of the running program, and from process-wide values that can be set. The environment
 * tests build a FreshAccount first and then set XDG_CONFIG_HOME over it where a case needs that.
 * Tests that change the data, local or resource directory hold a SavedDirectories, declared before
 * anything else so that it writes the old values back last. Results come as wide strings and are
 * mostly compared as paths, after helper::to_path.
 */
#include "helper/directories.h"

#include "helper/files.h"
#include "helper/product.h"
#include "helper/utf8.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Must equal product_version_string() exactly, since the tests below append it to the config
// folder; when the version changes, this text has to change with it.
const std::string product = "OQ Dodadar 3.0.0.521";

// A fresh account: HOME points into a temporary folder and no XDG variable is set.
struct FreshAccount {
    // Declared first because home is initialised from its path, and members are initialised in the
    // order of their declaration.
    testsupport::TempDir tmp;
    testsupport::ScopedEnv home{"HOME", tmp.path().string()};
    testsupport::ScopedEnv config{"XDG_CONFIG_HOME", std::nullopt};
    testsupport::ScopedEnv data{"XDG_DATA_HOME", std::nullopt};
};

TEST(Directories, ProductStringNamesTheSettingsDirectory)
{
    EXPECT_EQ(helper::product_version_string(), product);
}

TEST(Directories, SettingsDirectoryIsCreatedWithEveryMissingParent)
{
    FreshAccount account;
    const fs::path config = account.tmp / "not" / "yet" / "there";
    // Overrides the unset variable of account; being declared later, it is also destroyed before
    // it.
    testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", config.string());

    const std::wstring dir = settings_directory();
    EXPECT_EQ(helper::to_path(dir), config / product);
    EXPECT_TRUE(fs::is_directory(config / product));
    EXPECT_EQ(settings_directory(), dir); // and found again
}

TEST(Directories, SettingsDirectoryWithoutXdgConfigHomeIsUnderDotConfig)
{
    FreshAccount account; // no ~/.config yet
    EXPECT_EQ(helper::to_path(settings_directory()), account.tmp / ".config" / product);
    EXPECT_TRUE(fs::is_directory(account.tmp / ".config" / product));
}

TEST(Directories, SettingsDirectoryThatExistsAsAFileIsReturned)
{
    FreshAccount account;
    testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", account.tmp.path().string());
    // A regular file already holds the directory's name. The call still returns that path without
    // an error, so a returned path is no proof of a directory.
    std::ofstream(account.tmp / product) << "x";
    EXPECT_EQ(helper::to_path(settings_directory()), account.tmp / product);
}

TEST(Directories, SettingsDirectoryUnderAFileCannotBeQueried)
{
    FreshAccount account;
    std::ofstream(account.tmp / "plain-file") << "x";
    testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", (account.tmp / "plain-file").string());
    try {
        settings_directory();
        ADD_FAILURE() << "no error";
    } catch (const fs::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("exists"), std::string::npos) << e.what();
        // The error carries the full settings path that was asked for, not the plain file that
        // stands in the way.
        EXPECT_EQ(e.path1(), account.tmp / "plain-file" / product);
    }
}

TEST(Directories, KnownFoldersFollowTheUsersFolders)
{
    FreshAccount account;
    testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", (account.tmp / "cfg").string());
    const fs::path home = account.tmp.path();
    struct Case {
        int number;
        fs::path folder;
    };
    // 26 follows the XDG_CONFIG_HOME set above, while 28 falls back to .local/share under HOME
    // because account leaves XDG_DATA_HOME unset. Numbers without a folder, here 7, 0 and -1, give
    // an empty string and no error.
    const Case cases[] = {
        {5, home / "Documents"},
        {26, home / "cfg"},
        {28, home / ".local" / "share"},
        {39, home / "Pictures"},
        {7, {}},
        {0, {}},
        {-1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(helper::to_path(helper::special_folder_path(c.number)), c.folder);
    }
    EXPECT_FALSE(helper::special_folder_path(35).empty());
}

TEST(Directories, ExecutableDirectoryHoldsTheRunningProgram)
{
    // The data and resource checks read process-wide values, so they hold only if tests that ran
    // earlier in the same process have put theirs back.
    EXPECT_EQ(helper::to_path(executable_directory()), testsupport::bin_directory());
    // Until start-up records others, data and resources are read from data/ beside it.
    EXPECT_EQ(helper::to_path(helper::data_directory()), testsupport::bin_directory() / "data");
    EXPECT_EQ(helper::to_path(get_resource_directory()), testsupport::bin_directory() / "data");
}

// Puts the process-wide directories back after a test changed them.
struct SavedDirectories {
    // These initialisers run at construction, so the object has to exist before a test's first set
    // call; made later, it would save the changed values.
    std::wstring data = helper::data_directory();
    std::wstring local = helper::local_directory();
    std::wstring resources = get_resource_directory();
    ~SavedDirectories()
    {
        helper::set_app_directories(data, local);
        set_resource_directory(resources);
    }
};

TEST(Directories, ExistingLocalDirectoryIsProbedWithAnEmptyFile)
{
    SavedDirectories saved;
    testsupport::TempDir tmp;
    const fs::path local = tmp / "OQ Dodadar \u00E4";
    fs::create_directory(local);
    // Old content makes the size check below tell something: 0 bytes means the probe emptied this
    // very file, and it is left in place afterwards.
    std::ofstream(local / "write-test") << "old content";

    helper::set_app_directories(helper::from_path(tmp / "data"), helper::from_path(local));
    EXPECT_EQ(helper::to_path(helper::data_directory()), tmp / "data");
    EXPECT_EQ(helper::to_path(helper::local_directory()), local);
    EXPECT_TRUE(helper::local_directory_writable());
    ASSERT_TRUE(fs::exists(local / "write-test"));
    EXPECT_EQ(fs::file_size(local / "write-test"), 0u);
}

TEST(Directories, MissingLocalDirectoryIsNotCreated)
{
    SavedDirectories saved;
    testsupport::TempDir tmp;
    helper::set_app_directories(helper::from_path(tmp / "data"), helper::from_path(tmp / "absent"));
    EXPECT_FALSE(helper::local_directory_writable());
    EXPECT_FALSE(fs::exists(tmp / "absent"));
}

TEST(Directories, ResourceFilesAreReadFromTheResourceDirectory)
{
    SavedDirectories saved;
    testsupport::TempDir tmp;
    // Six bytes with two CR LF pairs go to disk; the loader turns each pair into LF and returns
    // four.
    std::ofstream(tmp / "windows10.json", std::ios::binary) << "{\r\n}\r\n";
    set_resource_directory(helper::from_path(tmp.path()));
    EXPECT_EQ(helper::to_path(get_resource_directory()), tmp.path());
    EXPECT_EQ(load_resource_file(L"windows10.json"), "{\n}\n");
}

} // namespace
