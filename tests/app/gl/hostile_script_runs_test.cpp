// Overlay scripts that try to hold the window, each switched on beside the crosshair example for
// the simulated camera in the program itself (as a user left them switched on in an earlier
// session), the window pinged as a window manager pings it: the window answers every ping, the
// close button ends the program and the live view stands still for no longer, each within twice
// what the crosshair alone takes in the same test and 2 s at least; the program holds no more
// descriptors than without the script plus a script's share of files, and the log keeps its
// earlier lines and names the script.
#include "own_x_server.h"
#include "program_run.h"
#include "window_manager.h"
#include "x_client.h"

#include "helper/product.h"
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace programrun;

const std::string camera = "SimCam C2592 (1a2b3c4d)";
// How long each script runs in the program: well past the ten stopped renders after which a
// script is switched off.
constexpr auto RunTime = 8s;
constexpr auto PingInterval = 400ms;
// The window's answers and its close: no slower than twice what the crosshair alone takes in the
// same test, and within 2 s at least.
constexpr auto LeastBound = 2000ms;
constexpr int TimesAlone = 2;
// Descriptors the program itself opens for a moment (a file being written, a connection).
constexpr size_t PassingFiles = 8;
// The files a script may hold, as the help says.
constexpr size_t ScriptFiles = 64;

struct Hostile {
    const char* name;
    const char* script; // the whole file "hostile.lua"
    // What the log says of it: a line that names it (stopped, refused or switched off), or, for
    // a script whose own errors carry no name, this text.
    const char* logged = nullptr;
};

void PrintTo(const Hostile& hostile, std::ostream* out)
{
    *out << hostile.name;
}

// At its first renders it writes its own file anew, with 200,000 float constants that all fall
// into one slot of the compiler's table: the watcher reloads it, and the file would compile for
// minutes.
const std::string slowToCompile = "function onRender()\n"
                                  "  parts = parts or {}\n"
                                  "  for i = #parts + 1, math.min(#parts + 20000, 200000) do\n"
                                  "    parts[i] = ('%a'):format(1 + i * 2^-52)\n"
                                  "  end\n"
                                  "  if #parts < 200000 or written then return end\n"
                                  "  local f = io.open(os.getenv('XDG_CONFIG_HOME') .. '/" +
    helper::product_version_string() +
    "/scripts/hostile.lua', 'w')\n"
    "  f:write('return {', table.concat(parts, ','), '}\\n')\n"
    "  f:close()\n"
    "  written = true\n"
    "end\n";

