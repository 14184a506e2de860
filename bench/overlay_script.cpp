// What a script costs over drawing the same shapes in C++: a typical overlay script's onRender
// (a crosshair, a circle, ten ticks, a text, two parameter reads) and the same shapes drawn
// directly, alternately on one 1920×1080 QPainter memory surface. Reports both times, the
// microseconds the script adds per render and their ratio (goal: at most 1.3). Run on one core:
//   taskset -c 2 bin/bench_overlay_script

#include "memcpy_ratio.h"
#include "typical_overlay_script.h"

#include "gx/graphics.h"
#include "gx/graphics_context.h"
#include "gx/qt/memory_graphics.h"
#include "helper/directories.h"
#include "helper/files.h"
#include "helper/utf8.h"
#include "plugins/overlay/host/script_state.h"
#include "plugins/overlay/lua_script.h"

#include <lua.hpp>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

// The script's shapes, as a plug-in written in C++ would draw them.
void drawDirectly(cvngx::Graphics& g)
{
    const float size = 200;
    const float cx = float(g.clipRect().width()) / 2;
    const float cy = float(g.clipRect().height()) / 2;
    g.setColor(0.0f, 255.0f, 0.0f);
    g.setLineWidth(2);
    g.drawLine(cx - size, cy, cx + size, cy);
    g.drawLine(cx, cy - size, cx, cy + size);
    const float r = std::sqrt(size * size + size * size) * 0.5f;
    const int n = std::max(12, int(r + r)) / 4 * 4;
    for (int i = 0; i < n; ++i) {
        const float a1 = (float(i) - 0.5f) * 6.283185f / float(n);
        const float a2 = (float(i) + 0.5f) * 6.283185f / float(n);
        g.drawLine(cx + std::cos(a1) * r, cy - std::sin(a1) * r, cx + std::cos(a2) * r, cy - std::sin(a2) * r);
    }
    for (int i = -5; i < 5; ++i) {
        const float x = cx + float(i) * size / 5;
        g.drawLine(x, cy - 8, x, cy + 8);
    }
    g.setFont(g.getFont("OpenSans-Regular.ttf", 18));
    g.drawText(L"Size 200", cx + 10, cy + 10);
}

void scriptAgainstDirect(benchmark::State& state)
{
    const bench::FrameSize size{1920, 1080};
    std::vector<uint32_t> frame(size_t(size.width) * size_t(size.height), 0xFF304050u);
    const auto graphics = app::QtView::createMemoryGraphics(frame.data(), size.width, size.height, size.width * 4,
                                                            cvngx::PixelFormat_RGB32, true);
    app::LuaScript script("bench.lua");
    ScriptState scriptState;
    script.onInitialize(scriptState);

    using clock = std::chrono::steady_clock;
    double scriptSeconds = 0;
    double directSeconds = 0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        drawDirectly(*graphics);
        const auto t1 = clock::now();
        script.onRender(scriptState, *graphics);
        const auto t2 = clock::now();
        directSeconds += std::chrono::duration<double>(t1 - t0).count();
        const double seconds = std::chrono::duration<double>(t2 - t1).count();
        scriptSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    graphics->context()->end();
    const double renders = double(state.iterations());
    state.counters["direct_us"] = benchmark::Counter(directSeconds / renders * 1e6);
    state.counters["script_us"] = benchmark::Counter(scriptSeconds / renders * 1e6);
    state.counters["added_us"] = benchmark::Counter((scriptSeconds - directSeconds) / renders * 1e6);
    state.counters["vs_direct"] = benchmark::Counter(scriptSeconds / directSeconds);
}

// What a call of a library function costs a script: a render of a thousand calls of math and
// string functions (with the loop around them), in nanoseconds per call.
constexpr const char* LibraryCalls = R"(
function onRender()
  local n = 0
  for i = 1, 500 do
    n = n + math.floor(i / 3) + #string.format('%d', i)
  end
  total = n
