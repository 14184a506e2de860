#pragma once

// The program as start-up builds it, in-process on a virtual X server, with a hand on its
// measurement plug-in, and the mouse as the user moves it over a live view.

#include "app/plugins.h"
#include "helper/localization.h"
#include "liveview/live_view_controller.h"
#include "liveview/qt_live_view.h"
#include "plugins/measure/core/measure_object.h"
#include "plugins/measure/measure_workspace.h"
#include "plugins/measure/plugin_measure.h"
#include "ui/controller/main_view_controller.h"
#include "ui/panels/docks/qt_property_view.h"
#include "ui/window/qt_main_view.h"

#include "running_program.h"

#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>

namespace measure_gl {

namespace fs = std::filesystem;

// Only a hang misses the deadline.
inline bool waitFor(const std::function<bool()>& condition, int ms = 30000)
{
    return QTest::qWaitFor(condition, ms);
}

inline std::wstring text(const char* key)
{
    return Localization::getString(key);
}

// The microscope dock once it shows.
inline app::QtView::QtPropertyView* microscopeDock()
{
    for (QWidget* w : QApplication::allWidgets())
        if (auto* dock = dynamic_cast<app::QtView::QtPropertyView*>(w);
            dock && dock->isVisible() && dock->windowTitle() == QString::fromStdWString(text("Dodadar/Microscope")))
            return dock;
    return nullptr;
}

// The program as start-up builds it, keeping a hand on its measurement plug-in.
struct Program : uitest::RunningProgram {
    std::shared_ptr<app::PluginMeasure> measure;

    Program() : Program(std::make_shared<std::shared_ptr<app::PluginMeasure>>()) {}

    // Opens the picture and shows it 1:1; its live view.
    app::QtLiveView* openPicture(const fs::path& file)
    {
        controller->open_device_by_name(file.wstring());
        return currentPicture();
    }
    // The current live view once it shows its picture, at 1:1.
    app::QtLiveView* currentPicture()
    {
        std::shared_ptr<app::LiveViewController> live;
        if (!waitFor([&] {
                live = controller->currentLiveViewController();
                return live && live->imageSize().x > 0.f;
            }))
            return nullptr;
        controller->zoom_to(1.0f);
        QTest::qWait(100);
        return dynamic_cast<app::QtLiveView*>(live->getLiveView().get());
    }
    QAbstractButton* tabButton(const char* key, const wchar_t* group)
    {
        return dynamic_cast<QAbstractButton*>(window->addMenuButton(text("Dodadar/Dodadar"), group, text(key)));
    }
    std::shared_ptr<app::MeasureWorkspace> workspace()
    {
        return measure->currentWorkspace();
    }

    // The widget point of an image point.
    QPoint at(app::QtLiveView* view, cvngx::Vec2f image) const
    {
        const cvngx::Vec2f v = controller->currentLiveViewController()->imageToView(image);
        const double ratio = view->devicePixelRatioF();
        return QPoint(static_cast<int>(std::lround(v.x / ratio)), static_cast<int>(std::lround(v.y / ratio)));
    }
    // Mouse events straight to the view, in order (moves through the X server may arrive late).
    static void send(app::QtLiveView* view, QEvent::Type type, QPoint point, Qt::MouseButton button,
                     Qt::MouseButtons held)
    {
        QMouseEvent event(type, QPointF(point), QPointF(view->mapToGlobal(point)), button, held, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }
    void drag(app::QtLiveView* view, cvngx::Vec2f from, cvngx::Vec2f to)
    {
        const QPoint a = at(view, from);
        const QPoint b = at(view, to);
        send(view, QEvent::MouseMove, a, Qt::NoButton, Qt::NoButton);
        send(view, QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
        for (int i = 1; i <= 5; ++i)
            send(view, QEvent::MouseMove, a + (b - a) * i / 5, Qt::NoButton, Qt::LeftButton);
        send(view, QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
    }
    void click(app::QtLiveView* view, cvngx::Vec2f point)
    {
        const QPoint p = at(view, point);
        send(view, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
        send(view, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        send(view, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
    }
    // Draws a line with the Line button; the one object drawn.
    std::shared_ptr<Dodadar::IMeasureObject> drawLine(app::QtLiveView* view, cvngx::Vec2f a, cvngx::Vec2f b)
    {
        tabButton("Dodadar/Line", L"Tools")->click();
        const size_t before = workspace()->objects().size();
        click(view, a);
        click(view, b);
        const auto objects = workspace()->objects();
        return objects.size() == before + 1 ? objects.back() : nullptr;
    }

private:
    // The plug-in factory runs while the base builds the controller, before this object's own
    // members are there: it leaves the measurement plug-in in the slot.
    explicit Program(std::shared_ptr<std::shared_ptr<app::PluginMeasure>> found)
        : RunningProgram(40, 40, 1100, 800,
                         [found](app::Plugin::PluginContext* c) {
                             auto plugins = app::create_plugins(c);
                             for (const auto& plugin : plugins)
                                 if (auto measure = std::dynamic_pointer_cast<app::PluginMeasure>(plugin))
                                     *found = measure;
                             return plugins;
                         }),
          measure(*found)
    {
    }
};

} // namespace measure_gl
