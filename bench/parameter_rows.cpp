// The rows a dock builds for a parameter list (the Overlay dock's page of a script's parameters),
// in a shown dock: the time per row at a few rows and at the most a script may declare. Rows that
// cost the same however many come before them give the same time per row at every count.
//   bin/bench_parameter_rows

#include "helper/parameter_container.h"
#include "ui/panels/docks/qt_property_view.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

void buildRows(benchmark::State& state)
{
    const int rows = int(state.range(0));
    helper::ParameterContainer parameters;
    for (int i = 0; i < rows; ++i)
        parameters.addIntParameter(L"parameter " + std::to_wstring(i), 0, 100, i % 100);
    app::QtView::QtPropertyView dock(L"Overlay", nullptr, false, true);
    dock.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        dock.addParameterContainer(L"Parameters", parameters.parameterList());
        state.PauseTiming();
        dock.clear(L"Parameters");
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

BENCHMARK(buildRows)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int qtArgc = 1;
    static char name[] = "bench_parameter_rows";
    static char* qtArgv[] = {name, nullptr};
    QApplication application(qtArgc, qtArgv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
