#pragma once

#include "imagetypes/image_types.h"
#include "imageutil/image_util.h"
#include "plugins/video/avi_codec.h"
#include "plugins/video/avi_writer.h"
#include "plugins/video/recording_clock.h"
#include "ui/plugin/workspace.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace cvngx {
class Graphics;
}

namespace app {

class FileFinisher;
class IAviHost;

// Why a recording ended before the user stopped it, or why its file could not be finished.
struct RecordingFailure {
    enum class Cause {
        unwritable, // the file could not be created, written or finished
        gone,       // the file is no longer where it was recorded
        in_use,     // another instance of the program records the file
        kept_aside, // another file took its name while it was finished: the recording is `kept`
    };
    std::wstring file;   // the video file
    std::wstring reason; // why: the system's words where it gave them ("No space left on device")
    std::string message; // the whole text, as the log has it
    Cause cause = Cause::unwritable;
    std::wstring kept;    // kept_aside: where the recording is
    bool partial = false; // kept_aside: the other file was written into the recording as it was copied
};

// Frames of one size that a recording's file refused: a file keeps the size of its first
// frame, and the picture changed size while it ran.
struct RefusedFrames {
    enum class Cause {
        turned,          // the view was turned by a quarter turn
        format,          // the camera's frames changed size (another format, binning)
        turnedAndFormat, // both
    };
    int width = 0; // of the refused frames
    int height = 0;
    Cause cause = Cause::format;
    int64_t count = 0;
};

// What a recording that ended left: its file, how many frames it holds (of the size given), how
// long it lasts, how many frames of the camera's rate never reached it, and the frames that
// reached it but were refused because the picture's size had changed.
struct RecordingSummary {
    std::wstring file;
    int64_t frames = 0;
    int width = 0;
    int height = 0;
    int64_t dropped = 0;
    std::vector<RefusedFrames> refused;
    std::chrono::microseconds length{};
};

// The recording of one device: where the next recording goes and with which codec, whether a
// recording runs or is paused, and while it runs the open video file. Each frame of the device
// is turned as its live view shows it, the plug-ins draw their overlays into it, and it is
// appended to the file; the first frame of a recording opens the file at its own size. Each
// frame carries the time it reached the recording (pauses left out), so a recording lasts as
// long as it ran however many frames the camera could not hand over meanwhile.
//
// Threads: addFrame runs on the device's frame thread and holds the mutex for the whole frame,
// overlay pass and encoding included; the other operations come from the GUI thread and wait
// for a frame in progress. Whether a recording runs or is paused can be read at any time
// without waiting. Lock order on the frame thread: the device's, the video plug-in's and the
// plug-in base's locks are released or taken before this mutex; during the overlay pass the
// other plug-ins take theirs inside it. No GUI path holds this mutex while taking one of those.
class AviWorkspace : public Plugin::IWorkspace {
public:
    static constexpr float DefaultFrameRate = 30.0f;

    // Records to "video.avi" in the Documents folder with "H264" at 30 frames per second until
    // told otherwise. host may be empty: then frames are not recorded (no live view is known)
    // and start keeps the frame rate.
    AviWorkspace(Plugin::PluginContext* context, std::shared_ptr<IAviHost> host);
    // Stops the recording, which finishes its file.
    ~AviWorkspace() override;

    void setDevice(cvn_imagesource::DeviceID id) override;

    // Frame thread: records the frame while a recording runs and is not paused.
    void addFrame(const cvn_imagesource::image_descriptor& frame);
    // Starts recording with the device's current frame rate; the first frame opens the file.
    // A paused workspace starts paused. Nothing happens while recording.
    void start();
    // Ends the recording and closes its file, finishing it; the pause flag stays. A file that
    // cannot be finished is told through recordingFailed. With a finisher the file is finished
    // on its thread and this returns at once. What the recording left is logged and returned;
    // nothing when no recording ran.
    std::optional<RecordingSummary> stop();
    // Files of ended recordings are finished by this finisher, on its thread of the device, from
    // now on. Set before frames arrive.
    void finishFilesWith(std::shared_ptr<FileFinisher> finisher);

