// Files the program hands to the desktop: the help document (the title bar's help button) and an
// overlay script (what Edit Script asks the application context for), in the running window, in
// a session without a desktop as on a Debian machine set up by scripts/setup.sh. xdg-open looks
// for the program set up for the file's kind in XDG folders of the test's own, and no browser is
// there; when nothing opens the file, a box names it and says why.

#include "helper/application_context.h"
#include "helper/localization.h"
#include "helper/utf8.h"
#include "ui/chrome/title_bar.h"
#include "ui/controller/controller_support.h"
#include "ui/window/qt_main_view.h"

#include "program_context_test.h"
#include "running_program.h"
#include "support/fixtures.h"

#include <QtCore/QStandardPaths>
#include <QtTest/QTest>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace opening_files {

namespace fs = std::filesystem;

// Only a hang misses it.
constexpr std::chrono::seconds HangLimit{60};

fs::path helpDocument()
{
    return testsupport::bin_directory() / "doc" / "OQ Dodadar 3.0 Help.html";
}

std::string contentsOf(const fs::path& file)
{
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The processes this one started that are still running (or not yet reaped).
std::vector<std::string> childProcesses()
{
    std::vector<std::string> children;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/self/task", error)) {
        std::istringstream ids(contentsOf(task.path() / "children"));
        for (std::string id; ids >> id;)
            children.push_back(id);
    }
    return children;
}

// What the program set up for the file's kind does with it.
enum class Program { None, Fails, Records };

// How the file is handed over: the help button, or a script as Edit Script hands it over.
enum class Way { HelpButton, Script };

struct Case {
    const char* name;
    Way way;
    bool xdgOpenOnPath;
    Program program;
    // The reason the box gives; none when the file was opened.
    const char* reason;
};

