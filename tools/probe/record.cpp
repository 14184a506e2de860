// dodadar-probe record DEVICE [--format NAME] [--binning MODE] [--rate FPS] [--seconds S]
//                             [--codec NAME] [--quality Q] [--out FILE]
// Whether a recording keeps up with the camera: records a camera through the device controller
// and the video plug-in's workspace, as the program does (the frame turned as the view shows
// it, the overlay pass, the encoder on the frame thread), for the given wall-clock time, then
// prints the frames the camera would have delivered in that time, the frames that reached the
// recording, the frames written, the file's own frame count and duration (as ffprobe reads
// them), and where each frame's time went.

#include "probe_command.h"

#include "helper/utf8.h"
#include "imagesource/oq_imagesource.h"
#include "model/video_device_controller.h"
#include "plugins/video/avi_file.h"
#include "plugins/video/avi_host.h"
#include "plugins/video/avi_workspace.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The process's own environment, handed to posix_spawnp so that ffprobe runs with the same
// variables.
extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;
using seconds = std::chrono::duration<double>;

const char* const usage = "record DEVICE [--format NAME] [--binning MODE] [--rate FPS] [--seconds S] [--codec NAME] "
                          "[--quality Q] [--out FILE]";

// The program around the workspace: the one device, shown upright.
class ProbeHost : public app::IAviHost {
public:
    explicit ProbeHost(std::shared_ptr<app::VideoDeviceController> device) : device_(std::move(device)) {}
    std::vector<std::shared_ptr<app::VideoDeviceController>> getDevices() override { return {device_}; }
    std::shared_ptr<app::VideoDeviceController> selectedDevice() override { return device_; }
    std::optional<app::ViewSettings> findLiveView(const cvn_imagesource::DeviceID&) override
    {
        // Default settings for whichever device is asked about, so the workspace finds a view
        // without any window existing.
        return app::ViewSettings{};
    }
    app::IMenuButton* addMenuButton(const std::wstring&, const std::wstring&, const std::wstring&) override
    {
        return nullptr;
    }
    app::IMenuListButton* addMenuListButton(const std::wstring&, const std::wstring&, const std::wstring&) override
    {
        return nullptr;
    }
    app::IPropertyView* createPropertyView(const std::wstring&) override { return nullptr; }
    // Answers yes to whatever is asked, so a run never waits for a person.
    bool askYesNo(const std::wstring&, const std::wstring&) override { return true; }
    // Messages are dropped here; run_record learns of a failed recording through the
    // recordingFailed callback instead.
    void showMessage(const std::wstring&, const std::wstring&) override {}

private:
    std::shared_ptr<app::VideoDeviceController> device_;
};

// Where the frame thread's time went, in seconds.
struct Timing {
    // Guards the fields below: the frame callback and TimedFile::addFrame update them, and
    // run_record reads them for the report.
    std::mutex mutex;
    int delivered = 0;      // frames that reached the workspace while it recorded
    int written = 0;        // frames the file took
    double workspace = 0;   // in the workspace, everything included
    double encoding = 0;    // of that, in the file: colour conversion, encoder, writing
    double outside = 0;     // between two frames, outside the workspace: the camera's work and wait
    // The default value means no frame has been timed yet, so the first frame adds nothing to
    // outside.
    clock_type::time_point last{};
};

// The real file, timed.
class TimedFile : public avi_writer::IAviFile {
public:
    // Shares ownership of the wrapped file but holds the Timing by reference, so the Timing has to
    // be alive whenever addFrame runs.
    TimedFile(std::shared_ptr<avi_writer::IAviFile> file, Timing& timing) : file_(std::move(file)), timing_(timing) {}
    void addFrame(const uint8_t* data, int width, int height, int stride, std::chrono::microseconds time) override
    {
        // The clock is read around the wrapped call and the mutex taken afterwards, so encoding
        // runs without the lock. A frame whose addFrame throws is neither timed nor counted as
        // written.
        const auto begin = clock_type::now();
        file_->addFrame(data, width, height, stride, time);
        const double spent = seconds(clock_type::now() - begin).count();
        std::lock_guard lock(timing_.mutex);
        timing_.encoding += spent;
        ++timing_.written;
    }
    // Closing is left out of the encoding time; run_record measures it as part of stopping the
    // workspace.
    void close(std::chrono::microseconds end) override { file_->close(end); }

private:
    std::shared_ptr<avi_writer::IAviFile> file_;
    Timing& timing_;
};