    // The path of the next recording. The file opened takes the codec's extension, and from then
    // on fileName names the file written.
    void setFileName(const std::wstring& path);
    std::wstring fileName() const;
    // A new codec object for the next file, with quality 75 and hardware encoding off, or with
    // the given quality and flag. An unknown name throws the codec's error and keeps the codec.
    void setCodec(const std::string& name);
    void setCodec(const std::string& name, int quality, bool hardware);
    // Changes the current codec object; a file already open keeps what it was opened with.
    void setQuality(int quality);
    void setHardwareEncoding(bool hardware);
    // A copy of the current codec object.
    MedFoundVideo::AviCodec codec() const;
    // Frames per second of the next file.
    float frameRate() const;

    bool isRecording() const { return recording.load(); }
    bool isPaused() const { return paused.load(); }
    // The file the running recording writes (or will write on its first frame, with the codec's
    // extension); nothing while none runs. Any thread, without waiting for a frame in progress.
    std::optional<std::wstring> recordingFile() const;
    // Flips the pause flag while a recording runs; returns whether it is paused now.
    bool togglePause();

    // Called with no lock held when a recording ends because its file could not be opened or
    // written (on the frame thread, once per recording), or could not be finished (on the thread
    // that stopped it). Set before frames arrive.
    std::function<void(const RecordingFailure& failure)> recordingFailed;

    // Opens the file of a recording for its first frame: the path (which the writer changes to
    // name the file written), the codec, the frame's size and the rate. An AviFile unless set
    // otherwise; tests stand in a writer of their own. Set before frames arrive.
    using FileOpener = std::function<std::shared_ptr<avi_writer::IAviFile>(
        std::wstring& path, const MedFoundVideo::AviCodec& codec, int width, int height, float fps)>;
    FileOpener openFile;

private:
    // Lets the plug-ins draw their overlays of the device into the image's pixels.
    void drawOverlays(const cvn_imagesource::image_descriptor& image, const cvn_imagesource::DeviceID& id);
    // Records one frame with the mutex held; returns what went wrong when the file could not be
    // opened or written. A file that failed a write is handed back in failed, with the time its
    // recording ended in failedAt, to be finished without the mutex: the recording has ended.
    std::optional<RecordingFailure> recordLocked(const cvn_imagesource::image_descriptor& frame,
                                                 std::shared_ptr<avi_writer::IAviFile>& failed,
                                                 std::chrono::microseconds& failedAt);
    // The time on the host's clock.
    std::chrono::steady_clock::time_point now() const;
    // Sets whether a recording runs and which file it writes; with the mutex held.
    void setRecordingLocked(bool running);
    // Counts a frame that the open file refuses for its size, and says why once for each size.
    void noteRefusedLocked(const cvn_imagesource::image_descriptor& frame, int angle,
                           const cvn_imagesource::image_descriptor& oriented);

    mutable std::mutex mutex;
    std::wstring filePath;
    std::shared_ptr<avi_writer::IAviFile> aviFile;
    std::shared_ptr<MedFoundVideo::AviCodec> codec_;
    // Written under the mutex, read without it.
    std::atomic<bool> recording{false};
    // The running recording's file, empty while none runs: written with the mutex held whenever
    // recording changes, read under targetMutex alone, so that another device's Start never
    // waits for this device's encoder.
    mutable std::mutex targetMutex;
    std::wstring target;
    std::atomic<bool> paused{false};
    // Set by stop before it waits for a frame in progress: frames that come after the user
    // stopped are not recorded.
    std::atomic<bool> stopping{false};
    float fps = DefaultFrameRate;
    // The running recording's time line; empty while none runs.
    std::optional<RecordingClock> clock;
    // What the open file was made from: the oriented size it takes, the camera's frame size and
    // the view's angle then; and the frames of other sizes it refused so far.
    struct OpenedAs {
        int width = 0, height = 0;
        int frameWidth = 0, frameHeight = 0;
        int angle = 0;
    } openedAs;
    std::vector<RefusedFrames> refused;
    std::shared_ptr<FileFinisher> finisher;
    ImageUtil::ImagePtr frameImage;
    std::shared_ptr<cvngx::Graphics> graphics;
    const std::shared_ptr<IAviHost> host;
};

} // namespace app
