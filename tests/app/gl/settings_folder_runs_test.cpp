// The settings folder as the program itself uses it, started as a user starts it and driven
// through the X protocol: a second instance on the same folder is told that its changes will not
// be saved and writes none; the new instance of a language switch is no second instance; and
// settings that cannot be written at the end (a full disk) are told in a box before the program
// exits, while the old files stay as they were.

#include "program_run.h"
#include "x_client.h"

#include "support/fixtures.h"
#include "ui_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace programrun;

// The settings files with their bytes; the log and the lock file, which every instance writes
// or holds, are left out.
std::map<std::string, std::string> settingsFiles(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.rfind("log", 0) != 0 && name != "instance.lock")
            files[name] = readText(entry.path());
    }
    return files;
}

// The first instance of the run, once its window is shown and loaded; a process id of 0 when not.
struct Shown {
    long pid = 0;
    xclient::WindowId window = 0;
};

Shown startShown(const xclient::Session& x, ProgramRun& run)
{
    Shown shown;
    const long pid = run.start();
    if (pid == 0)
        return shown;
    const xclient::WindowId window = x.waitForWindow(pid, window_title);
    if (window != 0 && waitUntil([&] { return occurrences(run.output(), "mainview_on_load") == 1; }, 30s))
        shown = {pid, window};
    return shown;
}

class SettingsFolderRuns : public uitest::QtTest {};

TEST_F(SettingsFolderRuns, ASecondInstanceIsToldAndWritesNoSettings)
{
    xclient::Session x;
    ASSERT_TRUE(x.ok());
    ProgramRun run;
    const Shown shown = startShown(x, run);
    ASSERT_NE(shown.pid, 0) << run.output();
    const xclient::WindowId firstWindow = shown.window;

    const long second = run.startAnother("second.txt");
    ASSERT_NE(second, 0);
    const xclient::WindowId secondWindow = x.waitForWindow(second, window_title);
    ASSERT_NE(secondWindow, 0u);
    // The notice stands in a box of its own beside the window.
    EXPECT_NE(x.waitForWindow(second, "Error", 20s), 0u) << run.outputOf("second.txt");
    ASSERT_TRUE(waitUntil([&] { return occurrences(run.outputOf("second.txt"), "mainview_on_load") == 1; }, 30s));
    EXPECT_NE(run.outputOf("second.txt")
                  .find("Another instance of the program is using the settings in '" + run.settings().string() + "'"),
              std::string::npos)
        << run.outputOf("second.txt");

    const auto before = settingsFiles(run.settings());
    x.close(secondWindow);
    EXPECT_EQ(run.anotherExitCode(), 0) << run.outputOf("second.txt");
    EXPECT_EQ(settingsFiles(run.settings()), before) << "the second instance wrote settings";
    EXPECT_NE(run.outputOf("second.txt").find("Not saved, as another instance of the program owns the settings"),
              std::string::npos);

    // The first one is the owner: its settings are written when it closes.
    fs::remove(run.settings() / "window_settings.json");
    x.close(firstWindow);
    EXPECT_EQ(run.firstExitCode(), 0) << run.output();
    EXPECT_TRUE(fs::exists(run.settings() / "window_settings.json"));
    EXPECT_EQ(run.output().find("Another instance of the program"), std::string::npos) << run.output();
}

