#pragma once

// Fixtures of the in-process program tests that read what the screen shows. Windows of tests
// beside them on a shared virtual screen could lie over what they read, so the test process
// gets an X server of its own before it makes the Qt application (screen_reader.h).

#include "helper/utf8.h"
#include "liveview/qt_live_view.h"

#include "liveview/gl/screen_reader.h"
#include "program_context_test.h"
#include "running_program.h"
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace uitest {

class ScreenProgramTest : public ProgramContextTest {
protected:
    static void SetUpTestSuite()
    {
        screentest::ownDisplayBeforeTheApplication();
        ProgramContextTest::SetUpTestSuite();
    }
};

// The same, with the program the test runs held by the fixture: it ends while the program's
// application context is still installed, also when the test stops early. A camera is selected
// as a user selects it, by a press on its view.
class HeldProgramTest : public ScreenProgramTest {
protected:
    void TearDown() override
    {
        program.reset();
        ScreenProgramTest::TearDown();
    }

    app::QtLiveView* view(const std::wstring& device) const { return shownLiveView(*program, device); }

    void select(const std::wstring& device)
    {
        ASSERT_TRUE(selectByClick(*program, device)) << helper::wide_to_utf8(device);
        processEvents();
    }

    std::unique_ptr<RunningProgram> program;
};

} // namespace uitest
