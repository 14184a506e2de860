// Every way a desktop program is ended on Linux, tried on the program itself as a user's session
// ends it, each on an X server of its own: Ctrl-C in the terminal (SIGINT to the program's process
// group), kill (SIGTERM) and the terminal closed (SIGHUP) during an H.264, a WMV and an AVI
// recording, during an image series and idle, with a script writing to a command that is not
// installed, with a script whose command left a job in the background, and the X server ending (a
// logout) during a recording and idle. The zoom is changed before each end. Each way ends the
// program by itself, with the signal's own status (SIGINT, SIGTERM, SIGHUP: once the close is done,
// as a shell expects) or Qt's code 1 (the display gone), never a crash; the video plays with the
// length it was recorded for, in its finished form; the settings file holds the zoom; no process of
// the program's is left (a script's background job included), and no temporary file. What each run
// showed is printed: the status, the video's duration against the time recorded, and what was left.
//
// And at the edges of those ways: a signal that the program was started with ignored (nohup's
// SIGHUP, SIGINT in a shell's background job) stays ignored, and a later SIGTERM ends it as its
// close does; a close that a signal began waits for no answer (the images it could not write, the
// settings it could not save: the box's words go to the output instead); a second Ctrl-C ends the
// program at once while a script holds its window; a SIGTERM after the terminal's hang-up joins the
// close under way; and Ctrl-C while a script's os.execute command runs ends the command and the
// program both.
#include "program_run.h"
#include "x_client.h"

#include "sanitizer/gl/sanitizer_build.h"

#include "ui_test_support.h"

#include <QtCore/QProcess>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

// Named: the test programs are built in one piece with the others of the folder.
namespace programendruns {

namespace fs = std::filesystem;
using namespace programrun;
using Clock = std::chrono::steady_clock;

const std::string camera = "SimCam C2592 (1a2b3c4d)";
// Only ends a hang: a program that has not ended, a state that has not come within it never will.
constexpr auto Hang = 60s;
// How long a recording runs before the end comes.
constexpr auto Recording = 1500ms;
// The zoom the settings start with; the View tab's Zoom In makes it larger.
constexpr double StartZoom = 0.25;

// Where the test clicks, in the window the settings place at the screen's top-left corner with
// 1200 x 800 pixels, English texts: the ribbon's tabs, the Video tab's Start, the View tab's Zoom
// In, the Capture tab's Sequence Timer and the Start of the dock it opens.
struct Point {
    int x;
    int y;
};
constexpr Point VideoTab{350, 50};
constexpr Point StartRecording{38, 104};
constexpr Point ViewTab{197, 50};
constexpr Point ZoomIn{460, 104};
constexpr Point CaptureTab{124, 50};
constexpr Point SequenceTimer{393, 104};
constexpr Point StartSeries{266, 495};
// A row of the live view through the camera's colour bars, at the zoom of the start and after
// Zoom In, with the picture in the view's middle; the picture is 160 pixels wide at the start.
constexpr int PictureRow = 440;
constexpr int PictureWidthAtStart = 160;

enum class Doing {
    h264,
    wmv,
    avi,
    series,
    idle,
    scriptCommand,
    backgroundJob,
    // A series into a small disk of its own, full when the end comes: the close cannot write the
    // images still queued.
    seriesIntoAFullDisk,
    // The settings folder on a small disk of its own, full when the end comes.
    idleWithTheSettingsDiskFull,
    // A script's render that reads a command's output, which comes only when the program has gone.
    scriptHoldingTheWindow,
    // A script's render that waits in os.execute for a command that runs ten minutes.
    scriptExecuting,
};
enum class EndBy {
    sigintToGroup,
    sigterm,
    sighup,
    displayGone,
    // Ctrl-C twice, a second apart, as a user in a hurry.
    sigintTwiceToGroup,
    // The terminal closed, and once the program has taken that, kill.
    sighupThenSigterm,
};

struct Case {
    const char* name;
    Doing doing;
    EndBy ending;
    // Ignored as the program is started, and sent before the end (0: none).
    int ignoredAtStart = 0;
};

std::ostream& operator<<(std::ostream& out, const Case& c)
{
    return out << c.name;
}

// The codec the video settings name for the case, and the file its recording writes.
struct Video {
    const char* codec;
    const char* file;
};

Video videoOf(Doing doing)
{
    switch (doing) {
    case Doing::wmv:
        return {"WMV3", "video.wmv"};
    case Doing::avi:
        return {"RGB32", "video.avi"};
    default:
        return {"H264", "video.mp4"};
    }
}

bool records(Doing doing)
{
    return doing == Doing::h264 || doing == Doing::wmv || doing == Doing::avi;
}

bool runsASeries(Doing doing)
{
    return doing == Doing::series || doing == Doing::seriesIntoAFullDisk;
}

bool toGroup(EndBy ending)
{
    return ending == EndBy::sigintToGroup || ending == EndBy::sigintTwiceToGroup;
}

// The signal that ends the program, the first one it takes.
int signalOf(EndBy ending)
{
    switch (ending) {
    case EndBy::sigintToGroup:
    case EndBy::sigintTwiceToGroup:
        return SIGINT;
    case EndBy::sigterm:
        return SIGTERM;
    case EndBy::sighup:
    case EndBy::sighupThenSigterm:
        return SIGHUP;
    case EndBy::displayGone:
        break;
    }
    return 0;
}

// Whether the program's close runs to its end: not when the second Ctrl-C ends it at once.
bool closes(EndBy ending)
{
    return ending != EndBy::sigintTwiceToGroup;
}

// An X server of the case's own, on a display number it chose itself; ended by the test in the
// display's cases.
class OwnDisplay {
public:
    OwnDisplay()
    {
        server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        if (!server_.waitForStarted(60000))
            return;
        // The number comes once the server takes clients.
        const auto deadline = Clock::now() + Hang;
        while (!server_.canReadLine() && Clock::now() < deadline)
            server_.waitForReadyRead(1000);
        const QByteArray line = server_.readLine().trimmed();
        if (!line.isEmpty())
            name_ = ":" + line.toStdString();
    }
    ~OwnDisplay() { end(); }
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

