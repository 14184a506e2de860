// The Help command on an installation without the help document. The document's place comes
// from the running executable, so the test runs a copy of this program from a folder of its own
// that has the data folder (a link) but no doc folder.

#include "main_controller_support.h"

#include "helper/directories.h"

#include "support/fixtures.h"

#include <QtCore/QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace uitest;

constexpr char ChildMarker[] = "DODADAR_HELP_WITHOUT_DOCUMENT";

TEST_F(ControllerTest, HelpWithoutTheDocumentIsLoggedAndShowsNoMessage)
{
    const fs::path own = testsupport::bin_directory();
    if (std::getenv(ChildMarker)) {
        // The copy: no doc folder beside it.
        ASSERT_FALSE(fs::exists(own / "doc"));
        testsupport::LogCapture log;
        build();
        view->help_clicked.raise(view.get());
        EXPECT_TRUE(context->openedFiles().empty());
        EXPECT_TRUE(view->messageBoxes.empty());
        EXPECT_TRUE(context->dialogs().empty());
        EXPECT_TRUE(log.contains("Help document '" + (own / "doc" / "OQ Dodadar 3.0 Help.html").string() +
                                 "' not found"));
        return;
    }

    testsupport::TempDir folder("help-missing");
    const fs::path program = folder / "test_ui";
    fs::copy_file(fs::read_symlink("/proc/self/exe"), program);
    fs::create_directory_symlink(own / "data", folder / "data");

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(ChildMarker, "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QString::fromStdString(program.string()),
                {"--gtest_filter=ControllerTest.HelpWithoutTheDocumentIsLoggedAndShowsNoMessage"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

} // namespace