end
)";

void libraryCalls(benchmark::State& state)
{
    std::vector<uint32_t> frame(size_t(64) * 64, 0xFF304050u);
    const auto graphics =
        app::QtView::createMemoryGraphics(frame.data(), 64, 64, 64 * 4, cvngx::PixelFormat_RGB32, true);
    app::LuaScript script("calls.lua");
    ScriptState scriptState;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        script.onRender(scriptState, *graphics);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        seconds += took;
        state.SetIterationTime(took);
    }
    graphics->context()->end();
    state.counters["ns_per_call"] = benchmark::Counter(seconds * 1e9 / (double(state.iterations()) * 1000));
}

// What the time limit costs a cheap library call: a render of a thousand calls of math.floor in a
// script, against the same loop in a plain interpreter of the library, alternately in the same
// run (vs_library is robust to how busy the machine is; goal: at most 1.1). Such a function
// is the library's own, without a look on entry, and the script runs without a hook until the
// deadline.
constexpr const char* FloorCalls = R"(
function onRender()
  local n = 0
  for i = 1, 1000 do
    n = n + math.floor(i / 3)
  end
  total = n
end
)";

void floorCalls(benchmark::State& state)
{
    std::vector<uint32_t> frame(size_t(64) * 64, 0xFF304050u);
    const auto graphics =
        app::QtView::createMemoryGraphics(frame.data(), 64, 64, 64 * 4, cvngx::PixelFormat_RGB32, true);
    app::LuaScript script("floor.lua");
    ScriptState scriptState;
    std::unique_ptr<lua_State, decltype(&lua_close)> library(luaL_newstate(), &lua_close);
    luaL_openlibs(library.get());
    if (luaL_dostring(library.get(), FloorCalls) != LUA_OK) {
        state.SkipWithError(lua_tostring(library.get(), -1));
        return;
    }
    using clock = std::chrono::steady_clock;
    double seconds = 0;
    double librarySeconds = 0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        script.onRender(scriptState, *graphics);
        const auto t1 = clock::now();
        lua_getglobal(library.get(), "onRender");
        lua_call(library.get(), 0, 0);
        const auto t2 = clock::now();
        const double took = std::chrono::duration<double>(t1 - t0).count();
        seconds += took;
        librarySeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(took);
    }
    graphics->context()->end();
    const double calls = double(state.iterations()) * 1000;
    state.counters["ns_per_call"] = benchmark::Counter(seconds * 1e9 / calls);
    state.counters["library_ns_per_call"] = benchmark::Counter(librarySeconds * 1e9 / calls);
    state.counters["vs_library"] = benchmark::Counter(seconds / librarySeconds);
}

} // namespace

int main(int argc, char** argv)
{
    // The script lives in a settings directory of the benchmark's own.
    const auto home = std::filesystem::temp_directory_path() / ("dodadar-bench-" + std::to_string(getpid()));
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    std::filesystem::create_directories(helper::to_path(settings_directory()) / "scripts");
    helper::write_file(helper::from_path(helper::to_path(settings_directory()) / "scripts" / "bench.lua"), bench::TypicalOverlayScript);
    helper::write_file(helper::from_path(helper::to_path(settings_directory()) / "scripts" / "calls.lua"), LibraryCalls);
    helper::write_file(helper::from_path(helper::to_path(settings_directory()) / "scripts" / "floor.lua"),
                       FloorCalls);
    spdlog::set_level(spdlog::level::warn);

    bench::add("overlay_script/1920x1080", scriptAgainstDirect, benchmark::kMicrosecond);
    bench::add("overlay_script/library_calls/64x64", libraryCalls, benchmark::kMicrosecond);
    bench::add("overlay_script/math_floor/64x64", floorCalls, benchmark::kMicrosecond);
    const int result = bench::run(argc, argv);
    std::filesystem::remove_all(home);
    return result;
}