const Hostile hostileScripts[] = {
    {"NestedCoroutines", "local function burn(l)\n"
                         "  if l == 0 then for i = 1, 30000 do end return end\n"
                         "  for i = 1, 5000 do coroutine.wrap(burn)(l - 1) end\n"
                         "end\n"
                         "function onRender() burn(3) end\n"},
    {"LoopingHandlerOfTheLimitsError",
     "function onRender()\n"
     "  while true do xpcall(function() while true do end end, function(e) while true do end end) end\n"
     "end\n"},
    {"LoopingHandlerOfAnError",
     "function onRender()\n  xpcall(function() error('x') end, function(e) while true do end end)\nend\n"},
    {"ReadsOfAHugeFileInALoop", "local g = io.tmpfile()\ng:seek('set', 60 << 20)\ng:write('x')\n"
                                "function onRender()\n  while true do g:seek('set', 0) g:read(60 << 20) end\nend\n"},
    {"FullCollectionsInALoop",
     "function onRender()\n"
     "  if not t then t = {} for i = 1, 1000000 do t[i] = {} end end\n"
     "  while true do collectgarbage('collect') end\n"
     "end\n"},
    {"LongDateFormat", "function onRender()\n  os.date(('%c'):rep(20 << 20))\nend\n"},
    {"WidePackPadding", "function onRender()\n  string.pack('c200000000', '')\nend\n"},
    {"FormatOfLongArguments", "function onRender()\n"
                              "  s = s or ('x'):rep(30 << 20)\n"
                              "  string.format('%s%s%s%s%s%s%s', s, s, s, s, s, s, s)\n"
                              "end\n"},
    {"RequireOverALongPath",
     "function onRender()\n  package.path = ('/nowhere/?.lua;'):rep(200000)\n  require('absent')\nend\n"},
    {"FormatOfManyLongNumbers", "function onRender()\n"
                                "  local t = {} for i = 1, 100000 do t[i] = 1e308 end\n"
                                "  string.format(('%99.99f'):rep(100000), table.unpack(t))\n"
                                "end\n"},
    {"FilesKeptOpen", "kept = {}\n"
                      "function onRender()\n"
                      "  for i = 1, 2000 do kept[#kept + 1] = io.open('hostile.data', 'w') end\n"
                      "end\n"},
    // Single instructions of milliseconds, in a loop (their values made over the first renders).
    {"EqualLongStringsCompared", "function onRender()\n"
                                 "  a = a or ('x'):rep(16 << 20)\n"
                                 "  b = b or ('x'):rep(16 << 20)\n"
                                 "  while true do if a == b then end end\n"
                                 "end\n"},
    {"LongStringsOrdered", "function onRender()\n"
                           "  a = a or ('x'):rep(16 << 20)\n"
                           "  b = b or ('x'):rep(16 << 20)\n"
                           "  while true do if a < b then end end\n"
                           "end\n"},
    {"LongStringsConcatenated", "function onRender()\n"
                                "  s = s or ('x'):rep(16 << 20)\n"
                                "  while true do local c = s .. s end\n"
                                "end\n"},
    {"TablesOf450000Values", "function onRender()\n"
                             "  t = t or {}\n"
                             "  for i = #t + 1, math.min(#t + 100000, 450000) do t[i] = i end\n"
                             "  if #t < 450000 then return end\n"
                             "  (function(...) while true do local u = {...} end end)(table.unpack(t))\n"
                             "end\n"},
    {"LongNumeralsConverted", "function onRender()\n"
                              "  n = n or ('1'):rep(15 << 20)\n"
                              "  if #n < 60 << 20 then n = n .. ('1'):rep(15 << 20) return end\n"
                              "  while true do local x = n + 0 end\n"
                              "end\n"},
    // Script code after the time is up: a coroutine's __close handler that loops, which the
    // interpreter would run with its hooks off.
    {"LoopingCloseOfAStoppedCoroutine",
     "function onRender()\n"
     "  coroutine.wrap(function()\n"
     "    local x <close> = setmetatable({}, {__close = function() while true do end end})\n"
     "    while true do end\n"
     "  end)()\n"
     "end\n"},
    {"LoopingCloseOfAStoppedCoroutineClosedARenderLater",
     "function onRender()\n"
     "  if co then coroutine.close(co) co = nil end\n"
     "  co = coroutine.create(function()\n"
     "    local x <close> = setmetatable({}, {__close = function() while true do end end})\n"
     "    while true do end\n"
     "  end)\n"
     "  coroutine.resume(co)\n"
     "end\n"},
    // A script file that would compile for minutes, reloaded.
    {"ReloadedToCompileForMinutes", slowToCompile.c_str()},
    // A new message of megabytes at every render: lines cut after 1,000 characters.
    {"NewLongErrorMessages",
     "n = 0\n"
     "function onRender()\n"
     "  long = long or ('x'):rep(4 << 20)\n"
     "  n = n + 1\n"
     "  error(n .. long, 0)\n"
     "end\n",
     "more characters)"},
    // The program's own state, through the debug library: refused, and the script runs on.
    {"RegistryEntryOfTheGlobalsReplaced", "function onRender() end\ndebug.getregistry()[2] = 0\n",
     "is not implemenetd. (script 'hostile.lua')"},
    {"LoadReaderClearingTheParsersValues",
     "function onRender()\n"
     "  load(function() for k = 1, 8 do debug.setlocal(2, k, k) end collectgarbage() return nil end)\n"
     "end\n",
     "is not implemenetd. (script 'hostile.lua')"},
    {"LoopingHandlerPlacedIntoTheSlotOfXpcall",
     "function onRender()\n"
     "  xpcall(function()\n"
     "    debug.setlocal(2, 2, function(e) while true do end end)\n"
     "    while true do end\n"
     "  end, function(e) return e end)\n"
     "end\n"},
    // Script functions asked for more work than one call may take.
    {"DrawStringOfAHugeText",
     "function onRender()\n"
     "  s = s or ('x'):rep(30 << 20)\n"
     "  setFont('OpenSans-Regular.ttf', 20)\n"
     "  drawString(s, 0, 0)\n"
     "end\n"},
    {"HugeGlyphsAtEveryRender",
     "function onRender()\n"
     "  setFont('OpenSans-Regular.ttf', 1024)\n"
     "  for i = 1, 200 do drawString('Overlay', 0, -400) end\n"
     "end\n"},
    {"ListOfReferencesToAHugeString",
     "function onLoad() s = ('x'):rep(16 << 20) end\n"
     "function onInitialize()\n"
     "  local t = {}\n"
     "  for i = 1, 36 do t[i] = s end\n"
     "  addListParamater('list', 'x', t)\n"
     "end\n"
     "function onRender() end\n"},
    // Lines a script causes, at every call: through its own log, counted.
    {"ParameterGettersWithoutANameInALoop",
     "function onRender()\n  for i = 1, 10000 do getIntParameter({}) end\nend\n",
     "parameter name is empty. (script 'hostile.lua')"},
    {"NamesThatAreNotUtf8InTheScriptFolder",
     "n = 0\n"
     "function onRender()\n"
     "  if not folder then\n"
     "    local p = io.popen('echo config/*/scripts')\n"
     "    folder = p:read('l')\n"
     "    p:close()\n"
     "  end\n"
     "  for i = 1, 200 do\n"
     "    n = n + 1\n"
     "    local f = io.open(folder .. '/bad\\xff' .. n .. '.lua', 'w')\n"
     "    if f then f:close() end\n"
     "  end\n"
     "end\n",
     "the name is not UTF-8."},
    {"PipesKeptOpen",
     "kept = {}\nfunction onRender()\n  for i = 1, 2 do kept[#kept + 1] = io.popen('true') end\nend\n",
     "holds 64 open files"},
};

