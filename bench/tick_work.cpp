// The GUI thread's work within its 16 ms tick, each as a share of the tick (tick_share):
//   property_dock/set_device    the camera property dock shown for the simulated colour camera
//                               (the open page's rows built at once)
//   property_dock/deferred_row  the slowest of the rows that follow 4 ms apart, on the
//                               controller's list
//   histogram_dock/paint        one paint of the histogram dock (365 x 480) with the curves of a
//                               colour frame holding every level of every channel
//   program/heartbeat           with an X server only: the program's model, window, controller
//                               and plug-ins with four devices streaming (the three simulated
//                               cameras and a still picture), one heartbeat of the main window
//                               (its paint requests and the tick's work)
//   program/controller_tick     the same program, the tick's work alone
// Run: bin/bench_tick_work, or with the program's rows
//   xvfb-run -a -s "-screen 0 1280x1024x24" bin/bench_tick_work

#include "memcpy_ratio.h"
#include "program_window.h"

#include "app/plugins.h"
#include "app/qt_context.h"
#include "gx/graphics.h"
#include "helper/application_context.h"
#include "helper/localization.h"
#include "imagesource/oq_imagesource.h"
#include "liveview/live_view_controller.h"
#include "model/device_instance.h"
#include "model/histogram.h"
#include "model/main_model.h"
#include "model/video_device_controller.h"
#include "ui/controller/main_view_controller.h"
#include "ui/panels/docks/property_view_controller.h"
#include "ui/panels/docks/qt_histogram_settings_view.h"
#include "ui/panels/docks/qt_property_view.h"
#include "ui/panels/widgets/qt_picture_box.h"
#include "ui/window/qt_main_view.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double TickSeconds = 0.016;
const std::wstring colourCamera = L"SimCam C2592 (1a2b3c4d)";

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The iteration's time as manual time, and the mean as a share of the tick.
void reportShare(benchmark::State& state, double totalSeconds)
{
    state.counters["tick_share"] =
        benchmark::Counter(totalSeconds / TickSeconds / static_cast<double>(state.iterations()));
}

// Runs the event loop until the condition holds or the time is up.
bool runUntil(const std::function<bool()>& condition, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// --- The camera property dock ---

struct PropertyDock {
    std::atomic<int64_t> now{1'000'000};
    app::QtView::QtPropertyView dock{L"Device Properties", nullptr, true, false};
    app::PropertyViewController controller{&dock, [this] { return now.load(); }};
    std::shared_ptr<app::VideoDeviceController> colour = std::make_shared<app::VideoDeviceController>(false);

    PropertyDock()
    {
        dock.resize(400, 900);
        dock.show();
    }
    ~PropertyDock()
    {
        controller.clear();
        colour->close();
    }
    // One pass of the controller's list, 4 ms on.
    void step()
    {
        now += 4;
        controller.update();
    }
    // The rows still to come, each timed.
    void finishRows(const std::function<void(double)>& timed)
    {
        for (int i = 0; i < 40; ++i) {
            const auto start = Clock::now();
            step();
            timed(secondsSince(start));
        }
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

void propertyDockSetDevice(benchmark::State& state)
{
    PropertyDock panel;
    if (!panel.colour->open(colourCamera)) {
        state.SkipWithError("the colour camera did not open");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        panel.controller.set_device(panel.colour);
        const double took = secondsSince(start);
        state.SetIterationTime(took);
        total += took;
        panel.finishRows([](double) {});
    }
    reportShare(state, total);
}

void propertyDockDeferredRow(benchmark::State& state)
{
    PropertyDock panel;
    if (!panel.colour->open(colourCamera)) {
        state.SkipWithError("the colour camera did not open");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        panel.controller.set_device(panel.colour);
        double slowest = 0;
        panel.finishRows([&](double took) { slowest = std::max(slowest, took); });
        // Each pass builds the same rows, one per pass of the list: the slowest of them.
        state.SetIterationTime(slowest);
        total += slowest;
    }
    reportShare(state, total);
}

// --- The histogram dock ---

void histogramDockPaint(benchmark::State& state)
{
    const int width = 640, height = 480;
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(size_t(y) * width + size_t(x)) * 4];
            p[0] = uint8_t(x * 7 + y);
            p[1] = uint8_t(x * 3 + y * 5);
            p[2] = uint8_t(x + y * 11);
            p[3] = 255;
        }
    }
    const cvn_imagesource::image_descriptor frame{cvn_imagesource::RGB32, width, height, width * 4, false,
                                                  pixels.data()};
    app::Histogram histogram;
    histogram.setDisplayMode(L"Logarithmic");
    histogram.setShowZeros(true);
    histogram.update(frame);
    histogram.fetch();

    app::QtView::QtHistogramSettingsView dock;
    // The main controller's answer to draw.
    dock.draw += [&](app::IViewBase*, cvngx::Graphics& graphics, int w, int h) {
        histogram.draw(graphics, 0, 5, w, h / 3 - 13);
    };
    app::QtView::QtPictureBox* box = dock.pictureBox();
    box->setFixedSize(365, 480);
    QImage target(365, 480, QImage::Format_ARGB32_Premultiplied);
    box->render(&target);
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        box->render(&target);
        const double took = secondsSince(start);
        state.SetIterationTime(took);
        total += took;
    }
    reportShare(state, total);
}

