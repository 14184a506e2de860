#pragma once

// Timed image series of one device. While a series runs, every frame is offered to onFrame,
// which asks for a shot whenever the interval has passed since the last one; a series ends on
// request, after a number of images or after a time. A hot key takes a single image outside a
// series. Its settings are parameters, kept in the device's "_sequence.json".
//
// Threads: start, stop, triggerHotkey, the settings and the status run on the user-interface
// thread; onFrame (and with it the shot and, when a series ends by itself, the stopped
// callback) on the device's frame thread. The run state sits behind a mutex of its own, the
// settings behind another; neither is held while a callback runs.

#include "helper/clock.h"
#include "helper/parameter_container.h"
#include "imagetypes/image_types.h"
#include "model/file_claims.h"
#include "model/image_batch.h"
#include "model/series_names.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace app {

// The sequence settings as the settings dock shows them; each field carries the parameter of
// the same name.
struct SequenceViewData {
    std::wstring targetDirectory;
    std::wstring filenamePrefix;
    bool indexEnabled = true;
    int index = 0;
    bool timestampEnabled = false;
    std::wstring timestampFormat;
    std::wstring imageFiletype;
    int jpgQuality = 100;
    std::wstring hotkey;
    int intervallMinutes = 0;
    int intervallSeconds = 20;
    bool endAfterTimeEnabled = false;
    int endTimeMinutes = 0;
    int endTimeSeconds = 20;
    bool endAfterFramesEnabled = false;
    int endFrames = 0;
};

// One series or hot-key shot, from its start to its end. Its images are written after the frame
// that took them has gone, on the writer's thread, which tells the run when one could not be
// written: the sequence then counts as stopped at once and ends the run on its next frame. The
// run's images are one batch of the writer: those queued after the first that failed are dropped.
class SequenceRun : public ImageBatch {
public:
    // Any thread. True for the run's first failure only: the user is told once per run.
    bool fail() { return !failed_.exchange(true); }
    bool failed() const { return failed_.load() || broken(); }
    // Whether none of its shots is between its frame and its count, and none of its images waits
    // in the writer. Any thread.
    bool idle() const { return shots_.load() == 0 && settled(); }

private:
    friend class ImageSequence;

    std::atomic<bool> failed_{false};
    // Shots under way: counted before the shot's image goes to the writer, uncounted once the
    // sequence has counted the shot, so that idle never passes between the two.
    std::atomic<uint64_t> shots_{0};
};

class ImageSequence : public helper::ParameterContainer {
public:
    using Clock = std::function<int64_t()>;

    ImageSequence();
    ImageSequence(const ImageSequence&) = delete;
    ImageSequence& operator=(const ImageSequence&) = delete;

    // A file of the target folder that the series could write over exists (folder, file name,
    // UTF-8): true lets the series start. Without a callback such a series does not start.
    std::function<bool(std::string, std::string)> questionCallback;
    // A series or single shot ended (reported once per run), on the thread that ended it.
    std::function<void(ImageSequence&)> stoppedCallback;
    std::function<void(ImageSequence&)> startedCallback;
    // A shot is due on this frame, to be written as the path (the name nextFileName tells, or
    // for a series that has written that name already, the name with a number in brackets).
    // True when the writer took it; false when it had no room, and the frame is skipped: it
    // takes no number, so the numbers on disk have no gaps, and the shot stays due.
    std::function<bool(const cvn_imagesource::image_descriptor&, const std::wstring& path)> shotCallback;

    // The camera whose sequence this is, as a refused start of another camera's series names it.
    // Set before the first start.
    std::wstring deviceName;

    // Intervals and end times run on the monotonic clock; file names take the wall clock's
    // local time. Milliseconds; tests set their own before use.
    Clock steady_clock = &helper::steady_time_ms;
    Clock wall_clock = &current_time_ms;

    SequenceViewData getSettings() const;
    void setSettings(SequenceViewData data);