    const std::string& name() const { return name_; }
    void end()
    {
        if (server_.state() == QProcess::NotRunning)
            return;
        server_.terminate();
        server_.waitForFinished(60000);
    }

private:
    QProcess server_;
    std::string name_;
};

std::string folderList(const fs::path& folder)
{
    std::string names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names += " " + entry.path().filename().string();
    return names.empty() ? " (nothing)" : names;
}

std::vector<std::string> temporariesIn(const fs::path& folder)
{
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().filename().string().find(".tmp-") != std::string::npos)
            found.push_back(entry.path().filename().string());
    return found;
}

// The name of the program the process runs; empty once it has gone.
std::string programOf(long pid)
{
    std::ifstream name("/proc/" + std::to_string(pid) + "/comm");
    std::string program;
    std::getline(name, program);
    return program;
}

// The processes, by the programs they run, for the figures.
std::string programsOf(const std::vector<long>& pids)
{
    std::string names;
    for (const long pid : pids)
        names += (names.empty() ? "" : " ") + programOf(pid);
    return names;
}

// What ffprobe or ffmpeg says about the file (standard output and error together).
std::string runTool(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    if (!tool.waitForFinished(60000))
        return "(" + program.toStdString() + " did not end)";
    return tool.readAll().toStdString();
}

