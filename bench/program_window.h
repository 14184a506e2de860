#pragma once

// The program's main window with its controller and model, as the program builds them, shown;
// closed as the program closes it. A benchmark's program derives from it for what it counts.

#include "app/plugins.h"
#include "app/qt_context.h"
#include "model/main_model.h"
#include "ui/controller/main_view_controller.h"
#include "ui/window/qt_main_view.h"

#include <memory>

struct ProgramWindow {
    std::shared_ptr<app::MainModel> model = std::make_shared<app::MainModel>();
    std::unique_ptr<app::QtMainView> window;
    std::unique_ptr<MainViewController> controller;

    ProgramWindow(int x, int y, int width, int height)
        : window(std::make_unique<app::QtMainView>(x, y, width, height, false))
    {
        application::get_qt_context()->set_main_window(window.get());
        controller = std::make_unique<MainViewController>(
            std::shared_ptr<app::IMainView>(window.get(), [](app::IMainView*) {}), model, false, L"",
            &app::create_plugins);
        window->show();
    }
    ~ProgramWindow()
    {
        controller->on_closing();
        controller.reset();
        application::get_qt_context()->set_main_window(nullptr);
        window.reset();
    }
    ProgramWindow(const ProgramWindow&) = delete;
    ProgramWindow& operator=(const ProgramWindow&) = delete;
};