    // Starts a series, unless the target folder holds a file the series could write over and
    // the question is answered no. Restarts a running series. A series claims the names of its
    // images while it runs (SeriesNamesClaim): when another running series, of this program or
    // of another instance, can write a name that this one can write (in the same folder: the
    // same prefix and numbers, or a prefix that continues the other's names), start throws
    // SeriesNamesTaken before it asks or touches anything. A folder
    // that cannot be listed throws std::filesystem::filesystem_error and nothing starts.
    void start();
    void stop();
    // One image on the next frame, when no series runs.
    void triggerHotkey();
    void onFrame(const cvn_imagesource::image_descriptor& frame);

    // False once an image of the run could not be written, also before the run has ended.
    bool isRunning() const;
    // The run the next shot belongs to; its writer reports a failed write to it.
    std::shared_ptr<SequenceRun> currentRun() const;
    // Frames of the last run that were due a shot but skipped because the writer had no room.
    uint64_t skippedFrames() const;
    // Images of the last run that were taken but dropped unwritten, as an image before them
    // could not be written.
    uint64_t droppedImages() const;
    // Images of the last run that are not on disk: those that could not be written and those
    // dropped after them.
    uint64_t imagesNotWritten() const;
    // Whether the last run has ended and is done with: no shot of it is under way, and the writer
    // has written, failed or dropped each of its images. Its counts and the next file's name
    // then stay as they are until the next start or hot-key shot. A shot that a stop overtakes
    // is counted after the stop, and its image written later still.
    bool finished() const;
    // intervallMinutes * 60 + intervallSeconds.
    int intervalSeconds() const;
    // Milliseconds until the next shot is due (negative when overdue); 0 when not running.
    int64_t timeToNextShot() const;
    // The full path of the next image. An image of a running series never takes the name of a
    // file the series has written already: it gets " (2)", " (3)", … before the extension.
    std::wstring nextFileName() const;
    // What ends the series, and how much of it is left.
    std::wstring endConditionText() const;

private:
    struct Settings {
        std::wstring directory;
        std::wstring prefix;
        bool index_enabled;
        int64_t index;
        bool timestamp_enabled;
        bool with_date;
        std::wstring extension;
        int64_t interval_ms;
        bool end_after_time;
        int64_t end_time_ms;
        bool end_after_frames;
        uint64_t end_frames;
    };
    // One shot under way: its frame's time, and the name it asked for and took.
    struct Shot {
        bool single = false;
        int64_t now = 0;
        std::wstring asked;
        SeriesNames::Pick name;
        std::shared_ptr<SequenceRun> run;
    };

    Settings read_settings() const;
    // The file name of the image of that number, without its folder, by the name rule alone.
    std::wstring file_name(const Settings& s, uint64_t number) const;
    std::wstring in_folder(const Settings& s, const std::wstring& name) const;
    // Moves the single shot's number on until its name is free; nothing when no free name can
    // be had (no running number, or the folder cannot be asked).
    std::optional<std::wstring> find_free_name(const Settings& s);
    // The name of a series' shot: the rule's, unless the series has written that already.
    void name_series_shot(const Settings& s, Shot& shot) const;
    void report_stopped();
    // Ends the run with the run mutex held: no shot is due any more, and the names are free.
    void end_run_locked();
    // Counts the shot, taken or skipped; true when it ended the run.
    bool finish_shot(bool taken, const Shot& shot, const Settings& s);

    mutable std::mutex settings_mutex_;
    mutable std::mutex run_mutex_;
    bool running_ = false;
    bool single_shot_ = false;
    int64_t last_shot_time_ = 0;
    int64_t start_time_ = 0;
    uint64_t count_ = 0;
    uint64_t skipped_ = 0;
    std::shared_ptr<SequenceRun> run_ = std::make_shared<SequenceRun>();
    SeriesNames names_; // of the current run
    SeriesNamesClaim claim_; // held while a series runs
};

} // namespace app
