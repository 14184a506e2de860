// How long one render lasts when an overlay script loops, or calls a script function at its
// bounds: each script of the table renders on one 1920×1080 QPainter memory surface (a saved
// image), and the benchmark reports the worst render (worst_ms; goal: under 40 ms on a quiet machine, the
// time limit of 33 ms and one call past it) and the mean. A script is made afresh before the
// bounds would switch it off, so that every render runs it. The scripts of the program's
// hostile-script runs (overlay_hostile/program/...), whose tests judge only that the window
// answers, are measured here for how long the window waits for each render: after each of their
// renders the typical overlay renders too, and vs_typical is the worst render over the typical
// one's mean in the same run (the tests once asked no more than twice what the window takes with
// the typical overlay alone). Run on one core:
//   taskset -c 2 bin/bench_overlay_hostile

#include "memcpy_ratio.h"
#include "typical_overlay_script.h"

#include "app/gl/hostile_scripts.h"

#include "gx/graphics.h"
#include "gx/graphics_context.h"
#include "gx/qt/memory_graphics.h"
#include "helper/directories.h"
#include "helper/files.h"
#include "helper/utf8.h"
#include "plugins/overlay/host/script_state.h"
#include "plugins/overlay/lua_script.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Looping {
    const char* name;
    const char* onRender; // the body of onRender
};

const Looping loopingScripts[] = {
    {"endless_loop", "while true do end"},
    {"endless_loop_in_pcall", "while true do pcall(function() while true do end end) end"},
    {"endless_loop_in_coroutine", "coroutine.wrap(function() while true do end end)()"},
    {"drawLine", "while true do drawLine(0, 0, 1919, 1079) end"},
    {"drawFilledRect", "while true do drawFilledRect(0, 0, 1920, 1080) end"},
    {"drawRect", "setLineWidth(100) while true do drawRect(0, 0, 1920, 1080) end"},
    {"drawCircle_1900", "while true do drawCircle(0, 0, 1900, 1900) end"},
    {"drawCircle_1e7", "while true do drawCircle(0, 0, 1e7, 1e7) end"},
    {"drawString", "setFont('OpenSans-Regular.ttf', 40) while true do drawString('Overlay', 0, 0) end"},
    {"string.find", "string.find(string.rep('a', 40), string.rep('a*', 30) .. 'b')"},
    {"string.match", "string.match(string.rep('a', 40), string.rep('a*', 30) .. 'b')"},
    {"string.gmatch", "for m in string.gmatch(string.rep('a', 40), string.rep('a*', 30) .. 'b') do end"},
    {"string.gsub", "string.gsub(string.rep('a', 40), string.rep('a*', 30) .. 'b', '')"},
    {"string.rep_1GiB_x8", "for i = 1, 8 do local s = string.rep('x', 1 << 30) end"},
    {"runaway_allocation", "collectgarbage('stop') while true do hoard[#hoard + 1] = {} end"},
    {"nested_coroutines",
     "local function burn(l) if l == 0 then for i = 1, 30000 do end return end "
     "for i = 1, 5000 do coroutine.wrap(burn)(l - 1) end end burn(3)"},
    {"looping_message_handler",
     "while true do xpcall(function() while true do end end, function(e) while true do end end) end"},
    {"loop_of_large_reads",
     "if not big then big = io.tmpfile() big:seek('set', 64 << 20) big:write('x') end "
     "while true do big:seek('set', 0) big:read(12 << 20) end"},
    {"loop_of_collections",
     "if #hoard == 0 then for i = 1, 1e5 do hoard[i] = {} end end while true do collectgarbage('collect') end"},
    {"os.date_long_format", "os.date(('%c'):rep(1 << 20))"},
    {"string.pack_wide_padding", "string.pack('c200000000', '')"},
    {"string.format_long_numbers",
     "local t = {} for i = 1, 1e5 do t[i] = 1e308 end string.format(('%99.99f'):rep(1e5), table.unpack(t))"},
    {"require_long_path", "package.path = ('/nowhere/?.lua;'):rep(200000) require('absent')"},
    // Single calls of script functions at their bounds: each well within the time limit.
    {"drawString_4KiB_at_256px", "setFont('OpenSans-Regular.ttf', 256) drawString(('x'):rep(4096), 0, 500)"},
    {"drawString_2Mpx_of_glyphs", "setFont('OpenSans-Regular.ttf', 256) drawString(('\\u{301}'):rep(1000), 100, 100)"},
    {"textSize_4KiB", "setFont('OpenSans-Regular.ttf', 20) textSize(('x'):rep(4096))"},
    {"getString_1KiB", "getString(('k'):rep(1024))"},
    // Single instructions of milliseconds in a loop, their values made at the first render.
    {"equal_long_strings",
     "a = a or ('x'):rep(16 << 20) b = b or ('x'):rep(16 << 20) while true do if a == b then end end"},
    {"ordered_long_strings",
     "a = a or ('x'):rep(16 << 20) b = b or ('x'):rep(16 << 20) while true do if a < b then end end"},
    {"concatenated_long_strings", "s = s or ('x'):rep(16 << 20) while true do local c = s .. s end"},
    {"table_of_450000_values",
     "t = t or {} for i = #t + 1, 450000 do t[i] = i end "
     "(function(...) while true do local u = {...} end end)(table.unpack(t))"},
    {"long_numeral_converted", "n = n or ('1'):rep(60 << 20) while true do local x = n + 0 end"},
    {"os.date_of_40_MiB_format", "os.date(('%c'):rep(20 << 20))"},
    {"string.upper_64_MiB", "u = u or ('x'):rep(64 << 20) local v = u:upper()"},
    {"string.format_64_MiB", "u = u or ('x'):rep(64 << 20) local v = string.format('%s', u)"},
    // A coroutine stopped by the limit whose __close handler loops.
    {"looping_close_of_a_stopped_coroutine",
     "coroutine.wrap(function() local x <close> = setmetatable({}, {__close = function() while true do end end}) "
     "while true do end end)()"},
};

