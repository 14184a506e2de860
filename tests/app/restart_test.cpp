// The restart: a new instance of the executable with the arguments as a list, its start
// checked, a failed start's reason and the box that tells it, and the GL version line of
// start-up.
#include "app/gl_version.h"
#include "app/qt_context.h"
#include "app/restart.h"

#include "support/fixtures.h"
#include "ui_test_support.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

class Restart : public uitest::QtTest {};

TEST_F(Restart, StartsTheExecutableWithTheArgumentsAsAList)
{
    testsupport::TempDir dir("dodadar-restart");
    const std::filesystem::path marker = dir.path() / "listed with blanks.xml";
    testsupport::LogCapture log;
    application::qt_context context;
    // The new instance is this test program: it writes its test list to the file named by one
    // argument that holds blanks, which arrives whole.
    std::string argument = "--gtest_output=xml:" + marker.string();
    char name[] = "test_app";
    char list[] = "--gtest_list_tests";
    char* argv[] = {name, list, argument.data(), nullptr};
    context.restart(3, argv);
    EXPECT_TRUE(log.contains("Restart application: " + QCoreApplication::applicationFilePath().toStdString()));
    EXPECT_EQ(log.count(spdlog::level::err), 0u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(std::filesystem::exists(marker));
}

// A start that fails says why, as far as the program file tells: the box that follows shows it.
TEST_F(Restart, AStartThatFailsSaysWhy)
{
    testsupport::TempDir dir("dodadar-restart");
    const std::filesystem::path plain = dir.path() / "not a program";
    std::ofstream(plain) << "text";
    std::filesystem::permissions(plain, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    struct Case {
        QString program;
        std::string reason;
    };
    const Case cases[] = {
        {QString::fromStdString((dir.path() / "gone").string()), "No such file or directory"},
        {QString::fromStdString(plain.string()), "Permission denied"},
        {QString::fromStdString(dir.path().string()), "it is not a program file"},
        {QString(), "the program's own file is not known"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        EXPECT_EQ(application::start_detached(c.program, {QStringLiteral("-snapmode")}), c.reason);
    }
}

TEST_F(Restart, TheFailureBoxShowsTheReasonAndTheProgram)
{
    QString title;
    QString text;
    const auto answered = uitest::whenModalShown([&](QWidget* box) {
        auto* message = qobject_cast<QMessageBox*>(box);
        ASSERT_NE(message, nullptr);
        title = message->windowTitle();
        text = message->text() + "\n" + message->informativeText();
        message->accept();
    });
    application::show_restart_failure(QStringLiteral("/opt/dodadar/dodadar"), "No such file or directory");
    EXPECT_TRUE(*answered);
    EXPECT_EQ(title, QStringLiteral("Error"));
    EXPECT_EQ(text, QStringLiteral("The program could not be started again: No such file or directory.\n"
                                   "/opt/dodadar/dodadar"));
}

TEST(GlVersion, SaysPlainlyWhatTheLiveViewCannotUse)
{
    struct Case {
        app::GlVersion gl;
        size_t errors;
    };
    const Case cases[] = {
        {{4, 5, true, "4.5 (Compatibility Profile) Mesa", "llvmpipe"}, 0},
        {{3, 3, false, "3.3 (Core Profile) Mesa", "llvmpipe"}, 1},
        {{2, 1, true, "2.1 Mesa", "softpipe"}, 1},
        {{0, 0, false, "", ""}, 1},
    };
    for (const Case& c : cases) {
        testsupport::LogCapture log;
        app::log_gl_version(c.gl);
        EXPECT_EQ(log.count(spdlog::level::err), c.errors) << c.gl.major << "." << c.gl.minor;
    }
}

} // namespace
