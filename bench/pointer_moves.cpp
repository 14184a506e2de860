// The pointer moved over a still live view, as a user reads positions and colours off a stopped
// picture: the program's model, main window, controller and plug-ins, the colour camera opened
// and stopped, no measuring tool chosen, and 100 pointer moves through the X server. Reported as
// the process's CPU time (renderer threads included) for the 100 moves, beside the same for 100
// paints of the live view in the same run (vs_view_paints), and the live view's paints and
// compositions during the moves. Needs an X server with OpenGL:
//   xvfb-run -a -s "-screen 0 1280x1024x24" bin/bench_pointer_moves

#include "memcpy_ratio.h"
#include "program_window.h"

#include "app/plugins.h"
#include "app/qt_context.h"
#include "helper/application_context.h"
#include "helper/localization.h"
#include "liveview/live_view_controller.h"
#include "liveview/qt_live_view.h"
#include "model/main_model.h"
#include "model/video_device_controller.h"
#include "ui/controller/main_view_controller.h"
#include "ui/window/qt_main_view.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QCursor>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>

namespace {

double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs the event loop until the condition holds or the time is up; waits for events between
// looks (the window's heartbeat brings one every 16 ms), so that waiting costs no CPU.
bool runUntil(const std::function<bool()>& condition, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void runFor(int ms)
{
    runUntil([] { return false; }, ms);
}

struct Program : ProgramWindow {
    app::QtLiveView* view = nullptr;
    int draws = 0;
    int composed = 0;
    int moves = 0;

    Program() : ProgramWindow(40, 40, 1000, 760) {}

    // The colour camera opened, its picture shown, then stopped.
    bool showStillPicture()
    {
        controller->open_device_by_name(L"SimCam C2592 (1a2b3c4d)");
        const auto live = controller->currentLiveViewController();
        const auto device = model->selected_device();
        view = live ? dynamic_cast<app::QtLiveView*>(live->getLiveView().get()) : nullptr;
        if (!view || !device)
            return false;
        view->draw += [this](app::IViewBase*, cvngx::Graphics&) { ++draws; };
        view->mouse_move += [this](app::IViewBase*, cvngx::MouseState) { ++moves; };
        QObject::connect(view, &QOpenGLWidget::frameSwapped, [this] { ++composed; });
        if (!runUntil([&] { return device->current_fps.load() > 0.0f && draws >= 3; }, 15000))
            return false;
        device->pause();
        runUntil([&] { return !view->paintRequested(); }, 5000);
        runFor(300);
        return true;
    }

    void pointerMoves(int count)
    {
        const QPoint start = view->mapToGlobal(QPoint(40, 40));
        for (int i = 0; i < count; ++i) {
            const int seen = moves;
            // Each round starts again where the first began, away from where the last ended.
            QCursor::setPos(start + QPoint(3 * i, 2 * i));
            runUntil([&] { return moves > seen; }, 2000);
            runFor(10);
        }
    }

    void viewPaints(int count)
    {
        for (int i = 0; i < count; ++i) {
            const int seen = draws;
            view->update();
            runUntil([&] { return draws > seen; }, 2000);
            runFor(10);
        }
    }
};

Program* program = nullptr;

void pointerMoves(benchmark::State& state)
{
    constexpr int count = 100;
    double movesSeconds = 0;
    double paintsSeconds = 0;
    int draws = 0;
    int composed = 0;
    for (auto _ : state) {
        program->draws = program->composed = 0;
        const double t0 = processSeconds();
        program->pointerMoves(count);
        const double t1 = processSeconds();
        draws += program->draws;
        composed += program->composed;
        program->viewPaints(count);
        const double t2 = processSeconds();
        movesSeconds += t1 - t0;
        paintsSeconds += t2 - t1;
        state.SetIterationTime(t1 - t0);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["cpu_ms_per_100_moves"] = benchmark::Counter(movesSeconds * 1e3 / iterations);
    state.counters["cpu_ms_per_100_view_paints"] = benchmark::Counter(paintsSeconds * 1e3 / iterations);
    state.counters["vs_view_paints"] = benchmark::Counter(movesSeconds / paintsSeconds);
    state.counters["view_paints_per_100_moves"] = benchmark::Counter(draws / iterations);
    state.counters["compositions_per_100_moves"] = benchmark::Counter(composed / iterations);
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "xcb", 0);
    if (std::strcmp(std::getenv("QT_QPA_PLATFORM"), "xcb") != 0 || !std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_pointer_moves needs an X server: xvfb-run -a -s \"-screen 0 1280x1024x24\" ...\n");
        return 1;
    }
    // Settings written on closing go to a folder of the run's own.
    QTemporaryDir home;
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit().constData(), 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    static int qtArgc = 1;
    static char name[] = "bench_pointer_moves";
    static char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);
    const auto context = std::make_shared<application::qt_context>();
    const auto previous = application::install_application_context(context);
    Localization::loadLanguageFile(L"en-US");
    int result = 1;
    {
        Program running;
        if (running.showStillPicture()) {
            program = &running;
            benchmark::RegisterBenchmark("pointer_moves_over_a_still_view/100", pointerMoves)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
            result = bench::run(argc, argv);
            program = nullptr;
        } else {
            std::fprintf(stderr, "bench_pointer_moves: the colour camera's picture did not come\n");
        }
    }
    application::install_application_context(previous);
    return result;
}
