#pragma once

// The program's model, main window and controller, built in-process as start-up builds them,
// for the tests that drive the real window under a virtual X server. Ending closes what is
// still open while the window is there, then lets the window go.

#include "app/plugins.h"
#include "app/qt_context.h"
#include "model/main_model.h"
#include "ui/controller/main_view_controller.h"
#include "ui/window/qt_main_view.h"

#include "ui_test_support.h"

#include <memory>
#include <utility>

namespace uitest {

struct RunningProgram {
    std::shared_ptr<app::MainModel> model = std::make_shared<app::MainModel>();
    std::unique_ptr<app::QtMainView> window;
    std::unique_ptr<MainViewController> controller;

    RunningProgram(int left, int top, int width, int height,
                   MainViewController::PluginFactory plugins = &app::create_plugins)
    {
        window = std::make_unique<app::QtMainView>(left, top, width, height, false);
        application::get_qt_context()->set_main_window(window.get());
        controller = std::make_unique<MainViewController>(
            std::shared_ptr<app::IMainView>(window.get(), [](app::IMainView*) {}), model, false, L"",
            std::move(plugins));
        window->show();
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

} // namespace uitest