// The file's duration in seconds as ffprobe reads it from the container; none when it has none.
std::optional<double> durationOf(const fs::path& file)
{
    const std::string text = runTool("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of",
                                                 "default=noprint_wrappers=1:nokey=1", QString::fromStdString(file)});
    try {
        size_t used = 0;
        const double seconds = std::stod(text, &used);
        return used > 0 ? std::optional<double>(seconds) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The MP4 file's top-level boxes; a fragmented file has "moof" boxes among them.
std::vector<std::string> topLevelBoxes(const fs::path& file)
{
    std::vector<std::string> boxes;
    std::ifstream in(file, std::ios::binary);
    const auto size = static_cast<uint64_t>(fs::file_size(file));
    uint64_t at = 0;
    while (at + 8 <= size) {
        unsigned char head[16] = {};
        in.seekg(static_cast<std::streamoff>(at));
        in.read(reinterpret_cast<char*>(head), 16);
        uint64_t length = (uint64_t(head[0]) << 24) | (uint64_t(head[1]) << 16) | (uint64_t(head[2]) << 8) | head[3];
        boxes.emplace_back(reinterpret_cast<const char*>(head + 4), 4);
        if (length == 1) {
            length = 0;
            for (int i = 8; i < 16; ++i)
                length = (length << 8) | head[i];
        } else if (length == 0) {
            length = size - at;
        }
        if (length < 8)
            break;
        at += length;
    }
    return boxes;
}

// The recording's own account in the log: the frames the file holds and the seconds it recorded
// ("AviWorkspace::stop: '...': 45 frames in 1.53 s").
struct Recorded {
    int frames = 0;
    double seconds = 0;
};

std::optional<Recorded> recordedBy(const std::string& log)
{
    const size_t at = log.rfind("AviWorkspace::stop: '");
    if (at == std::string::npos)
        return std::nullopt;
    const size_t in = log.find(" frames in ", at);
    if (in == std::string::npos || in > log.find('\n', at))
        return std::nullopt;
    const size_t count = log.rfind(' ', in - 1);
    return Recorded{std::atoi(log.c_str() + count + 1), std::stod(log.substr(in + 11))};
}

// Seconds as the figures show them.
std::string secondsText(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return text;
}

// Written by the script: the answers of each write and flush to its command, one line each. A
// render the time limit stopped before it kept the pipe (starting a command takes long on a busy
// machine) is followed by one that opens it again.
std::string loggerScript(const fs::path& answers)
{
    return "function onRender()\n"
           "  if not log then log = io.popen('some-command-not-installed', 'w') return end\n"
           "  renders = (renders or 0) + 1\n"
           "  if renders % 5 ~= 0 then return end\n"
           "  local written, writeError = log:write('render ', renders, '\\n')\n"
           "  local flushed, flushError = log:flush()\n"
           "  local f = io.open([==[" +
        answers.string() +
        "]==], 'a')\n"
        "  f:write(tostring(written and true), ' ', tostring(writeError), ' | ', tostring(flushed and true), ' ',\n"
        "          tostring(flushError), '\\n')\n"
        "  f:close()\n"
        "end\n";
}

// Its command's shell ends at once and leaves the job in the background, in the command's group;
// the pipe is kept, so only the program's end ends the job.
const char* const jobScript = "function onRender()\n"
                              "  if not job then job = io.popen('sleep 600 &') end\n"
                              "end\n";

// A render that, once the file `go` is there, runs the command once and waits for it; it writes
// the file `begun` first.
std::string waitingScript(const fs::path& go, const fs::path& begun, const std::string& wait)
{
    return "function onRender()\n"
           "  if waited then return end\n"
           "  local go = io.open([==[" +
        go.string() +
        "]==])\n"
        "  if not go then return end\n"
        "  go:close()\n"
        "  waited = true\n"
        "  io.open([==[" +
        begun.string() +
        "]==], 'w'):close()\n"
        "  " +
        wait +
        "\n"
        "end\n";
}

// Holds the window's thread in its render: the command writes nothing and ends only once the
// program has gone (its parent, whose id the shell knows as $PPID).
const char* const holding = "io.popen('while kill -0 $PPID 2>/dev/null; do sleep 0.2; done'):read('a')";
// Waits in os.execute for a command that would run ten minutes.
const char* const executing = "os.execute('sleep 600')";

// Writes a file until the file system refuses another byte.
void fill(const fs::path& file)
{
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr)
        return;
    std::setvbuf(f, nullptr, _IONBF, 0);
    const std::string block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
    }
    while (std::fputc('x', f) != EOF) {
    }
    std::fclose(f);
}

