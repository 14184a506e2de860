// The window system's close request (WM_DELETE_WINDOW, as a window manager sends it for Alt+F4,
// the task bar or the end of the desktop session) to the program itself, on an X server of the
// suite's own whose window manager the test is: every request ends the program, at any moment
// after the window is mapped, as the title bar's close button does. The camera opens at the
// start, and its saved state has the trigger on, so a modal box comes up on the first tick: a
// request that comes while it is open is kept, and the program ends once the box is answered.
#include "own_x_server.h"
#include "program_run.h"
#include "window_manager.h"
#include "x_client.h"

#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace programrun;
using Clock = std::chrono::steady_clock;

const std::string cameraInTriggerMode = "SimCam C2592 (1a2b3c4d)";
// The same camera, free-running: its live view paints every frame, with the crosshair over it.
const std::string paintingCamera = cameraInTriggerMode;
// Long enough that only a request the program lost misses it.
constexpr auto Patience = 60s;

// Settings of a user who left the colour camera open with its trigger on: the camera opens at
// the start, and a modal box says it waits for triggers.
void leaveCameraInTriggerMode(const ProgramRun& run)
{
    fs::create_directories(run.settings());
    std::ofstream(run.settings() / "configuration.json")
        << R"({"application-settings": {"devices": [{"name": ")" << cameraInTriggerMode
        << R"(", "scrollZoom": {"zoom": 0.25, "rotation": 0.0, "horizontal_flip": false, "vertical_flip": false}}]}})";
    std::ofstream(run.settings() / (cameraInTriggerMode + ".json"))
        << R"json({"vcaplib-device-state": 1, "videoformat": "RGB32 (640x480)", "fps": 30.0, "properties": [)json"
        << R"json({"item": "{90D57031-E43B-4366-AAEB-7A7A10B448B4}", "element": "{B57D3000-0AC6-4819-A609-272A33140ACA}", )json"
        << R"json("kind": "switch", "value": true}]})json";
}

// Settings of a user who left the colour camera open and free-running with the crosshair example
// switched on: the camera opens at the start and its live view paints from then on.
void leaveCameraPainting(const ProgramRun& run)
{
    const fs::path scripts = run.settings() / "scripts";
    fs::create_directories(scripts);
    fs::copy_file(testsupport::bin_directory() / "data" / "crosshair.lua", scripts / "crosshair.lua");
    std::ofstream(run.settings() / (paintingCamera + "_overlays.json"))
        << R"({"overlays": {"crosshair": {"enabled": true}}})";
    std::ofstream(run.settings() / "configuration.json")
        << R"({"application-settings": {"devices": [{"name": ")" << paintingCamera
        << R"(", "scrollZoom": {"zoom": 0.25, "rotation": 0.0, "horizontal_flip": false, "vertical_flip": false}}]}})";
}

class CloseRequestRuns : public uitest::QtTest {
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

    void SetUp() override
    {
        ASSERT_TRUE(x->ok());
        ASSERT_TRUE(manager->ok());
    }

    // The main window of the run, once it is mapped; 0 when it did not come within two minutes,
    // which only ends a hang: a sanitizer's build on a busy machine takes more than half a minute
    // to show it.
    static xclient::WindowId mainWindow(long pid)
    {
        xclient::WindowId window = 0;
        manager->serveUntil(
            [&] {
                for (const xclient::WindowId w : x->windowsOf(pid, window_title))
                    if (x->name(w).rfind(window_title, 0) == 0)
                        window = w;
                return window != 0;
            },
            120s);
        return window;
    }

    // Starts the run's program and serves the windows until its main window is mapped: the
    // program's pid and that window (0 when it did not come).
    static std::pair<long, xclient::WindowId> startMapped(ProgramRun& run)
    {
        const long pid = run.start(*display);
        return {pid, pid != 0 ? mainWindow(pid) : 0};
    }

    // Serves the windows until `moment` after `from`.
    static void serveUntil(Clock::time_point from, std::chrono::milliseconds moment)
    {
        manager->serveUntil([&] { return Clock::now() >= from + moment; }, 10s);
    }

    // A box of the program: any of its windows that is not the main window, nor one of those
    // already answered (a slow program may still show a box for a while after its answer).
    static xclient::WindowId box(long pid, const std::set<xclient::WindowId>& answered = {})
    {
        for (const xclient::WindowId w : x->windowsOf(pid))
            if (x->name(w).rfind(window_title, 0) != 0 && !answered.contains(w))
                return w;
        return 0;
    }

    // Serves the windows until the run's program has ended or the time is up, answering each box
    // of the program that comes up meanwhile (the request is kept while one is open, and the
    // program must not end under it), besides those the test answered already. Whether the
    // program ended; how many boxes it answered, and their titles.
    static bool endsAnsweringBoxes(ProgramRun& run, long pid, std::set<xclient::WindowId> answeredBefore = {},
                                   int* answered = nullptr, std::string* titles = nullptr)
    {
        auto deadline = Clock::now() + Patience;
        while (!instancesIn(run.folder()).empty()) {
            if (Clock::now() > deadline)
                return false;
            if (const xclient::WindowId open = box(pid, answeredBefore)) {
                // Read for a moment, as a user reads it.
                manager->serveUntil([] { return false; }, 300ms);
                if (box(pid, answeredBefore) != open)
                    continue;
                if (titles)
                    *titles += " '" + x->name(open) + "'";
                x->close(open);
                answeredBefore.insert(open);
                if (answered)
                    ++*answered;
                deadline = Clock::now() + Patience;
            }
            manager->serveUntil([] { return false; }, 20ms);
        }
        return true;
    }