// A session without a desktop whose XDG folders are the test's own.
class DesktopSession : public uitest::ProgramContextTest {
protected:
    void SetUp() override
    {
        ProgramContextTest::SetUp();
        for (const char* variable : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                     "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID",
                                     "LXQT_SESSION_CONFIG", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
            unset_.emplace_back(std::make_unique<testsupport::ScopedEnv>(variable, std::nullopt));
        fs::create_directories(data_ / "applications");
        fs::create_directories(nothing_);
        set("XDG_DATA_HOME", data_.string());
        set("XDG_DATA_DIRS", nothing_.string());
        set("XDG_CONFIG_DIRS", nothing_.string());
        // xdg-open tries this instead of the browsers it knows.
        set("BROWSER", (nothing_ / "no-browser").string());
    }

    void set(const char* variable, const std::string& value)
    {
        unset_.emplace_back(std::make_unique<testsupport::ScopedEnv>(variable, value));
    }

    // The program set up for web pages and text files (an overlay script is one).
    void setUpProgram(const std::string& exec)
    {
        std::ofstream(data_ / "applications" / "viewer.desktop")
            << "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" << exec << " %f\n";
        // The settings folder of the program is XDG_CONFIG_HOME, where the defaults are looked up.
        const char* config = std::getenv("XDG_CONFIG_HOME");
        fs::create_directories(config);
        std::ofstream(fs::path(config) / "mimeapps.list")
            << "[Default Applications]\ntext/html=viewer.desktop\ntext/plain=viewer.desktop\n"
               "text/x-lua=viewer.desktop\n";
    }

    // A program that keeps the paths it was given in a file.
    void setUpRecordingProgram()
    {
        const fs::path script = home_.path() / "viewer.sh";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << recorded_.string() << "'\n";
        fs::permissions(script, fs::perms::owner_all);
        setUpProgram(script.string());
    }

    // The box that comes next: its text, and whether it came.
    std::shared_ptr<bool> catchBox(QString& text)
    {
        return uitest::whenModalShown(
            [&text](QWidget* modal) {
                if (auto* box = qobject_cast<QMessageBox*>(modal))
                    text = box->text();
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
            },
            HangLimit);
    }

    std::vector<std::unique_ptr<testsupport::ScopedEnv>> unset_;
    const fs::path data_ = home_.path() / "xdg-data";
    const fs::path nothing_ = home_.path() / "xdg-nothing";
    const fs::path recorded_ = home_.path() / "opened.txt";
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class OpeningFiles : public DesktopSession, public ::testing::WithParamInterface<Case> {};

TEST_P(OpeningFiles, TheFileGoesToItsProgramOrABoxSaysWhyNot)
{
    const Case& c = GetParam();
    ASSERT_TRUE(fs::exists(helpDocument()));
    fs::path file = helpDocument();
    if (c.way == Way::Script) {
        file = home_.path() / "Skripte" / "mein Fadenkreuz.lua";
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "-- a script\n";
    }
    switch (c.program) {
    case Program::None:
        break;
    case Program::Fails:
        setUpProgram("false");
        break;
    case Program::Records:
        setUpRecordingProgram();
        break;
    }
    std::optional<testsupport::ScopedEnv> path;
    if (!c.xdgOpenOnPath)
        path.emplace("PATH", nothing_.string());
    else
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
            << "xdg-open (xdg-utils) is missing: scripts/setup.sh installs it";

    uitest::RunningProgram program(40, 40, 1000, 760);
    // A box the test does not catch fails it (the program's box guard).
    QString shown;
    std::shared_ptr<bool> answered;
    if (c.reason)
        answered = catchBox(shown);
    if (c.way == Way::HelpButton) {
        auto* help = program.window->titleBar()->findChild<QToolButton*>(QStringLiteral("Help"));
        ASSERT_NE(help, nullptr);
        help->click();
    } else {
        application::get_application_context()->open_local_file(helper::from_path(file));
    }

    if (c.reason) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return *answered; }, int(std::chrono::milliseconds(HangLimit).count())))
            << "no box";
        EXPECT_EQ(shown.toStdWString(), app::controller::formatted("Messages/OpenFileFailed", helper::from_path(file),
                                                                   Localization::getString(c.reason)));
        EXPECT_NE(shown.toStdWString().find(helper::from_path(file)), std::wstring::npos);
    } else {
        ASSERT_TRUE(QTest::qWaitFor([&] { return contentsOf(recorded_) == file.string() + "\n"; },
                                    int(std::chrono::milliseconds(HangLimit).count())))
            << "the program set up for the file was not given it: '" << contentsOf(recorded_) << "'";
        // Once xdg-open has ended, its answer has been heard: a box would have come by now.
        ASSERT_TRUE(QTest::qWaitFor([] { return childProcesses().empty(); },
                                    int(std::chrono::milliseconds(HangLimit).count())));
        uitest::processEvents();
    }
}

INSTANTIATE_TEST_SUITE_P(
    HelpAndScripts, OpeningFiles,
    ::testing::Values(Case{"HelpWithoutXdgOpen", Way::HelpButton, false, Program::None, "Messages/OpenFileNoLauncher"},
                      Case{"HelpWithNoProgramForWebPages", Way::HelpButton, true, Program::None,
                           "Messages/OpenFileNoProgram"},
                      Case{"HelpWhoseProgramFails", Way::HelpButton, true, Program::Fails,
                           "Messages/OpenFileProgramFailed"},
                      Case{"HelpOpened", Way::HelpButton, true, Program::Records, nullptr},
                      Case{"ScriptWithoutXdgOpen", Way::Script, false, Program::None, "Messages/OpenFileNoLauncher"},
                      Case{"ScriptWithNoProgramForText", Way::Script, true, Program::None,
                           "Messages/OpenFileNoProgram"},
                      Case{"ScriptOpened", Way::Script, true, Program::Records, nullptr}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A script whose file is gone (deleted while the program ran): the box says so, and nothing is
// started.
TEST_F(DesktopSession, AScriptThatIsGoneIsToldAsMissing)
{
    const fs::path file = home_.path() / "weg.lua";
    uitest::RunningProgram program(40, 40, 1000, 760);
    QString shown;
    const auto answered = catchBox(shown);
    application::get_application_context()->open_local_file(helper::from_path(file));
    ASSERT_TRUE(*answered);
    EXPECT_EQ(shown.toStdWString(), app::controller::formatted("Messages/OpenFileFailed", helper::from_path(file),
                                                               Localization::getString("Messages/OpenFileMissing")));
    EXPECT_TRUE(childProcesses().empty());
}

} // namespace opening_files