class ProgramEndRuns : public uitest::QtTest, public ::testing::WithParamInterface<Case> {
protected:
    // The settings of a user who left the colour camera open at 640 x 480 and the window at the
    // screen's top-left corner, the video and series settings pointing into the run's folder.
    void leaveSettings(const ProgramRun& run, Doing doing)
    {
        const fs::path settings = run.settings();
        fs::create_directories(settings);
        fs::create_directories(videos(run));
        fs::create_directories(series(run));
        std::ofstream(settings / "window_settings.json")
            << R"~({"language": "en-US", "position-size": {"position": {"x": 0, "y": 0}, )~"
            << R"~("size": {"x": 1200, "y": 800}}})~";
        std::ofstream(settings / "configuration.json")
            << R"~({"application-settings": {"devices": [{"name": ")~" << camera << R"~(", "scrollZoom": {"zoom": )~"
            << StartZoom << R"~(, "rotation": 0.0, "horizontal_flip": false, "vertical_flip": false}}]}})~";
        std::ofstream(settings / (camera + ".json"))
            << R"~({"vcaplib-device-state": 1, "videoformat": "RGB32 (640x480)", "fps": 30.0, "properties": []})~";
        std::ofstream(settings / "avi-settings.json")
            << R"~({"paramaters": {"codec": {"value": ")~" << videoOf(doing).codec << R"~("}, "directory": {"value": ")~"
            << videos(run).string() << R"~("}}})~";
        std::ofstream(settings / (camera + "_sequence.json"))
            << R"~({"paramaters": {"targetDirectory": {"value": ")~" << series(run).string()
            << R"~("}, "intervallMinutes": {"value": 0}, "intervallSeconds": {"value": 0}, )~"
            << R"~("imageFiletype": {"value": "PNG"}}})~";
        if (doing == Doing::scriptCommand) {
            fs::create_directories(settings / "scripts");
            std::ofstream(settings / "scripts" / "logger.lua") << loggerScript(answers(run));
            std::ofstream(settings / (camera + "_overlays.json")) << R"~({"overlays": {"logger": {"enabled": true}}})~";
        }
        if (doing == Doing::backgroundJob) {
            fs::create_directories(settings / "scripts");
            std::ofstream(settings / "scripts" / "job.lua") << jobScript;
            std::ofstream(settings / (camera + "_overlays.json")) << R"~({"overlays": {"job": {"enabled": true}}})~";
        }
        if (doing == Doing::scriptHoldingTheWindow || doing == Doing::scriptExecuting) {
            fs::create_directories(settings / "scripts");
            std::ofstream(settings / "scripts" / "render.lua")
                << waitingScript(go(run), begun(run), doing == Doing::scriptExecuting ? executing : holding);
            std::ofstream(settings / (camera + "_overlays.json"))
                << R"~({"overlays": {"render": {"enabled": true}}})~";
        }
    }


    static fs::path videos(const ProgramRun& run) { return run.folder() / "videos"; }
    static fs::path series(const ProgramRun& run) { return run.folder() / "series"; }
    static fs::path answers(const ProgramRun& run) { return run.folder() / "answers.txt"; }
    static fs::path go(const ProgramRun& run) { return run.folder() / "go"; }
    static fs::path begun(const ProgramRun& run) { return run.folder() / "begun"; }

    static void click(const xclient::Session& x, xclient::WindowId window, Point at)
    {
        x.click(window, at.x, at.y);
        // The tab's page or the dock shows before the next click.
        std::this_thread::sleep_for(300ms);
    }

    // How wide the camera's picture is on the screen: from the first to the last pixel of the
    // live view's row that is not its background.
    static int pictureWidth(const xclient::Session& x, xclient::WindowId window)
    {
        const std::vector<uint32_t> row = x.pixels(window, {0, PictureRow, 1200, 1});
        if (row.size() < 1200)
            return 0;
        // Inside the live view, left of any picture.
        const uint32_t background = row[40];
        int first = -1;
        int last = -1;
        for (int i = 40; i < 1160; ++i) {
            if (row[static_cast<size_t>(i)] == background)
                continue;
            if (first < 0)
                first = i;
            last = i;
        }
        return first < 0 ? 0 : last - first + 1;
    }

    // The zoom the settings file holds for the camera; none when it holds none.
    static std::optional<double> savedZoom(const ProgramRun& run)
    {
        try {
            const auto json = nlohmann::json::parse(readText(run.settings() / "configuration.json"));
            for (const auto& device : json.at("application-settings").at("devices"))
                if (device.at("name") == camera)
                    return device.at("scrollZoom").at("zoom").get<double>();
        } catch (const std::exception&) {
        }
        return std::nullopt;
    }
};

