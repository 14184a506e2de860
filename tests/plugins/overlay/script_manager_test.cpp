// One device's script manager: enabling and disabling scripts with their callbacks, their
// parameters and parameter files, renders, and its use from several threads at once.

#include "script_command_processes.h"
#include "script_folder_fixture.h"
#include "script_watchdog.h"

#include "plugins/overlay/overlay_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace {

using overlaytest::countingScript;

class ScriptManagerTest : public overlaytest::ScriptFolderFixture {
protected:
    ScriptManagerTest()
    {
        writeScript("a.lua", countingScript(1));
        writeScript("b.lua", countingScript(2));
    }

    std::vector<std::string> drawnLengths() const
    {
        std::vector<std::string> out;
        for (const auto& call : driver->named("drawLine"))
            out.push_back(std::to_string(int(call.args[2])));
        return out;
    }
};

TEST_F(ScriptManagerTest, EnablingLoadsDisablingClosesAndReEnablingStartsAfresh)
{
    ScriptManager manager;
    EXPECT_FALSE(manager.isScriptEnabled("a"));

    ASSERT_TRUE(manager.setScriptEnabled("a", true));
    EXPECT_TRUE(manager.isScriptEnabled("a"));
    auto script = scriptOf(manager, "a");
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(global(*script, "loads"), "1");
    EXPECT_EQ(global(*script, "inits"), "0"); // the plug-in asks for it
    manager.initializeScript("a");
    EXPECT_EQ(global(*script, "inits"), "1");

    // Enabling an enabled script changes nothing.
    ASSERT_TRUE(manager.setScriptEnabled("a", true));
    EXPECT_EQ(scriptOf(manager, "a"), script);

    ASSERT_TRUE(manager.setScriptEnabled("a", false));
    ASSERT_TRUE(manager.setScriptEnabled("a", false));
    EXPECT_FALSE(manager.isScriptEnabled("a"));
    EXPECT_EQ(global(*script, "closes"), "1");
    EXPECT_EQ(scriptOf(manager, "a"), script); // kept for its parameters

    writeScript("a.lua", countingScript(7));
    ASSERT_TRUE(manager.setScriptEnabled("a", true));
    const auto fresh = scriptOf(manager, "a");
    EXPECT_NE(fresh, script);
    EXPECT_EQ(global(*fresh, "version"), "7");
    EXPECT_EQ(global(*fresh, "loads"), "0");
    EXPECT_TRUE(errors().empty()) << testing::PrintToString(errors());
}

TEST_F(ScriptManagerTest, UnknownNamesDoNothing)
{
    ScriptManager manager;
    for (const std::string name : {"c", "a.lua", "A", "", "\xff"}) {
        EXPECT_FALSE(manager.setScriptEnabled(name, true)) << name;
        EXPECT_FALSE(manager.isScriptEnabled(name));
        manager.initializeScript(name);
        manager.loadParameters(name, R"({"paramaters": {}})");
        EXPECT_EQ(manager.parameters(name), "");
        EXPECT_TRUE(manager.parameterList(name).empty());
    }
    for (const ScriptEntry& entry : manager.scripts())
        EXPECT_FALSE(entry.enabled);
}

TEST_F(ScriptManagerTest, RendersRunTheEnabledScriptsInListOrder)
{
    ScriptManager manager;
    ASSERT_TRUE(manager.setScriptEnabled("a", true));
    ASSERT_TRUE(manager.setScriptEnabled("b", true));
    manager.onRender(&surface);
    std::vector<std::string> expected;
    for (const ScriptEntry& entry : manager.scripts())
        expected.push_back(global(*entry.script, "version"));
    EXPECT_EQ(drawnLengths(), expected);

    driver->calls.clear();
    ASSERT_TRUE(manager.setScriptEnabled("a", false));
    manager.onRender(&surface);
    EXPECT_EQ(drawnLengths(), std::vector<std::string>{"2"});

    manager.onRender(nullptr);
    EXPECT_EQ(errors(), std::vector<std::string>{"ScriptManager::onRender -> cvngx::Graphics not available."});
}

TEST_F(ScriptManagerTest, AScriptThatCannotBeMadeLeavesItsEntryAsItWas)
{
    ScriptManager manager;
    // The file turns into a loop of links: its existence cannot be asked.
    fs::remove(scriptDir() / "a.lua");
    fs::create_symlink("a.lua", scriptDir() / "a.lua");

    EXPECT_FALSE(manager.setScriptEnabled("a", true));
    EXPECT_FALSE(manager.isScriptEnabled("a"));
    EXPECT_EQ(scriptOf(manager, "a"), nullptr);
    const auto logged = errors();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("ScriptManager::setScriptEnabled: cannot load"), std::string::npos) << logged[0];
    manager.onRender(&surface);
    EXPECT_TRUE(driver->named("drawLine").empty());
}