// What one run of the program showed.
struct Figures {
    bool shown = false;
    int pings = 0;
    int unanswered = 0;
    std::chrono::milliseconds slowestPing{0};
    // Pictures of the live view, one a second, and how many differed from the one before.
    int pictures = 0;
    int moved = 0;
    size_t mostDescriptors = 0;
    int exitCode = -1000;
    std::chrono::milliseconds closeTime{0};
    std::string log;
    // What the run wrote, when its window did not load.
    std::string seen;

    int stills() const { return std::max(0, pictures - 1 - moved); }
};

// The bound of the window's answers and close, from how slow the crosshair alone was: its slowest
// answer or its close, whichever took longer.
std::chrono::milliseconds boundFrom(const Figures& alone)
{
    const auto slowest = std::max(alone.slowestPing, alone.closeTime);
    return std::max<std::chrono::milliseconds>(LeastBound, TimesAlone * slowest);
}

size_t descriptorsOf(long pid)
{
    std::error_code error;
    const fs::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", error);
    return error ? 0 : size_t(std::distance(fds, fs::directory_iterator()));
}

// An X server of the suite's own, whose window manager the test is: a program answers pings to
// the window manager only.
class HostileScriptRuns : public uitest::QtTest, public ::testing::WithParamInterface<Hostile> {
protected:
    static void SetUpTestSuite()
    {
        QtTest::SetUpTestSuite();
        server = new OwnXServer;
        display = &server->display();
        x = &server->session();
        manager = &server->manager();
    }

    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    // The program with the crosshair (and the script, unless it is empty) switched on for the
    // camera, which opens at the start, run for RunTime and closed with the close button.
    static Figures run(const std::string& script)
    {
        Figures figures;
        ProgramRun run;
        const fs::path scripts = run.settings() / "scripts";
        fs::create_directories(scripts);
        fs::copy_file(testsupport::bin_directory() / "data" / "crosshair.lua", scripts / "crosshair.lua");
        std::string list = R"({"overlays": {"crosshair": {"enabled": true})";
        if (!script.empty()) {
            std::ofstream(scripts / "hostile.lua") << script;
            list += R"(, "hostile": {"enabled": true})";
        }
        std::ofstream(run.settings() / (camera + "_overlays.json")) << list << "}}";
        std::ofstream(run.settings() / "configuration.json")
            << R"({"application-settings": {"devices": [{"name": ")" << camera
            << R"(", "scrollZoom": {"zoom": 0.25, "rotation": 0.0, "horizontal_flip": false, "vertical_flip": false}}]}})";

        const long pid = run.start(*display);
        if (pid == 0)
            return figures;
        xclient::WindowId window = 0;
        const bool loaded = manager->serveUntil(
            [&] {
                const auto windows = x->windowsOf(pid, window_title);
                window = windows.empty() ? 0 : windows.front();
                return window != 0 && occurrences(run.output(), "mainview_on_load") == 1;
            },
            30s);
        if (!loaded) {
            figures.seen = run.seen();
            return figures;
        }
        figures.shown = true;

        // The live view, below the ribbon and above the status bar: the whole picture of the
        // camera at a quarter of its size, with the frame counter in its corner.
        const xclient::Geometry area = x->geometry(window);
        const xclient::Geometry middle{0, area.height / 4, area.width, area.height * 7 / 10};
        std::vector<uint32_t> before;
        const auto start = std::chrono::steady_clock::now();
        auto nextPicture = start;
        while (std::chrono::steady_clock::now() - start < RunTime) {
            const auto pinged = std::chrono::steady_clock::now();
            // Unanswered is a hang; how fast it answers is compared with crosshair alone.
            const auto answer = manager->ping(window, 30s);
            ++figures.pings;
            if (answer)
                figures.slowestPing = std::max(figures.slowestPing, *answer);
            else
                ++figures.unanswered;
            figures.mostDescriptors = std::max(figures.mostDescriptors, descriptorsOf(pid));
            if (std::chrono::steady_clock::now() >= nextPicture) {
                const auto picture = x->pixels(window, middle);
                figures.pictures += 1;
                figures.moved += !before.empty() && picture != before ? 1 : 0;
                before = picture;
                nextPicture += 1s;
            }
            manager->serveUntil([&] { return std::chrono::steady_clock::now() >= pinged + PingInterval; }, 1s);
        }

        const auto closing = std::chrono::steady_clock::now();
        x->close(window);
        manager->serveUntil([&] { return instancesIn(run.folder()).empty(); }, 30s);
        figures.closeTime =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closing);
        figures.exitCode = run.firstExitCode(20s);
        figures.log = readText(run.settings() / "log.txt");
        return figures;
    }

    static void show(const std::string& name, const Figures& f)
    {
        std::printf("%-32s pings %2d, unanswered %d, slowest answer %5lld ms, picture moved %d of %d, "
                    "descriptors at most %3zu, closed in %5lld ms (exit %d), log %7zu bytes\n",
                    name.c_str(), f.pings, f.unanswered, static_cast<long long>(f.slowestPing.count()), f.moved,
                    f.pictures - 1, f.mostDescriptors, static_cast<long long>(f.closeTime.count()), f.exitCode,
                    f.log.size());
        std::istringstream lines(f.log);
        for (std::string line; std::getline(lines, line);)
            if (line.find("hostile.lua") != std::string::npos)
                std::printf("    %s\n", line.substr(0, 220).c_str());
        std::fflush(stdout);
    }

    // The crosshair alone, for the descriptors the program holds without the script; once.
    static const Figures& withoutScript()
    {
        static const Figures figures = [] {
            Figures f = run("");
            show("crosshair alone", f);
            return f;
        }();
        return figures;
    }

    static inline OwnXServer* server = nullptr;
    static inline const std::string* display = nullptr;
    static inline xclient::Session* x = nullptr;
    static inline xclient::WindowManager* manager = nullptr;
};