// A small file system of its own in the folder, where this process may mount one (root), until it
// goes; made after the run, so that it goes before the run's folder is removed.
class SmallDisk {
public:
    SmallDisk(const fs::path& folder, const char* size) : folder_(folder)
    {
        fs::create_directories(folder);
        const std::string options = std::string("size=") + size;
        mounted_ = ::geteuid() == 0
            && ::mount("dodadar-small", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }

private:
    fs::path folder_;
    bool mounted_ = false;
};

TEST_P(ProgramEndRuns, TheProgramEndsAsItsCloseButtonEndsIt)
{
    const Case c = GetParam();
    if (sanitizertest::thread_sanitizer && c.doing == Doing::scriptHoldingTheWindow) {
        GTEST_SKIP() << "ThreadSanitizer runs a signal's handler only once the thread it came to leaves the read "
                        "it waits in";
    }
    OwnDisplay display;
    ASSERT_FALSE(display.name().empty()) << "no X server of the test's own";
    ProgramRun run;
    // The series' disk holds some twenty seconds of images; the settings' a few files.
    std::optional<SmallDisk> disk;
    if (c.doing == Doing::seriesIntoAFullDisk)
        disk.emplace(series(run), "64m");
    if (c.doing == Doing::idleWithTheSettingsDiskFull)
        disk.emplace(run.settings(), "4m");
    if (disk && !disk->mounted())
        GTEST_SKIP() << "a file system cannot be mounted here";
    leaveSettings(run, c.doing);
    std::vector<int> ignored;
    if (c.ignoredAtStart != 0)
        ignored.push_back(c.ignoredAtStart);
    const long pid = run.startIgnoring(display.name(), ignored, toGroup(c.ending) || c.ignoredAtStart == SIGINT);
    ASSERT_NE(pid, 0);
    const auto sendTo = [pid](bool group, int signal) {
        EXPECT_EQ(::kill(group ? -static_cast<pid_t>(pid) : static_cast<pid_t>(pid), signal), 0) << strsignal(signal);
    };
    const auto running = [&] { return !instancesIn(run.folder()).empty(); };

    Clock::time_point clicked;
    Clock::time_point recordingSeen;
    // The script's background job, in the case that has one.
    long job = 0;
    const fs::path video = videos(run) / videoOf(c.doing).file;
    {
        // Closed before a display's end: the server's end would end this process too.
        xclient::Session x(display.name(), Hang);
        ASSERT_TRUE(x.ok());
        const xclient::WindowId window = x.waitForWindow(pid, window_title, Hang);
        ASSERT_NE(window, 0u) << run.seen();
        ASSERT_TRUE(waitUntil([&] { return run.output().find("oq_imagesource::start()") != std::string::npos; }, Hang))
            << run.seen();

        // The picture shows before it is zoomed, and is larger once the program has zoomed it.
        ASSERT_TRUE(waitUntil([&] { return pictureWidth(x, window) >= PictureWidthAtStart; }, Hang))
            << "the picture is " << pictureWidth(x, window) << " pixels wide\n" << run.seen();
        click(x, window, ViewTab);
        click(x, window, ZoomIn);
        ASSERT_TRUE(waitUntil([&] { return pictureWidth(x, window) > PictureWidthAtStart + 10; }, Hang))
            << "the picture is " << pictureWidth(x, window) << " pixels wide\n" << run.seen();

        // What the case does until its end comes; a program that ends meanwhile is what the
        // checks below tell of.
        if (records(c.doing)) {
            click(x, window, VideoTab);
            clicked = Clock::now();
            click(x, window, StartRecording);
            // The file comes with the recording's first frame.
            ASSERT_TRUE(waitUntil([&] { return fs::exists(video); }, Hang))
                << "the recording did not start:" << folderList(videos(run)) << "\n" << run.seen();
            recordingSeen = Clock::now();
            std::this_thread::sleep_for(Recording);
        } else if (runsASeries(c.doing)) {
            click(x, window, CaptureTab);
            click(x, window, SequenceTimer);
            click(x, window, StartSeries);
            ASSERT_TRUE(waitUntil([&] { return fs::exists(series(run) / "Image_3.png"); }, Hang))
                << "the series did not start:" << folderList(series(run)) << "\n" << run.seen();
        } else if (c.doing == Doing::scriptCommand) {
            // Several writes after the command has gone, each answered.
            EXPECT_TRUE(waitUntil(
                [&] { return occurrences(readText(answers(run)), "| nil ") >= 3 || !running(); }, Hang))
                << readText(answers(run)) << "\n" << run.seen();
        } else if (c.doing == Doing::backgroundJob) {
            // The job runs in the run's folder, as the program does: what is left of it is seen
            // among the processes of the run.
            ASSERT_TRUE(waitUntil(
                [&] {
                    for (const long p : processesIn(run.folder()))
                        if (programOf(p) == "sleep")
                            job = p;
                    return job != 0;
                },
                Hang))
                << "the script's job did not start:" << programsOf(processesIn(run.folder())) << "\n"
                << run.seen();
        } else if (c.doing == Doing::scriptHoldingTheWindow || c.doing == Doing::scriptExecuting) {
            // The render holds the window's thread once the picture has been zoomed.
            std::ofstream(go(run)).close();
            ASSERT_TRUE(waitUntil([&] { return fs::exists(begun(run)); }, Hang)) << run.seen();
            ASSERT_TRUE(waitUntil([&] { return processesIn(run.folder()).size() > 1; }, Hang))
                << "the script's command did not start\n" << run.seen();
        }
        if (c.ignoredAtStart != 0 && running()) {
            // As the shell that started the program sends it: the terminal's hang-up, its Ctrl-C.
            // The program goes on answering the user after it: it zooms in once more.
            const int zoomed = pictureWidth(x, window);
            sendTo(c.ignoredAtStart == SIGINT, c.ignoredAtStart);
            click(x, window, ViewTab);
            click(x, window, ZoomIn);
            EXPECT_TRUE(waitUntil([&] { return pictureWidth(x, window) > zoomed + 10; }, Hang))
                << "the picture is " << pictureWidth(x, window) << " pixels wide after the ignored signal\n"
                << run.seen();
        }
        if (c.doing == Doing::idleWithTheSettingsDiskFull)
            fill(run.settings() / "filler");
        if (c.doing == Doing::seriesIntoAFullDisk && running()) {
            // The disk is filled while the program stands still, so that the images still queued
            // meet it full only once the end has come.
            sendTo(false, SIGSTOP);
            fill(series(run) / "filler");
        }
        if (c.ending != EndBy::displayGone && running()) {
            sendTo(toGroup(c.ending), signalOf(c.ending));
            if (c.ending == EndBy::sigintTwiceToGroup) {
                // The user's second Ctrl-C, a second after the first.
                std::this_thread::sleep_for(1s);
                sendTo(true, SIGINT);
            } else if (c.ending == EndBy::sighupThenSigterm) {
                // Once the program has taken the hang-up: its close is under way.
                const auto hungUp = [&] { return run.output().find("Signal 1 (Hangup)") != std::string::npos; };
                EXPECT_TRUE(waitUntil(hungUp, Hang)) << run.seen();
                sendTo(false, SIGTERM);
            }
        }
        if (c.doing == Doing::seriesIntoAFullDisk)
            sendTo(false, SIGCONT);
    }
    const Clock::time_point endAsked = Clock::now();
    if (c.ending == EndBy::displayGone)
        display.end();

    const ProcessEnd end = run.firstEnd(Hang);
    const Clock::time_point ended = Clock::now();
    ASSERT_TRUE(end.ended) << "the program did not end\n" << run.seen();

    // What the run showed, gathered before it is judged, and printed whatever the judgement.
    const std::string status = end.signal != 0 ? std::string("killed by ") + strsignal(end.signal)
                                               : "exit code " + std::to_string(end.code);
    std::string left;
    const bool processesLeft = !waitUntil([&] { return processesIn(run.folder()).empty(); }, Hang);
    const std::vector<long> leftProcesses = processesIn(run.folder());
    if (processesLeft)
        left += " " + std::to_string(leftProcesses.size()) + " processes (" + programsOf(leftProcesses) + "),";
    const std::optional<double> zoom = savedZoom(run);
    const bool zoomSaved = zoom && *zoom > StartZoom;
    if (!zoomSaved)
        left += " the zoom unsaved,";
    std::vector<std::string> temporaries = temporariesIn(videos(run));
    const std::vector<std::string> imageTemporaries = temporariesIn(series(run));
    temporaries.insert(temporaries.end(), imageTemporaries.begin(), imageTemporaries.end());
    for (const std::string& name : temporaries)
        left += " " + name + ",";

    std::optional<double> duration;
    std::optional<Recorded> recorded;
    bool fragmented = false;
    std::string decoded;
    double least = 0;
    double most = 0;
    std::string figures;
    if (records(c.doing) && fs::exists(video)) {
        duration = durationOf(video);
        recorded = recordedBy(readText(run.settings() / "log.txt"));
        // At least from the file's first frame to the end's request; at most from the click to the
        // program's end.
        least = std::chrono::duration<double>(endAsked - recordingSeen).count();
        most = std::chrono::duration<double>(ended - clicked).count();
        if (c.doing == Doing::h264) {
            const std::vector<std::string> boxes = topLevelBoxes(video);
            fragmented = std::count(boxes.begin(), boxes.end(), "moof") > 0;
            if (fragmented)
                left += " the MP4 in its fragmented form,";
        }
        // Every frame decoded, with no error on the way: the count alone.
        decoded = runTool("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                      "stream=nb_read_frames", "-of", "default=nw=1:nk=1",
                                      QString::fromStdString(video.string())});
        figures = ", video " + (duration ? secondsText(*duration) + " s" : std::string("without a duration")) + " against " +
            secondsText(least) + " to " + secondsText(most) + " s recorded (the log: " +
            (recorded ? std::to_string(recorded->frames) + " frames in " + secondsText(recorded->seconds) + " s"
                      : std::string("none")) +
            ")";
    }
    std::string answered;
    if (c.doing == Doing::scriptCommand) {
        answered = readText(answers(run));
        figures += ", " + std::to_string(occurrences(answered, "| nil Broken pipe")) +
            " flushes failed in the script";
    }
    const std::string took = secondsText(std::chrono::duration<double>(ended - endAsked).count());
    std::printf("%s: %s, %s s after the end was asked%s; left:%s\n", c.name, status.c_str(), took.c_str(),
                figures.c_str(), left.empty() ? " nothing" : left.substr(0, left.size() - 1).c_str());
    RecordProperty("ending", status + ", " + took + " s" + figures + "; left:" + (left.empty() ? " nothing" : left));