TEST_F(ScriptManagerTest, ParametersAndTheirFiles)
{
    ScriptManager manager;
    // Never enabled: no text, and no file is written or removed.
    const cvn_imagesource::DeviceID cam{L"SimCam M1280", L"7"};
    const auto parameterFile = [&](const wchar_t* script) { return helper::to_path(app::scriptParameterPath(cam, script)); };
    fs::create_directories(parameterFile(L"b").parent_path());
    testsupport::write_file_bytes(parameterFile(L"b"), "left alone");
    EXPECT_EQ(manager.parameters("a"), "");

    ASSERT_TRUE(manager.setScriptEnabled("a", true));
    manager.initializeScript("a");
    const auto script = scriptOf(manager, "a");
    manager.loadParameters("a", "");
    EXPECT_EQ(script->getIntParameter(L"size"), 10);
    manager.loadParameters("a", R"({"paramaters": {"size": {"type": "INT", "min": 1, "max": 100, "value": 250},)"
                                R"( "on": {"type": "BOOL", "value": true}}})");
    EXPECT_EQ(script->getIntParameter(L"size"), 100); // clamped
    EXPECT_TRUE(script->getBoolParameter(L"on"));

    const auto list = manager.parameterList("a");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->name, L"size");
    EXPECT_EQ(list[1]->name, L"on");

    // Disabled, the script still has its parameters saved.
    ASSERT_TRUE(manager.setScriptEnabled("a", false));
    manager.saveParameters(cam);
    const std::string saved = testsupport::read_file_bytes(parameterFile(L"a"));
    EXPECT_EQ(saved, script->serialize());
    EXPECT_NE(saved.find("\"value\": 100"), std::string::npos) << saved;
    EXPECT_EQ(testsupport::read_file_bytes(parameterFile(L"b")), "left alone");
    EXPECT_FALSE(fs::exists(parameterFile(L"B")));
}

TEST_F(ScriptManagerTest, AFailedParameterWriteReachesTheCaller)
{
    ScriptManager manager;
    ASSERT_TRUE(manager.setScriptEnabled("a", true));
    // A folder stands where the file goes.
    const cvn_imagesource::DeviceID cam{L"SimCam M1280", L"7"};
    fs::create_directories(helper::to_path(app::scriptParameterPath(cam, L"a")) / "taken");
    EXPECT_THROW(manager.saveParameters(cam), std::runtime_error);
}

TEST_F(ScriptManagerTest, ADestroyedManagerIsNoLongerReloaded)
{
    auto folder = ScriptFolder::instance();
    auto manager = std::make_unique<ScriptManager>();
    ScriptManager other;
    ASSERT_TRUE(manager->setScriptEnabled("a", true));
    ASSERT_TRUE(other.setScriptEnabled("a", true));
    manager.reset();
    writeScript("a.lua", countingScript(3));
    folder->watchScripts();
    EXPECT_EQ(global(*scriptOf(other, "a"), "version"), "3");
}

// A saved script file that compiles for long is compiled without the manager's mutex, which
// every render takes, and under a limit of its own: while the compile is held (at its first look
// at the clock), renders go on with the old script, and once the compile's time is up the file
// is reported as a script that cannot be loaded, which it then is.
TEST_F(ScriptManagerTest, AReloadThatCompilesForLongHoldsNoRender)
{
    overlaytest::GatedScriptClock clock;
    auto folder = ScriptFolder::instance();
    ScriptManager manager;
    ASSERT_TRUE(manager.setScriptEnabled("a", true));
    ASSERT_TRUE(manager.setScriptEnabled("b", true));

    // A file of several pieces, so that the compile looks at the clock as it goes.
    std::string constants = "return {";
    for (int i = 1; i <= 20000; ++i)
        constants += fmt::format("{:a},", 1.0 + i * 0x1p-52);
    writeScript("a.lua", constants + "}\n");
    log.clear();
    std::thread watcher([&] {
        overlaytest::GatedScriptClock::holdThisThread();
        folder->watchScripts();
    });
    const bool held = clock.waitUntilHeld(std::chrono::minutes(1));
    EXPECT_TRUE(held) << "the reload did not compile";

    // A render while the compile is held; a minute only ends the wait for one that waits for it.
    std::atomic<bool> rendered{false};
    std::thread render([&] {
        manager.onRender(&surface);
        rendered = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!rendered && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(rendered) << "the render waited for the compile";
    EXPECT_TRUE(clock.holding());
    clock.open();
    render.join();
    watcher.join();
    // The old scripts drew, in list order.
    EXPECT_EQ(drawnLengths(), (std::vector<std::string>{"1", "2"}));

    // (A render after the reload may say that the new script has no onRender.)
    auto lines = errors();
    lines.resize(std::min<size_t>(lines.size(), 3));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "LUA: script 'a.lua' cannot be loaded: it takes longer than 1 s to compile",
                         "LUA: function 'onLoad' is not implemenetd. (script 'a.lua')",
                         "LUA: function 'onInitialize' is not implemenetd. (script 'a.lua')"}));
    EXPECT_EQ(global(*scriptOf(manager, "a"), "version"), "nil");
}