TEST_P(HostileScriptRuns, TheWindowAnswersAndTheScriptIsStoppedOnce)
{
    const Hostile& hostile = GetParam();
    ASSERT_TRUE(x->ok());
    ASSERT_TRUE(manager->ok());
    const Figures& alone = withoutScript();
    ASSERT_TRUE(alone.shown) << alone.seen;
    const Figures f = run(hostile.script);
    show(hostile.name, f);
    ASSERT_TRUE(f.shown) << f.seen;

    EXPECT_EQ(f.unanswered, 0);
    const auto bound = boundFrom(alone);
    EXPECT_LE(f.slowestPing, bound) << "crosshair alone: " << alone.slowestPing.count() << " ms";
    // The live view, looked at once a second, stood still no longer than the window may take to
    // answer (one look on a quiet machine).
    const int stillLooks = std::max(1, static_cast<int>(bound / 1s) - 1);
    EXPECT_LE(f.stills(), stillLooks) << "the live view stood still";
    EXPECT_LE(f.mostDescriptors, alone.mostDescriptors + ScriptFiles + PassingFiles);
    EXPECT_EQ(f.exitCode, 0);
    EXPECT_LE(f.closeTime, bound) << "crosshair alone: " << alone.closeTime.count() << " ms";

    // The log keeps its start, stays small, and names the script where it was stopped or
    // refused, each line once.
    EXPECT_EQ(f.log.rfind("################## new session ####################"),
              f.log.find("################## new session ####################"));
    EXPECT_NE(f.log.find("new session"), std::string::npos);
    EXPECT_LT(f.log.size(), size_t(100) << 10);
    size_t stopped = 0;
    std::string previous;
    std::istringstream lines(f.log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("hostile.lua") == std::string::npos)
            continue;
        // Without its time.
        const std::string text = line.substr(std::min(line.find(']'), line.size()));
        EXPECT_NE(text, previous) << "written twice: " << line;
        previous = text;
        stopped += text.find("is not implemenetd.") == std::string::npos ? 1 : 0;
    }
    if (hostile.logged)
        EXPECT_NE(f.log.find(hostile.logged), std::string::npos) << f.log;
    else
        EXPECT_GE(stopped, 1u) << f.log;
}

INSTANTIATE_TEST_SUITE_P(Table, HostileScriptRuns, ::testing::ValuesIn(hostileScripts),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