TEST_F(SettingsFolderRuns, TheNewInstanceOfALanguageSwitchOwnsTheSettings)
{
    xclient::Session x;
    ASSERT_TRUE(x.ok());
    ProgramRun run;
    const Shown shown = startShown(x, run);
    ASSERT_NE(shown.pid, 0) << run.output();
    const long first = shown.pid;
    const xclient::WindowId window = shown.window;

    chooseLanguage(x, first, window, L"German");
    ASSERT_TRUE(waitUntil([&] { return occurrences(run.output(), "mainview_on_load") == 2; }, 30s)) << run.output();
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto pids = instancesIn(run.folder());
            return pids.size() == 1 && pids[0] != first;
        },
        20s));
    const long renewed = instancesIn(run.folder()).at(0);
    const xclient::WindowId renewedWindow = x.waitForWindow(renewed, window_title);
    ASSERT_NE(renewedWindow, 0u);
    EXPECT_EQ(run.firstExitCode(), 0) << run.output();
    const std::string output = run.output();
    EXPECT_EQ(output.find("Another instance of the program"), std::string::npos) << output;
    // The old instance let the settings go after its last write, and only then started the new one.
    const size_t free = output.find("The settings folder is free for another instance");
    const size_t started = output.find("Restart application: ");
    ASSERT_NE(started, std::string::npos);
    EXPECT_LT(free, started) << output;

    fs::remove(run.settings() / "window_settings.json");
    x.close(renewedWindow);
    ASSERT_TRUE(waitUntil([&] { return instancesIn(run.folder()).empty(); }, 60s));
    const auto saved = nlohmann::json::parse(readText(run.settings() / "window_settings.json"));
    EXPECT_EQ(saved.at("language"), "de-DE");
}

// The settings folder on a small file system of its own, filled while the program runs: the
// writes at the end fail as on a full disk.
class FullSettingsDisk : public uitest::QtTest {
protected:
    void TearDown() override
    {
        if (mounted)
            ::umount2(run.settings().c_str(), MNT_DETACH);
        uitest::QtTest::TearDown();
    }

    bool mount()
    {
        fs::create_directories(run.settings());
        mounted = ::geteuid() == 0
            && ::mount("dodadar-settings", run.settings().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m") == 0;
        return mounted;
    }

    // Writes a file until the file system refuses another byte.
    void fill()
    {
        std::FILE* f = std::fopen((run.settings() / "filler").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::setvbuf(f, nullptr, _IONBF, 0);
        const std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
        }
        while (std::fputc('x', f) != EOF) {
        }
        std::fclose(f);
    }

    ProgramRun run;
    bool mounted = false;
};

TEST_F(FullSettingsDisk, TheProgramSaysSoOnceBeforeItExitsAndTheOldFilesStay)
{
    if (!mount())
        GTEST_SKIP() << "a file system cannot be mounted here";
    xclient::Session x;
    ASSERT_TRUE(x.ok());
    const std::string old = R"({"language": "en-US", "position-size": {"position": {"x": 40, "y": 30}, )"
                            R"("size": {"x": 900, "y": 700}}})";
    testsupport::write_file_bytes(run.settings() / "window_settings.json", old);
    const Shown shown = startShown(x, run);
    ASSERT_NE(shown.pid, 0) << run.output();
    const long pid = shown.pid;
    const xclient::WindowId window = shown.window;

    fill();
    x.close(window);
    // The box comes while the program still runs, and the program ends when the user closed it.
    const xclient::WindowId box = x.waitForWindow(pid, "Error", 20s);
    ASSERT_NE(box, 0u) << run.output();
    EXPECT_TRUE(x.windowsOf(pid, window_title).empty());
    EXPECT_EQ(run.firstExitCode(2s), -1000) << "ended before the user read the box";
    x.close(box);
    EXPECT_EQ(run.firstExitCode(), 0) << run.output();

    const std::string output = run.output();
    EXPECT_EQ(occurrences(output, "settings file(s) not saved"), 1u) << output;
    EXPECT_NE(output.find("The settings could not be saved in the folder " + run.settings().string() +
                          ": No space left on device."),
              std::string::npos)
        << output;
    // Every line about a file that could not be written says why.
    for (const std::string failed : {"Failed to write to : ", "Failed to open for write : "}) {
        for (size_t at = output.find(failed); at != std::string::npos; at = output.find(failed, at + 1)) {
            const std::string line = output.substr(at, output.find('\n', at) - at);
            EXPECT_NE(line.find(": No space left on device"), std::string::npos) << line;
        }
    }
    EXPECT_NE(output.find("Failed to write to : " + (run.settings() / "window_settings.json").string()),
              std::string::npos)
        << output;
    EXPECT_EQ(readText(run.settings() / "window_settings.json"), old);
}

} // namespace
