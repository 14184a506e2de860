#pragma once

// Fixture of the tests that run the real window, model and controller in-process under a
// virtual X server: the program's own Qt application context installed, the simulated cameras
// reset, English texts, and a home folder of the test's own, so settings written on closing
// land in a temporary folder.

#include "app/qt_context.h"
#include "helper/application_context.h"
#include "helper/localization.h"
#include "imagesource/oq_imagesource.h"
#include "vcaplib/test_api.h"

#include "support/fixtures.h"
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <memory>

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
        VcapLib::TestApi::reset();
        context_ = std::make_shared<application::qt_context>();
        previous_ = application::install_application_context(context_);
        Localization::loadLanguageFile(L"en-US");
    }

    void TearDown() override
    {
        application::install_application_context(previous_);
        VcapLib::TestApi::reset();
    }

    testsupport::TempDir home_{"dodadar-program"};
    testsupport::ScopedEnv homeEnv_{"HOME", home_.path().string()};
    testsupport::ScopedEnv configEnv_{"XDG_CONFIG_HOME", (home_.path() / ".config").string()};

private:
    std::shared_ptr<application::qt_context> context_;
    std::shared_ptr<application::IApplicationContext> previous_;
};

} // namespace uitest