    if (c.ending == EndBy::displayGone) {
        EXPECT_EQ(end.signal, 0) << status << "\n" << run.seen();
        EXPECT_EQ(end.code, 1) << run.seen();
    } else {
        EXPECT_EQ(end.signal, signalOf(c.ending)) << status << "\n" << run.seen();
    }
    EXPECT_FALSE(processesLeft) << "processes of the program are left: " << programsOf(leftProcesses);
    if (c.doing == Doing::backgroundJob) {
        EXPECT_EQ(std::count(leftProcesses.begin(), leftProcesses.end(), job), 0)
            << "the script's job outlived the program";
    }
    // Not left to run for ten minutes after a failure: whatever of the run is left, its program
    // has ended.
    for (const long p : processesIn(run.folder()))
        ::kill(static_cast<pid_t>(p), SIGKILL);
    // Saved by the close, unless its disk is full or the second Ctrl-C cut it short.
    if (closes(c.ending) && c.doing != Doing::idleWithTheSettingsDiskFull) {
        EXPECT_TRUE(zoomSaved) << "the settings hold the zoom " << (zoom ? *zoom : -1.0);
    }
    EXPECT_TRUE(temporaries.empty()) << folderList(videos(run)) << folderList(series(run));
    if (records(c.doing)) {
        ASSERT_TRUE(fs::exists(video)) << folderList(videos(run));
        ASSERT_TRUE(duration) << figures;
        // One frame's time either way.
        EXPECT_GE(*duration, least - 0.04) << figures;
        EXPECT_LE(*duration, most + 0.04) << figures;
        ASSERT_TRUE(recorded) << figures << "\n" << run.seen();
        // Its length is whole frames of the camera's rate, each frame on the tick nearest its
        // time, so that it may differ from the seconds the recording's clock measured by up to a
        // frame at either end.
        EXPECT_NEAR(*duration, recorded->seconds, 0.07) << figures;
        EXPECT_FALSE(fragmented) << "the MP4 is left in its fragmented form";
        EXPECT_GT(std::atoi(decoded.c_str()), 0) << decoded;
        EXPECT_EQ(decoded, std::to_string(std::atoi(decoded.c_str())) + "\n") << "the video does not play to its end";
    }
    if (runsASeries(c.doing)) {
        // Every image the series wrote is on disk, numbered without a gap.
        size_t images = 0;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(series(run), error))
            images += entry.path().extension() == ".png" ? 1 : 0;
        EXPECT_GT(images, 3u);
        for (size_t i = 0; i < images; ++i)
            EXPECT_TRUE(fs::exists(series(run) / ("Image_" + std::to_string(i) + ".png"))) << folderList(series(run));
    }
    if (c.doing == Doing::scriptCommand) {
        // Each flush after the command had gone failed in the script, with the library's message.
        EXPECT_GE(occurrences(answered, "| nil Broken pipe"), 3u) << answered;
    }
    // What the box would have said, where a terminal or a service's journal shows it.
    const std::string output = run.output();
    if (c.doing == Doing::seriesIntoAFullDisk) {
        EXPECT_NE(output.find("Not every image could be written before the program ends.\nImages not written: "),
                  std::string::npos)
            << output;
    }
    if (c.doing == Doing::idleWithTheSettingsDiskFull) {
        EXPECT_NE(output.find("The settings could not be saved in the folder " + run.settings().string() +
                              ": No space left on device."),
                  std::string::npos)
            << output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ProgramEndRuns,
    ::testing::Values(Case{"SigintToTheGroupDuringAnH264Recording", Doing::h264, EndBy::sigintToGroup},
                      Case{"SigtermDuringAWmvRecording", Doing::wmv, EndBy::sigterm},
                      Case{"SighupDuringAnAviRecording", Doing::avi, EndBy::sighup},
                      Case{"SigtermDuringAnImageSeries", Doing::series, EndBy::sigterm},
                      Case{"SighupIdle", Doing::idle, EndBy::sighup},
                      Case{"SigintToTheGroupWithAScriptWritingToAMissingCommand", Doing::scriptCommand,
                           EndBy::sigintToGroup},
                      Case{"SigtermWithAScriptsBackgroundJob", Doing::backgroundJob, EndBy::sigterm},
                      Case{"DisplayGoneDuringAnH264Recording", Doing::h264, EndBy::displayGone},
                      Case{"DisplayGoneIdle", Doing::idle, EndBy::displayGone},
                      Case{"DisplayGoneWithAScriptsBackgroundJob", Doing::backgroundJob, EndBy::displayGone},
                      Case{"SighupIgnoredAtStartThenSigtermDuringAnH264Recording", Doing::h264, EndBy::sigterm, SIGHUP},
                      Case{"SigintIgnoredAtStartThenSigtermIdle", Doing::idle, EndBy::sigterm, SIGINT},
                      Case{"SigtermWithImagesTheCloseCannotWrite", Doing::seriesIntoAFullDisk, EndBy::sigterm},
                      Case{"SigtermWithTheSettingsDiskFull", Doing::idleWithTheSettingsDiskFull, EndBy::sigterm},
                      Case{"SigintTwiceToTheGroupWhileAScriptHoldsTheWindow", Doing::scriptHoldingTheWindow,
                           EndBy::sigintTwiceToGroup},
                      Case{"SighupThenSigtermDuringAWmvRecording", Doing::wmv, EndBy::sighupThenSigterm},
                      Case{"SigintToTheGroupDuringAScriptsOsExecute", Doing::scriptExecuting, EndBy::sigintToGroup}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace programendruns
