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
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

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

// List rows: (lists, entries per list, bytes per entry).
void buildListRows(benchmark::State& state)
{
    const int lists = int(state.range(0));
    const int entries = int(state.range(1));
    const size_t bytes = size_t(state.range(2));
    helper::ParameterContainer parameters;
    for (int i = 0; i < lists; ++i) {
        std::vector<std::wstring> values;
        for (int e = 0; e < entries; ++e) {
            std::wstring value = L"entry " + std::to_wstring(e) + L" ";
            value.resize(std::max(value.size(), bytes), L'x');
            values.push_back(std::move(value));
        }
        parameters.addListParameter(L"list " + std::to_wstring(i), values, values.back());
    }
    app::QtView::QtPropertyView dock(L"Overlay", nullptr, false, true);
    dock.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        dock.addParameterContainer(L"Parameters", parameters.parameterList());
        QCoreApplication::processEvents();
        state.PauseTiming();
        dock.clear(L"Parameters");
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}

BENCHMARK(buildListRows)->Args({1, 1024, 1024})->Args({1, 1024, 64})->Args({1, 1024, 8})->Args({1,4096,8})->Unit(benchmark::kMillisecond)->Iterations(3);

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
