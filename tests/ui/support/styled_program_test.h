#pragma once

// The held program of a screen test in the program's own style, as start-up sets it: the tests
// that judge whether a text fits read it as the user sees it. English again after each test.

#include "app/qt_context.h"
#include "helper/directories.h"
#include "helper/localization.h"
#include "helper/utf8.h"

#include "screen_program_test.h"

#include <QtWidgets/QApplication>

namespace uitest {

class StyledProgramTest : public HeldProgramTest {
protected:
    void SetUp() override
    {
        HeldProgramTest::SetUp();
        qApp->setStyleSheet(
            application::load_style_sheet(helper::wide_to_utf8(get_resource_directory() + L"/dark-theme.txt")));
    }
    void TearDown() override
    {
        HeldProgramTest::TearDown();
        qApp->setStyleSheet(QString());
        Localization::loadLanguageFile(L"en-US");
    }
};

} // namespace uitest