std::filesystem::path scriptFolder()
{
    return helper::to_path(settings_directory()) / "scripts";
}

// Renders the script's file, made afresh before the bounds switch it off. With a reference file,
// that script renders after each render too, timed apart.
void renderLooping(benchmark::State& state, const std::string& file, const std::string& reference = {})
{
    std::vector<uint32_t> frame(size_t(1920) * 1080, 0xFF304050u);
    const auto graphics =
        app::QtView::createMemoryGraphics(frame.data(), 1920, 1080, 1920 * 4, cvngx::PixelFormat_RGB32, true);
    ScriptState scriptState;
    std::unique_ptr<app::LuaScript> script;
    std::unique_ptr<app::LuaScript> typical;
    if (!reference.empty()) {
        typical = std::make_unique<app::LuaScript>(reference);
        typical->onLoad(scriptState);
        typical->onInitialize(scriptState);
    }
    int renders = 0;
    double worst = 0;
    double total = 0;
    double typicalTotal = 0;
    for (auto _ : state) {
        // Before the bounds switch it off (untimed).
        if (!script || renders == app::LuaScript::StoppedRendersToSwitchOff - 1) {
            state.PauseTiming();
            script = std::make_unique<app::LuaScript>(file);
            renders = 0;
            state.ResumeTiming();
        }
        const auto start = std::chrono::steady_clock::now();
        script->onRender(scriptState, *graphics);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++renders;
        worst = std::max(worst, seconds);
        total += seconds;
        state.SetIterationTime(seconds);
        if (typical) {
            const auto typicalStart = std::chrono::steady_clock::now();
            typical->onRender(scriptState, *graphics);
            typicalTotal += std::chrono::duration<double>(std::chrono::steady_clock::now() - typicalStart).count();
        }
    }
    graphics->context()->end();
    state.counters["worst_ms"] = benchmark::Counter(worst * 1e3);
    state.counters["mean_ms"] = benchmark::Counter(total * 1e3 / double(state.iterations()));
    if (typical && typicalTotal > 0)
        state.counters["vs_typical"] = benchmark::Counter(worst / (typicalTotal / double(state.iterations())));
}

} // namespace

int main(int argc, char** argv)
{
    // The scripts live in a settings directory of the benchmark's own.
    const auto home = std::filesystem::temp_directory_path() / ("dodadar-bench-" + std::to_string(getpid()));
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    std::filesystem::create_directories(scriptFolder());
    // Where the scripts make their files.
    std::filesystem::current_path(home);
    // The scripts' errors are what is measured, not what is shown.
    spdlog::set_level(spdlog::level::off);

    for (const Looping& looping : loopingScripts) {
        const std::string file = std::string(looping.name) + ".lua";
        helper::write_file(helper::from_path(scriptFolder() / file),
                           std::string("hoard = {}\nfunction onRender()\n  ") + looping.onRender + "\nend\n");
        bench::add(std::string("overlay_hostile/") + looping.name + "/1920x1080",
                   [file](benchmark::State& state) { renderLooping(state, file); }, benchmark::kMillisecond)
            ->Iterations(20);
    }
    const std::string typical = "typical.lua";
    helper::write_file(helper::from_path(scriptFolder() / typical), bench::TypicalOverlayScript);
    for (const hostile::Hostile& row : hostile::hostileScripts) {
        const std::string file = std::string("program_") + row.name + ".lua";
        helper::write_file(helper::from_path(scriptFolder() / file), row.script);
        bench::add(
            std::string("overlay_hostile/program/") + row.name + "/1920x1080",
            [file, typical](benchmark::State& state) { renderLooping(state, file, typical); }, benchmark::kMillisecond)
            ->Iterations(20);
    }
    const int result = bench::run(argc, argv);
    std::filesystem::remove_all(home);
    return result;
}