// A script that a bound stops render after render would cost every render the time limit, on
// every start: after ten in a row it no longer runs, with one message, while its entry stays as
// the user set it and the other scripts go on. A script failing of its own accord goes on.
// The runaway script meets the time limit, the others never do, however busy the machine.
class ScriptManagerTimingTest : public ScriptManagerTest {
protected:
    overlaytest::TickingScriptClock ticking;
};

TEST_F(ScriptManagerTimingTest, AScriptStoppedInTenRendersInARowIsSwitchedOff)
{
    // Its renders draw a line of length 5 each before they loop.
    writeScript("runaway.lua", "function onRender()\n  drawLine(0, 0, 5, 0)\n  while true do end\nend\n");
    writeScript("faulty.lua", "renders = 0\nfunction onRender()\n  renders = renders + 1\n  error('own fault')\nend\n");
    auto folder = ScriptFolder::instance();
    ScriptManager manager;
    for (const char* name : {"runaway", "faulty", "a"})
        ASSERT_TRUE(manager.setScriptEnabled(name, true));
    log.clear();
    for (int i = 0; i < 12; ++i)
        manager.onRender(&surface);
    const auto lengths = drawnLengths();
    EXPECT_EQ(std::count(lengths.begin(), lengths.end(), "5"), 10);
    EXPECT_EQ(std::count(lengths.begin(), lengths.end(), "1"), 12);
    // What it held went with it.
    EXPECT_EQ(scriptOf(manager, "runaway")->interpreter(), nullptr);
    EXPECT_EQ(global(*scriptOf(manager, "faulty"), "renders"), "12");
    EXPECT_EQ(global(*scriptOf(manager, "a"), "renders"), "12");
    int timeouts = 0, faults = 0;
    std::vector<std::string> others;
    for (const auto& line : errors()) {
        if (line.find("lua script timeout.") != std::string::npos)
            ++timeouts;
        else if (line.find("own fault") != std::string::npos)
            ++faults;
        else
            others.push_back(line);
    }
    // Each script's line once: its repeats are counted, not written.
    EXPECT_EQ(timeouts, 1);
    EXPECT_EQ(faults, 1);
    EXPECT_EQ(others, std::vector<std::string>{"LUA: script 'runaway.lua' was stopped in 10 of its last 10 renders; "
                                               "it no longer runs until it is reloaded or switched on again."});
    EXPECT_TRUE(manager.isScriptEnabled("runaway"));

    // Saved again, it is a new script, which runs.
    writeScript("runaway.lua", countingScript(3));
    folder->watchScripts();
    manager.onRender(&surface);
    EXPECT_EQ(global(*scriptOf(manager, "runaway"), "renders"), "1");
}