    static inline OwnXServer* server = nullptr;
    static inline const std::string* display = nullptr;
    static inline xclient::Session* x = nullptr;
    static inline xclient::WindowManager* manager = nullptr;
};

// Requests at moments from the mapping of the window to 4 s after it: before the camera opens,
// while the box is coming up, while it is open, and after it was answered.
TEST_F(CloseRequestRuns, EveryRequestEndsTheProgramAtAnyMomentAfterTheWindowIsMapped)
{
    const int moments[] = {0, 20, 50, 100, 150, 200, 300, 400, 600, 800, 1000, 1500, 2000, 3000, 4000};
    int lost = 0;
    for (const int moment : moments) {
        SCOPED_TRACE(std::to_string(moment) + " ms after the window was mapped");
        ProgramRun run;
        leaveCameraInTriggerMode(run);
        const auto [pid, window] = startMapped(run);
        ASSERT_NE(window, 0u) << run.output();
        serveUntil(Clock::now(), std::chrono::milliseconds(moment));
        // Before the moment's request the box may have been answered already, as a user does.
        std::set<xclient::WindowId> answered;
        if (const xclient::WindowId open = moment >= 3000 ? box(pid) : 0) {
            x->close(open);
            answered.insert(open);
        }
        x->close(window);
        const bool ended = endsAnsweringBoxes(run, pid, answered);
        EXPECT_TRUE(ended) << run.output();
        if (ended) {
            EXPECT_EQ(run.firstExitCode(), 0) << run.output();
        }
        lost += ended ? 0 : 1;
    }
    std::printf("close requests lost: %d of %zu\n", lost, std::size(moments));
    RecordProperty("close_requests_lost", lost);
}

// The same with the camera free-running and its live view painting under the crosshair: from the
// mapping of the window, through the opening of the camera and its first pictures, to seconds of
// painting. Any box the program shows meanwhile is answered, as a user answers it.
TEST_F(CloseRequestRuns, EveryRequestWhileTheLiveViewPaintsEndsTheProgram)
{
    const int moments[] = {0, 50, 200, 500, 1000, 2000, 3500, 5000};
    int lost = 0;
    for (const int moment : moments) {
        SCOPED_TRACE(std::to_string(moment) + " ms after the window was mapped");
        ProgramRun run;
        leaveCameraPainting(run);
        const auto [pid, window] = startMapped(run);
        ASSERT_NE(window, 0u) << run.output();
        serveUntil(Clock::now(), std::chrono::milliseconds(moment));
        x->close(window);
        const bool ended = endsAnsweringBoxes(run, pid);
        EXPECT_TRUE(ended) << run.seen();
        if (ended) {
            EXPECT_EQ(run.firstExitCode(), 0) << run.seen();
            EXPECT_TRUE(fs::exists(run.settings() / "window_settings.json"));
        }
        lost += ended ? 0 : 1;
    }
    std::printf("close requests lost while the view paints: %d of %zu\n", lost, std::size(moments));
    RecordProperty("close_requests_lost_while_painting", lost);
}

// A request while the box is open, at several moments of it: the program goes on while the box
// is open (the user has not read it), and ends once the box is answered; the settings of the
// session are saved as at any close.
TEST_F(CloseRequestRuns, ARequestWhileAModalBoxIsOpenIsKeptUntilTheBoxIsAnswered)
{
    for (const int moment : {0, 100, 500}) {
        SCOPED_TRACE(std::to_string(moment) + " ms after the box was mapped");
        ProgramRun run;
        leaveCameraInTriggerMode(run);
        const auto [pid, window] = startMapped(run);
        ASSERT_NE(window, 0u) << run.output();
        ASSERT_TRUE(manager->serveUntil([&] { return box(pid) != 0; }, 30s)) << run.output();
        const xclient::WindowId open = box(pid);
        serveUntil(Clock::now(), std::chrono::milliseconds(moment));
        x->close(window);

        manager->serveUntil([] { return false; }, 1s);
        EXPECT_FALSE(instancesIn(run.folder()).empty()) << "ended while the box was open";
        EXPECT_EQ(box(pid), open) << "the box went without an answer";
        x->close(open);
        int others = 0;
        std::string titles;
        ASSERT_TRUE(endsAnsweringBoxes(run, pid, {open}, &others, &titles)) << run.output();
        EXPECT_EQ(others, 0) << "a box came after the answered one:" << titles << "\n" << run.output();
        EXPECT_EQ(run.firstExitCode(), 0) << run.output();
        EXPECT_TRUE(fs::exists(run.settings() / "window_settings.json"));
    }
}

} // namespace
