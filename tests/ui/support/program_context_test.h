#pragma once

// Fixture of the tests that run the real window, model and controller in-process under a
// virtual X server: the program's own Qt application context installed, the simulated cameras
// reset, English texts, and a home folder of the test's own, so settings written on closing
// land in a temporary folder.
//
// Which program serves the test. A program that closes with cameras open lists them in its
// settings folder, and the next program started on that folder reopens them by itself (its
// start-up restore); a simulated camera has one handle, so a test's own open of a camera the
// restore opened fails. A test gets its camera in one of two ways:
// - From a settings folder with no saved devices: each test starts with one of its own, and
//   newSettingsFolder() gives the next program a fresh one. Tests that build one program after
//   another only to repeat a case (the selection after a close with each kind of third device,
//   the turned view at each angle) take this way.
// - From the restore: RunningProgram hands the program over only once the restore is done, so a
//   test that checks what the next start reopens (the end-to-end runs of the program and of the
//   calibration) sees the restored camera and opens nothing of its own.
// While the test runs, a box that it did not ask for fails it at once with the box's text (see
// modal_boxes.h).

#include "app/qt_context.h"
#include "helper/application_context.h"
#include "helper/localization.h"
#include "imagesource/oq_imagesource.h"
#include "vcaplib/test_api.h"

#include "support/fixtures.h"
#include "modal_boxes.h"
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace uitest {

class ProgramContextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ensureApplication();
        oq_imagesource::init_library();
    }

    void SetUp() override
    {
        boxes_.emplace();
        VcapLib::TestApi::reset();
        context_ = std::make_shared<application::qt_context>();
        previous_ = application::install_application_context(context_);
        Localization::loadLanguageFile(L"en-US");
    }

    void TearDown() override
    {
        application::install_application_context(previous_);
        VcapLib::TestApi::reset();
        boxes_.reset();
    }

    // Points the settings at a new, empty folder: the next program starts with no saved devices.
    // Its path.
    std::filesystem::path newSettingsFolder()
    {
        const std::filesystem::path config = home_.path() / (".config-" + std::to_string(++settingsFolders_));
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        return config;
    }

    testsupport::TempDir home_{"dodadar-program"};
    testsupport::ScopedEnv homeEnv_{"HOME", home_.path().string()};
    testsupport::ScopedEnv configEnv_{"XDG_CONFIG_HOME", (home_.path() / ".config").string()};

private:
    std::optional<UnexpectedBoxGuard> boxes_;
    int settingsFolders_ = 0;
    std::shared_ptr<application::qt_context> context_;
    std::shared_ptr<application::IApplicationContext> previous_;
};

} // namespace uitest