// --- The program ---

struct Program : ProgramWindow {
    Program() : ProgramWindow(0, 0, 1200, 900) {}

    // The devices opened and streaming; false when one did not come.
    bool stream(const std::vector<std::wstring>& devices)
    {
        for (const std::wstring& name : devices) {
            controller->open_device_by_name(name);
            const auto device = model->selected_device();
            if (!device || device->device_id().display_name() != name)
                return false;
        }
        return runUntil(
            [&] {
                for (const auto& [id, instance] : model->devices()) {
                    const auto device = instance->controller();
                    if (!device->is_live() || device->current_fps.load() <= 0.0f)
                        return false;
                }
                return true;
            },
            30000);
    }
};

Program* program = nullptr;

void programHeartbeat(benchmark::State& state)
{
    program->window->heartbeat()->stop();
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        program->window->onTimer();
        const double took = secondsSince(start);
        state.SetIterationTime(took);
        total += took;
        // The paints it asked for, and the frames of a tick's length, outside the measure.
        runUntil([] { return false; }, 16);
    }
    program->window->heartbeat()->start();
    reportShare(state, total);
}

void programControllerTick(benchmark::State& state)
{
    program->window->heartbeat()->stop();
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        program->window->tick.raise(program->window.get());
        const double took = secondsSince(start);
        state.SetIterationTime(took);
        total += took;
        runUntil([] { return false; }, 16);
    }
    program->window->heartbeat()->start();
    reportShare(state, total);
}

} // namespace

int main(int argc, char** argv)
{
    const bool display = std::getenv("DISPLAY") != nullptr;
    setenv("QT_QPA_PLATFORM", display ? "xcb" : "offscreen", 0);
    // Settings written on closing go to a folder of the run's own.
    QTemporaryDir home;
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit().constData(), 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    static int qtArgc = 1;
    static char name[] = "bench_tick_work";
    static char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);
    const auto context = std::make_shared<application::qt_context>();
    const auto previous = application::install_application_context(context);
    Localization::loadLanguageFile(L"en-US");
    oq_imagesource::init_library();

    benchmark::RegisterBenchmark("property_dock/set_device", propertyDockSetDevice)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(20);
    benchmark::RegisterBenchmark("property_dock/deferred_row", propertyDockDeferredRow)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(20);
    benchmark::RegisterBenchmark("histogram_dock/paint", histogramDockPaint)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(100);

    int result = 1;
    {
        std::unique_ptr<Program> running;
        if (display && std::strcmp(std::getenv("QT_QPA_PLATFORM"), "xcb") == 0) {
            const QString still = home.path() + "/still.png";
            QImage picture(640, 480, QImage::Format_RGB32);
            picture.fill(QColor(200, 120, 40));
            picture.save(still);
            running = std::make_unique<Program>();
            if (running->stream({colourCamera, L"SimCam M1280 (0)", L"SimGrabber A2 (2f00)", still.toStdWString()})) {
                program = running.get();
                benchmark::RegisterBenchmark("program/heartbeat", programHeartbeat)
                    ->UseManualTime()
                    ->Unit(benchmark::kMicrosecond)
                    ->Iterations(200);
                benchmark::RegisterBenchmark("program/controller_tick", programControllerTick)
                    ->UseManualTime()
                    ->Unit(benchmark::kMicrosecond)
                    ->Iterations(200);
            } else {
                std::fprintf(stderr,
                             "bench_tick_work: the four devices did not stream; the program's rows are left out\n");
            }
        }
        result = bench::run(argc, argv);
        program = nullptr;
    }
    application::install_application_context(previous);
    return result;
}
