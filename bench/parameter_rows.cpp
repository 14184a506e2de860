// The rows a dock builds for a parameter list (the Overlay dock's page of a script's parameters),
// in a shown dock: the time per row at a few rows and at the most a script may declare. Rows that
// cost the same however many come before them give the same time per row at every count. And the
// dock's time for the largest script the bounds allow (all its rows lists, at every bound), which
// must stay within a second of the processor.
//   bin/bench_parameter_rows

#include "helper/parameter_container.h"
#include "plugins/overlay/api/script_api_bounds.h"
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

// List rows: `lists` lists sharing `entries` entries, each entry and each name `bytes` long,
// timed until the shown dock has laid them out, as when the script is picked in the Overlay dock.
void buildListRows(benchmark::State& state)
{
    const size_t lists = size_t(state.range(0));
    const size_t entries = size_t(state.range(1));
    const size_t bytes = size_t(state.range(2));
    const auto text = [bytes](const std::wstring& start) {
        std::wstring t = start;
        t.resize(std::max(t.size(), bytes), L'x');
        return t;
    };
    helper::ParameterContainer parameters;
    for (size_t i = 0; i < lists; ++i) {
        std::vector<std::wstring> values;
        for (size_t e = i; e < entries; e += lists)
            values.push_back(text(L"entry " + std::to_wstring(e) + L" "));
        parameters.addListParameter(text(L"list " + std::to_wstring(i) + L" "), values,
                                    values.empty() ? std::wstring() : values.back());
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

using app::ScriptApiBounds::MaxListEntries;
using app::ScriptApiBounds::MaxNameBytes;
using app::ScriptApiBounds::MaxParameters;
// The largest script the bounds allow, and a few short lists for comparison.
BENCHMARK(buildListRows)
    ->Args({int64_t(MaxParameters), int64_t(MaxListEntries), int64_t(MaxNameBytes)})
    ->Args({16, 64, 16})
    ->Unit(benchmark::kMillisecond);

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