// What counts is the share of its recent renders that a bound stopped: ten of the last forty,
// whether in a row, on every other render (a script that keeps its memory at the limit, whose
// each failing allocation costs the window a full collection) or on every fourth. A script
// stopped more rarely goes on, and so does one whose stops lie further back.
TEST_F(ScriptManagerTest, AScriptStoppedInTenOfItsLastFortyRendersIsSwitchedOff)
{
    struct Case {
        const char* name;
        // Render by render, repeated: 'x' stopped by the memory limit, '.' not.
        std::string pattern;
        // The render that switches it off; 0: none of the 200.
        int switchedOffAt;
        int recent; // the renders its message counts
    } cases[] = {
        {"every other render", "x.", 19, 19},
        {"every other render, from the second", ".x", 20, 20},
        {"every fourth render", "...x", 40, 40},
        {"ten in a row after a long clean run", std::string(60, '.') + std::string(10, 'x') + std::string(130, '.'),
         70, 40},
        {"every fifth render", "....x", 0, 0},
        {"nine in a row, now and then", std::string(9, 'x') + std::string(40, '.'), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeScript("c.lua", "pattern = '" + c.pattern + "'\n"
                             "renders = 0\n"
                             "function onRender()\n"
                             "  renders = renders + 1\n"
                             "  local i = (renders - 1) % #pattern + 1\n"
                             "  if pattern:sub(i, i) == 'x' then\n"
                             "    file = file or io.tmpfile()\n"
                             "    local data = file:read(300 << 20)\n"
                             "  end\n"
                             "end\n");
        ScriptManager manager;
        ASSERT_TRUE(manager.setScriptEnabled("c", true));
        log.clear();
        int switchedOffAt = 0;
        for (int render = 1; render <= 200 && !switchedOffAt; ++render) {
            manager.onRender(&surface);
            if (!scriptOf(manager, "c")->interpreter())
                switchedOffAt = render;
        }
        EXPECT_EQ(switchedOffAt, c.switchedOffAt);
        std::vector<std::string> expected{"LUA: error running function onRender: not enough memory (script 'c.lua')"};
        if (c.switchedOffAt) {
            expected.push_back("LUA: script 'c.lua' was stopped in 10 of its last " + std::to_string(c.recent) +
                               " renders; it no longer runs until it is reloaded or switched on again.");
        } else {
            EXPECT_EQ(global(*scriptOf(manager, "c"), "renders"), "200");
        }
        // Each line once; the repeats are counted, not written.
        EXPECT_EQ(errors(), expected);
        ASSERT_TRUE(manager.setScriptEnabled("c", false));
    }
}

// Renders on a frame thread, the dock switching scripts on the GUI thread and the watcher
// reloading them: each script's interpreter is entered by one thread at a time.
TEST_F(ScriptManagerTest, RendersSwitchesAndReloadsOnThreeThreads)
{
    auto folder = ScriptFolder::instance();
    ScriptManager manager;
    std::atomic<int> heard{0};
    manager.setReloadListener([&](const std::wstring&) { ++heard; });
    ASSERT_TRUE(manager.setScriptEnabled("a", true));
    ASSERT_TRUE(manager.setScriptEnabled("b", true));

    std::atomic<bool> done{false};
    std::thread renderer([&] {
        auto recording = std::make_shared<gxtest::RecordingDriver>();
        cvngx::Graphics graphics{recording, std::make_shared<gxtest::FakeContext>(320, 240)};
        while (!done) {
            manager.onRender(&graphics);
            recording->calls.clear();
        }
    });
    std::thread switcher([&] {
        for (int i = 0; i < 200; ++i) {
            manager.setScriptEnabled("b", i % 2 == 1);
            manager.initializeScript("b");
            manager.parameters("b");
            manager.parameterList("a");
        }
    });
    for (int i = 0; i < 20; ++i) {
        writeScript("a.lua", countingScript(10 + i));
        folder->watchScripts();
    }
    switcher.join();
    done = true;
    renderer.join();
    EXPECT_EQ(heard, 20);
    EXPECT_EQ(global(*scriptOf(manager, "a"), "version"), "29");
    EXPECT_TRUE(errors().empty()) << testing::PrintToString(errors());
}

// Letting a script go (switched off and on again, reloaded, its device closed) waits for none of
// its commands, on whichever thread lets it go (the window's, the watcher's): the old script's
// command is ended and reaped away from there. The command never ends by itself; a minute only
// ends a hang.
TEST_F(ScriptManagerTest, LettingAScriptGoWaitsForNoneOfItsCommands)
{
    const auto pids = home.path() / "pids";
    const std::string text = "pipe = io.popen([==[" + overlaytest::writingPids(pids, "exec sleep 600") + "]==])\n";
    writeScript("c.lua", text);
    auto folder = ScriptFolder::instance();
    using Step = std::function<void(std::unique_ptr<ScriptManager>&)>;
    const std::vector<std::pair<const char*, Step>> ways = {
        {"switched off and on",
         [](auto& manager) {
             manager->setScriptEnabled("c", false);
             manager->setScriptEnabled("c", true);
         }},
        {"reloaded",
         [&](auto&) {
             writeScript("c.lua", text + "-- saved again\n");
             folder->watchScripts();
         }},
        {"its device closed", [](auto& manager) { manager.reset(); }},
    };
    for (const auto& [way, step] : ways) {
        SCOPED_TRACE(way);
        fs::remove(pids);
        auto manager = std::make_unique<ScriptManager>();
        ASSERT_TRUE(manager->setScriptEnabled("c", true));
        const std::vector<pid_t> command = overlaytest::pidsIn(pids);
        ASSERT_EQ(command.size(), 1u);
        overlaytest::finishesWithin(std::chrono::seconds(60), way, [&] { step(manager); });
        EXPECT_TRUE(overlaytest::eventually([&] { return overlaytest::endedAndReaped(command.front()); }))
            << "the command of the script let go was not ended and reaped";
    }
}

} // namespace
