#pragma once

// The program's model, main window and controller, built in-process as start-up builds them,
// for the tests that drive the real window under a virtual X server. Ending closes what is
// still open while the window is there, then lets the window go.
//
// The program is handed to the test once it has started up: its window shown and exposed, and
// its own start-up restore (the devices that the settings folder lists, reopened at the first
// tick after the window was shown) done. A test's own opens then never race that restore. Which
// devices the restore opens is the settings folder's matter: see ProgramContextTest.
//
// Every box the program opens while it lives fails the test at once with its text, unless the
// test answers it (whenModalShown) or declares it (ExpectedBox): see modal_boxes.h.

#include "app/plugins.h"
#include "app/qt_context.h"
#include "liveview/qt_live_view.h"
#include "model/main_model.h"
#include "model/video_device_controller.h"
#include "ui/controller/main_view_controller.h"
#include "ui/window/qt_main_view.h"

#include "device_timers.h"
#include "modal_boxes.h"
#include "ui_test_support.h"

#include <QtGui/QWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace uitest {

struct RunningProgram {
    // First made, last gone: the closing's boxes are watched too.
    UnexpectedBoxGuard boxes;
    std::shared_ptr<app::MainModel> model = std::make_shared<app::MainModel>();
    std::unique_ptr<app::QtMainView> window;
    std::unique_ptr<MainViewController> controller;

    RunningProgram(int left, int top, int width, int height,
                   MainViewController::PluginFactory plugins = &app::create_plugins)
    {
        // No watchdog or snap box unless the test asks for it.
        keepDeviceTimersAway(*model);
        window = std::make_unique<app::QtMainView>(left, top, width, height, false);
        application::get_qt_context()->set_main_window(window.get());
        controller = std::make_unique<MainViewController>(
            std::shared_ptr<app::IMainView>(window.get(), [](app::IMainView*) {}), model, false, L"",
            std::move(plugins));
        // Heard after the controller, which defers the restore at the same event: this deferred
        // call runs right after it.
        const auto restored = std::make_shared<bool>(false);
        window->loaded += [this, restored](app::IViewBase*) {
            controller->invokeLater([restored] { *restored = true; });
        };
        window->show();
        // Only a hang misses this.
        const auto exposed = [this] { return window->windowHandle() && window->windowHandle()->isExposed(); };
        if (!QTest::qWaitFor([&] { return *restored && exposed(); }, 30000))
            ADD_FAILURE() << "the program did not start up within 30 s (window "
                          << (exposed() ? "exposed" : "not exposed") << ", start-up restore "
                          << (*restored ? "done" : "not done") << ")";
    }
    ~RunningProgram()
    {
        if (!controller->closed())
            controller->on_closing();
        controller.reset();
        application::get_qt_context()->set_main_window(nullptr);
        window.reset();
        processEvents();
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
};

// The live view the program's window shows for the device (by its display name); null while
// there is none.
inline app::QtLiveView* shownLiveView(const RunningProgram& program, const std::wstring& device)
{
    for (auto* shown : program.window->findChildren<app::QtLiveView*>()) {
        if (shown->isVisible() && shown->device.display_name() == device)
            return shown;
    }
    return nullptr;
}

// A press on the device's view, as the user selects a camera; whether the model has it selected
// then.
inline bool selectByClick(RunningProgram& program, const std::wstring& device)
{
    app::QtLiveView* shown = shownLiveView(program, device);
    if (!shown)
        return false;
    QTest::mouseClick(shown, Qt::LeftButton, {}, QPoint(40, 40));
    const auto selected = program.model->selected_device();
    return selected && selected->device_id().display_name() == device;
}

} // namespace uitest