// ffprobe's frame count (packets, without decoding) and duration of the first video stream.
std::map<std::string, std::string> probe_file(const std::string& file)
{
    int out[2];
    if (::pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard output becomes the pipe's write end; the read end is of no use there
    // and is closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // With noprint_wrappers=1 ffprobe leaves out the section headers, so the output is plain
    // key=value lines for the loop below to split.
    std::vector<std::string> args = {"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0",
                                     "-show_entries", "stream=nb_read_packets,duration:format=duration",
                                     "-of", "default=noprint_wrappers=1", file};
    // The pointers refer into the strings of args, so args must not change until the spawn is
    // done. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "ffprobe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent's copy of the write end is closed by now; were it still open, the read loop would
    // never see the end of the output and would hang.
    std::string text;
    char buffer[1024];
    ssize_t n;
    // Reads everything before waiting for the child, which could otherwise block on a full pipe
    // while the parent waits for it. After a failed spawn the loop is skipped, and the read end is
    // still closed before the exception.
    while (spawned == 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    if (spawned != 0)
        throw std::runtime_error("cannot start ffprobe");
    // Reaps the child so that it does not stay behind as a zombie.
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Splits at the first equals sign: "nb_read_packets=300" becomes the key nb_read_packets
        // with the value 300. Lines without one are passed over, and a key already present keeps
        // its first value.
        const size_t eq = line.find('=');
        // The stream's duration first; the container's only where the stream has none.
        if (eq != std::string::npos && !values.count(line.substr(0, eq)))
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

int run_record(const probe::Args& args)
{
    const probe::Args names = probe::positionals(args);
    if (names.size() != 1)
        throw std::invalid_argument(std::string("expects one device name (usage: ") + usage + ")");
    const std::string format = probe::option_value(args, "--format", "");
    const std::string binning = probe::option_value(args, "--binning", "");
    const float rate = std::stof(probe::option_value(args, "--rate", "30"));
    const double wanted = std::stod(probe::option_value(args, "--seconds", "10"));
    const std::string codec = probe::option_value(args, "--codec", "H264");
    const int quality = std::stoi(probe::option_value(args, "--quality", "75"));
    const std::string out = probe::option_value(args, "--out", "/tmp/dodadar-probe-record.mp4");
    // Written as negated comparisons so that NaN, which stod and stof accept as input, is refused
    // too. This happens before any device is opened.
    if (!(wanted > 0) || !(rate > 0))
        throw std::invalid_argument("--seconds and --rate must be positive");

    oq_imagesource::init_library();
    const auto controller = std::make_shared<app::VideoDeviceController>(false);
    if (!controller->open(helper::utf8_to_wide(names[0])))
        throw std::runtime_error("the device did not open");
    const auto host = std::make_shared<ProbeHost>(controller);
    const auto workspace = std::make_shared<app::AviWorkspace>(nullptr, host);
    Timing timing;
    int result = probe::kFailed;
    try {
        // The binning mode last: it picks the format nearest the chosen one under its factors.
        if (!format.empty())
            controller->set_videoformat(helper::utf8_to_wide(format));
        // The mode is read back after setting it, since a difference is how an unknown name shows.
        // The message then lists the known modes, quoted and separated by commas, as in "A", "B".
        if (!binning.empty()) {
            controller->set_BinningMode(binning);
            if (controller->get_BinningMode() != binning) {
                std::string known;
                for (const auto& mode : controller->get_BinningModes())
                    known += (known.empty() ? "\"" : ", \"") + mode + "\"";
                throw std::invalid_argument("--binning: no mode \"" + binning + "\" (modes: " + known + ")");
            }
        }
        controller->set_framerate(rate);
        // Read after format, binning and frame rate are set, so the size printed below is the one
        // that results from all three.
        const cvn_imagesource::video_format_info info = controller->get_videoformat();

        workspace->setDevice(controller->device_id());
        workspace->setCodec(codec, quality, false);
        workspace->setFileName(helper::utf8_to_wide(out));
        // Wraps the real file in a TimedFile, which lets the encoder's share be measured without
        // the workspace knowing about it.
        workspace->openFile = [&timing](std::wstring& path, const MedFoundVideo::AviCodec& c, int width, int height,
                                        float fps) -> std::shared_ptr<avi_writer::IAviFile> {
            return std::make_shared<TimedFile>(std::make_shared<MedFoundVideo::AviFile>(path, c, width, height, fps),
                                               timing);
        };
        std::string failure;
        // Keeps the message for the report; a non-empty one also makes the exit code kFailed.
        workspace->recordingFailed = [&failure](const app::RecordingFailure& error) { failure = error.message; };
        // Lets the callback ignore frames from the warm-up and from after the measured time. It is
        // atomic because this thread sets it while the callback reads it.
        std::atomic<bool> recording{false};
        controller->frame_callback = [&](app::VideoDeviceController&, const cvn_imagesource::image_descriptor& frame) {
            const auto begin = clock_type::now();
            if (!recording.load())
                return;
            workspace->addFrame(frame);
            const auto end = clock_type::now();
            // Locked only after workspace->addFrame has returned: TimedFile::addFrame takes the
            // same mutex, which is not recursive, so holding it across that call would deadlock
            // when the file is written on this thread.
            std::lock_guard lock(timing.mutex);
            // The gap runs from the end of the previous frame to the beginning of this one: a
            // frame ending at 10 ms and the next arriving at 35 ms add 25 ms.
            if (timing.last != clock_type::time_point{})
                timing.outside += seconds(begin - timing.last).count();
            timing.last = end;
            timing.workspace += seconds(end - begin).count();
            ++timing.delivered;
        };

        std::printf("device: %s\nformat: %s, %dx%d at %g fps\ncodec: %s, quality %d\n",
                    helper::wide_to_utf8(controller->device_id().display_name()).c_str(),
                    helper::wide_to_utf8(controller->get_videoformat_name()).c_str(), info.width, info.height,
                    double(controller->get_framerate()), codec.c_str(), quality);
        // Shows these lines before the long wait even when standard output is buffered into a pipe
        // or file.
        std::fflush(stdout);
        controller->start();
        // The camera runs a moment first, so the recording starts on a stream in step.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // The workspace starts before the flag is raised, so the first frame let through finds it
        // already started.
        workspace->start();
        recording = true;
        const auto began = clock_type::now();
        std::this_thread::sleep_for(seconds(wanted));
        // The flag goes down and the clock is read before stop(), so the time spent finishing the
        // file counts towards stopTook and not towards the wall-clock time.
        recording = false;
        const auto stopping = clock_type::now();
        const auto ended = workspace->stop();
        const double stopTook = seconds(clock_type::now() - stopping).count();
        const double wall = seconds(stopping - began).count();
        controller->stop();

        // Asks the workspace for the name instead of using out, because openFile receives the path
        // by non-const reference and may be given a different one.
        const std::string file = helper::wide_to_utf8(workspace->fileName());
        const auto facts = probe_file(file);
        // -1 stands for a count that ffprobe did not report; it fails both the real-time check and
        // the exit code test below.
        const int inFile = facts.count("nb_read_packets") ? std::stoi(facts.at("nb_read_packets")) : -1;
        const double duration = facts.count("duration") ? std::stod(facts.at("duration")) : 0.0;
        std::lock_guard lock(timing.mutex);
        // Factor from a total in seconds to the mean in milliseconds per frame: 1.5 s over 300
        // frames is 1.5 * 1000 / 300 = 5 ms. Without frames it is 0, which avoids a division by
        // zero.
        const double perFrame = timing.delivered > 0 ? 1000.0 / timing.delivered : 0.0;
        const double frameTime = 1000.0 / controller->get_framerate();
        std::printf("recorded: %.2f s of wall-clock time\n", wall);
        // The expected count is time multiplied by rate: 10.02 s at 30 fps is 300.6, printed as
        // 301.
        std::printf("frames the camera delivers in that time: %.0f\n", wall * controller->get_framerate());
        std::printf("frames that reached the recording: %d\n", timing.delivered);
        std::printf("frames written: %d\n", timing.written);
        std::printf("frames dropped (the camera's rate would have brought them): %lld\n",
                    ended ? static_cast<long long>(ended->dropped) : 0LL);
        std::printf("file: %s, %d frames, %.2f s (%.2f of the wall-clock time)\n", file.c_str(), inFile, duration,
                    wall > 0 ? duration / wall : 0.0);
        // File time is part of workspace time, so their difference is the turning and overlay
        // share. The gaps are averaged over one less than the frame count, since N frames have N -
        // 1 gaps between them.
        std::printf("per frame: %.1f ms in the workspace, of which %.1f ms in the file (colour conversion, encoder, "
                    "writing) and %.1f ms turning the frame and the overlay pass; %.1f ms between two frames outside "
                    "the workspace (the camera's own work and its wait for the next frame); a frame lasts %.1f ms\n",
                    timing.workspace * perFrame, timing.encoding * perFrame,
                    (timing.workspace - timing.encoding) * perFrame,
                    timing.delivered > 1 ? timing.outside * 1000.0 / (timing.delivered - 1) : 0.0, frameTime);
        std::printf("stop: %.2f s (finishing the file and, for MP4, rewriting it as an ordinary MP4)\n", stopTook);
        if (!failure.empty())
            std::printf("failed: %s\n", failure.c_str());
        // Allows for five percent of missing frames: 10 s at 30 fps calls for 300, so 290 in the
        // file pass and 280 do not. The verdict is printed but does not affect the exit code.
        const bool kept = inFile >= 0 && inFile >= 0.95 * wall * controller->get_framerate();
        std::printf("keeps real time: %s\n", kept ? "yes" : "no");
        // Success needs a recording without a reported failure and at least one frame found in the
        // file.
        result = failure.empty() && inFile > 0 ? 0 : probe::kFailed;
    } catch (...) {
        // Closes the camera on the way out of a failure too, then passes the exception on to main,
        // which prints it and returns kFailed.
        controller->close();
        throw;
    }
    controller->close();
    return result;
}

const probe::ProbeCommand record_command{
    "record", usage,
    "Records a camera for S seconds (10) as the video plug-in does and prints the frames delivered, reaching the "
    "recording and written, the file's duration against the wall-clock time, and where each frame's time went.",
    &run_record};

} // namespace
