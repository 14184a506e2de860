#include "model/image_sequence.h"

#include "helper/directories.h"
#include "helper/file_exists.h"
#include "helper/utf8.h"
#include "model/pictures_folder.h"
#include "model/series_name_pattern.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace app {

namespace {

std::string ascii_lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

std::wstring extension_for(const std::wstring& filetype)
{
    if (filetype == L"BMP")
        return L".bmp";
    if (filetype == L"JPEG" || filetype == L"JPG")
        return L".jpg";
    if (filetype == L"PNG")
        return L".png";
    return L".tga";
}

// Local time of a wall-clock reading in milliseconds, to the second.
std::tm local_time(int64_t ms)
{
    int64_t seconds = ms / 1000;
    if (ms % 1000 < 0)
        --seconds;
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm))
        throw std::runtime_error("The local time cannot be told.");
    return tm;
}

// The prefix typed by the user becomes part of every file name: it must not lead elsewhere.
void check_prefix(const std::wstring& prefix)
{
    if (prefix.find(L'/') != std::wstring::npos || prefix.find(L'\0') != std::wstring::npos)
        throw std::runtime_error("The file name prefix must not contain '/'.");
}

uint64_t saturating_increment(uint64_t n)
{
    return n == std::numeric_limits<uint64_t>::max() ? n : n + 1;
}

} // namespace

ImageSequence::ImageSequence()
{
    addStringParameter(L"targetDirectory", helper::special_folder_path(helper::folder_pictures));
    addStringParameter(L"filenamePrefix", L"Image");
    addBoolParameter(L"indexEnabled", true);
    addIntParameter(L"index", 0, 9999999, 0);
    addBoolParameter(L"timestampEnabled", false);
    addStringParameter(L"timestampFormat", L"HH_MM_SS");
    addStringParameter(L"imageFiletype", L"BMP");
    addIntParameter(L"jpgQuality", 0, 100, 100);
    addStringParameter(L"hotkey", L"Space");
    addIntParameter(L"intervallMinutes", 0, 60, 0);
    addIntParameter(L"intervallSeconds", 0, 59, 20);
    addBoolParameter(L"endAfterTimeEnabled", false);
    addIntParameter(L"endTimeMinutes", 0, 60, 0);
    addIntParameter(L"endTimeSeconds", 0, 59, 20);
    addBoolParameter(L"endAfterFramesEnabled", false);
    addIntParameter(L"endFrames", 0, 9999999, 0);
}

SequenceViewData ImageSequence::getSettings() const
{
    std::lock_guard lock(settings_mutex_);
    SequenceViewData d;
    d.targetDirectory = getStringParameter(L"targetDirectory");
    d.filenamePrefix = getStringParameter(L"filenamePrefix");
    d.indexEnabled = getBoolParameter(L"indexEnabled");
    d.index = getIntParameter(L"index");
    d.timestampEnabled = getBoolParameter(L"timestampEnabled");
    d.timestampFormat = getStringParameter(L"timestampFormat");
    d.imageFiletype = getStringParameter(L"imageFiletype");
    d.jpgQuality = getIntParameter(L"jpgQuality");
    d.hotkey = getStringParameter(L"hotkey");
    d.intervallMinutes = getIntParameter(L"intervallMinutes");
    d.intervallSeconds = getIntParameter(L"intervallSeconds");
    d.endAfterTimeEnabled = getBoolParameter(L"endAfterTimeEnabled");
    d.endTimeMinutes = getIntParameter(L"endTimeMinutes");
    d.endTimeSeconds = getIntParameter(L"endTimeSeconds");
    d.endAfterFramesEnabled = getBoolParameter(L"endAfterFramesEnabled");
    d.endFrames = getIntParameter(L"endFrames");
    return d;
}

void ImageSequence::setSettings(SequenceViewData d)
{
    std::lock_guard lock(settings_mutex_);
    setStringParameter(L"targetDirectory", d.targetDirectory);
    setStringParameter(L"filenamePrefix", d.filenamePrefix);
    setBoolParameter(L"indexEnabled", d.indexEnabled);
    setIntParameter(L"index", d.index);
    setBoolParameter(L"timestampEnabled", d.timestampEnabled);
    setStringParameter(L"timestampFormat", d.timestampFormat);
    setStringParameter(L"imageFiletype", d.imageFiletype);
    setIntParameter(L"jpgQuality", d.jpgQuality);
    setStringParameter(L"hotkey", d.hotkey);
    setIntParameter(L"intervallMinutes", d.intervallMinutes);
    setIntParameter(L"intervallSeconds", d.intervallSeconds);
    setBoolParameter(L"endAfterTimeEnabled", d.endAfterTimeEnabled);
    setIntParameter(L"endTimeMinutes", d.endTimeMinutes);
    setIntParameter(L"endTimeSeconds", d.endTimeSeconds);
    setBoolParameter(L"endAfterFramesEnabled", d.endAfterFramesEnabled);
    setIntParameter(L"endFrames", d.endFrames);
}

ImageSequence::Settings ImageSequence::read_settings() const
{
    std::lock_guard lock(settings_mutex_);
    Settings s;
    s.directory = getStringParameter(L"targetDirectory");
    s.prefix = getStringParameter(L"filenamePrefix");
    s.index_enabled = getBoolParameter(L"indexEnabled");
    s.index = getIntParameter(L"index");
    s.timestamp_enabled = getBoolParameter(L"timestampEnabled");
    s.with_date = getStringParameter(L"timestampFormat").find(L"DD_MM_YY") != std::wstring::npos;
    s.extension = extension_for(getStringParameter(L"imageFiletype"));
    s.interval_ms = (int64_t(getIntParameter(L"intervallMinutes")) * 60 + getIntParameter(L"intervallSeconds")) * 1000;
    s.end_after_time = getBoolParameter(L"endAfterTimeEnabled");
    s.end_time_ms = (int64_t(getIntParameter(L"endTimeMinutes")) * 60 + getIntParameter(L"endTimeSeconds")) * 1000;
    s.end_after_frames = getBoolParameter(L"endAfterFramesEnabled");
    s.end_frames = uint64_t(std::max(0, getIntParameter(L"endFrames")));
    return s;
}

std::wstring ImageSequence::file_name(const Settings& s, uint64_t number) const
{
    check_prefix(s.prefix);
    std::wstring name = s.prefix;
    if (s.index_enabled)
        name += L"_" + std::to_wstring(number);
    if (s.timestamp_enabled) {
        const std::tm tm = local_time(wall_clock());
        if (s.with_date) {
            name += L"_" + std::to_wstring(tm.tm_mday) + L"_" + std::to_wstring(tm.tm_mon + 1) + L"_" +
                    std::to_wstring(tm.tm_year + 1900);
        }
        name += L"_" + std::to_wstring(tm.tm_hour) + L"_" + std::to_wstring(tm.tm_min) + L"_" +
                std::to_wstring(tm.tm_sec);
    }
    name += s.extension;
    return name;
}

std::wstring ImageSequence::in_folder(const Settings& s, const std::wstring& name) const
{
    return helper::from_path(helper::to_path(s.directory) / helper::to_path(name));
}

std::wstring ImageSequence::nextFileName() const
{
    const Settings s = read_settings();
    uint64_t count = 0;
    {
        std::lock_guard lock(run_mutex_);
        count = count_;
    }
    std::wstring name = file_name(s, uint64_t(s.index) + count);
    {
        std::lock_guard lock(run_mutex_);
        if (running_ && !single_shot_)
            name = names_.pick(name).name;
    }
    return in_folder(s, name);
}

void ImageSequence::start()
{
    const Settings s = read_settings();
    check_prefix(s.prefix);
    create_default_pictures_folder(s.directory);
    const fs::path folder = helper::to_path(s.directory);

    // Every name a series can write starts with the prefix and ends in the extension, so any
    // such file is asked about, whatever number or time it carries.
    const std::string prefix = ascii_lower(helper::wide_to_utf8(s.prefix));
    const std::string extension = ascii_lower(helper::wide_to_utf8(s.extension));
    std::optional<std::string> existing;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        throw fs::filesystem_error("directory_iterator::directory_iterator", folder, ec);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            throw fs::filesystem_error("directory_iterator::operator++", folder, ec);
        const fs::path file = it->path().filename();
        const std::string name = file.string();
        if (ascii_lower(file.extension().string()) == extension && ascii_lower(name).rfind(prefix, 0) == 0) {
            existing = name;
            break;
        }
    }
    if (ec)
        throw fs::filesystem_error("directory_iterator::operator++", folder, ec);

    // Claimed before the question, which another camera's series into names that meet these
    // never reaches: its images are not the user's to give up. Another camera that starts into
    // these names while the user answers is refused. A running series of this sequence keeps its
    // claim until the new one starts.
    SeriesNamesClaim claim(folder,
                           SeriesNamePattern::of(s.prefix, s.index_enabled, s.timestamp_enabled, s.with_date, s.extension),
                           helper::from_path(folder / helper::to_path(s.prefix)), deviceName, this);
    if (existing && (!questionCallback || !questionCallback(folder.string(), *existing)))
        return;

    {
        std::lock_guard lock(run_mutex_);
        count_ = 0;
        skipped_ = 0;
        last_shot_time_ = start_time_ = steady_clock();
        single_shot_ = false;
        running_ = true;
        run_ = std::make_shared<SequenceRun>();
        names_.clear();
        claim_ = std::move(claim);
    }
    if (startedCallback)
        startedCallback(*this);
}

void ImageSequence::stop()
{
    bool was_running = false;
    {
        std::lock_guard lock(run_mutex_);
        was_running = running_;
        end_run_locked();
    }
    if (was_running)
        report_stopped();
}

void ImageSequence::end_run_locked()
{
    running_ = false;
    single_shot_ = false;
    claim_ = SeriesNamesClaim();
}

void ImageSequence::triggerHotkey()
{
    check_prefix(read_settings().prefix);
    create_default_pictures_folder(read_settings().directory);
    std::lock_guard lock(run_mutex_);
    if (running_ && !run_->failed())
        return;
    // A single shot takes a free name and claims none.
    claim_ = SeriesNamesClaim();
    running_ = true;
    single_shot_ = true;
    run_ = std::make_shared<SequenceRun>();
    names_.clear();
}

void ImageSequence::report_stopped()
{
    if (stoppedCallback)
        stoppedCallback(*this);
}

std::optional<std::wstring> ImageSequence::find_free_name(const Settings& s)
{
    try {
        for (;;) {
            const std::wstring name = in_folder(s, file_name(s, uint64_t(s.index) + count_));
            if (!helper::file_exists(name))
                return name;
            if (!s.index_enabled) {
                spdlog::error("ImageSequence: {} exists; the image was not taken", helper::utf8_for_log(name));
                return std::nullopt;
            }
            count_ = saturating_increment(count_);
        }
    } catch (const std::exception& e) {
        spdlog::error("ImageSequence: the image was not taken: {}", e.what());
        return std::nullopt;
    }
}

void ImageSequence::name_series_shot(const Settings& s, Shot& shot) const
{
    uint64_t count = 0;
    {
        std::lock_guard lock(run_mutex_);
        count = count_;
    }
    // The time of day is read outside the lock; the names the run has written are looked up
    // under it. Only this thread adds to them.
    shot.asked = file_name(s, uint64_t(s.index) + count);
    std::lock_guard lock(run_mutex_);
    shot.name = names_.pick(shot.asked);
    shot.run = run_;
}

void ImageSequence::onFrame(const cvn_imagesource::image_descriptor& frame)
{
    int64_t interval_ms = 0;
    bool failed = false;
    {
        std::lock_guard lock(run_mutex_);
        if (!running_)
            return;
        // An image of this run could not be written: the run ends here, before another shot.
        failed = run_->failed();
        if (failed)
            end_run_locked();
    }
    if (failed) {
        report_stopped();
        return;
    }
    {
        std::lock_guard lock(settings_mutex_);
        interval_ms = (int64_t(getIntParameter(L"intervallMinutes")) * 60 + getIntParameter(L"intervallSeconds")) * 1000;
    }
    Shot shot;
    shot.now = steady_clock();
    std::shared_ptr<SequenceRun> under_way;
    {
        std::lock_guard lock(run_mutex_);
        // Checked with the shot counted under the same lock: a run that finished() saw ended
        // takes no shot after it.
        if (!running_ || run_->failed())
            return;
        shot.single = single_shot_;
        if (!shot.single && shot.now - last_shot_time_ < interval_ms)
            return;
        under_way = run_;
        ++under_way->shots_;
    }
    // Uncounted on every way out, once the shot is counted (finish_shot) or given up.
    struct Uncount {
        SequenceRun& run;
        ~Uncount() { --run.shots_; }
    } const uncount{*under_way};

    const Settings s = read_settings();
    std::wstring path;
    if (shot.single) {
        bool refused = false;
        {
            std::lock_guard lock(run_mutex_);
            if (!single_shot_)
                return;
            if (std::optional<std::wstring> free = find_free_name(s)) {
                path = std::move(*free);
            } else {
                end_run_locked();
                refused = true;
            }
        }
        if (refused) {
            report_stopped();
            return;
        }
    }

    bool taken = true;
    try {
        if (!shot.single) {
            name_series_shot(s, shot);
            path = in_folder(s, shot.name.name);
        }
        if (shotCallback)
            taken = shotCallback(frame, path);
    } catch (...) {
        // Counted as taken: a shot that keeps failing still lets the series reach its end.
        if (finish_shot(true, shot, s))
            report_stopped();
        throw;
    }
    if (finish_shot(taken, shot, s))
        report_stopped();
}

bool ImageSequence::finish_shot(bool taken, const Shot& shot, const Settings& s)
{
    bool first_renamed = false;
    const bool ended = [&] {
        std::lock_guard lock(run_mutex_);
        if (taken) {
            // The number is used, also by a shot that a stop overtook: its image is on its way.
            count_ = saturating_increment(count_);
            last_shot_time_ = shot.now;
            // Its name is the run's, unless a new run began meanwhile.
            if (shot.run && shot.run == run_)
                first_renamed = names_.add(shot.asked, shot.name);
        } else {
            // The writer had no room: the shot stays due, and the next frame takes it with this
            // number.
            skipped_ = saturating_increment(skipped_);
        }
        if (!running_)
            return false; // stopped meanwhile, and reported there
        if (shot.single) {
            if (!single_shot_ || !taken)
                return false;
            end_run_locked();
            return true;
        }
        const bool done = (taken && s.end_after_frames && count_ >= s.end_frames) ||
                          (s.end_after_time && shot.now - start_time_ >= s.end_time_ms);
        if (done)
            end_run_locked();
        return done;
    }();
    if (first_renamed) {
        spdlog::warn("ImageSequence: this series has written {} already (the clock went back, or images come faster "
                     "than their names change); its images never replace its own files: this one is {}, and others "
                     "like it get a number in brackets too",
                     helper::utf8_for_log(shot.asked), helper::utf8_for_log(shot.name.name));
    }
    return ended;
}

bool ImageSequence::isRunning() const
{
    std::lock_guard lock(run_mutex_);
    return running_ && !run_->failed();
}

std::shared_ptr<SequenceRun> ImageSequence::currentRun() const
{
    std::lock_guard lock(run_mutex_);
    return run_;
}

uint64_t ImageSequence::skippedFrames() const
{
    std::lock_guard lock(run_mutex_);
    return skipped_;
}

uint64_t ImageSequence::droppedImages() const { return currentRun()->dropped(); }

uint64_t ImageSequence::imagesNotWritten() const { return currentRun()->not_written(); }

bool ImageSequence::finished() const
{
    std::shared_ptr<SequenceRun> run;
    {
        std::lock_guard lock(run_mutex_);
        if (running_ && !run_->failed())
            return false;
        run = run_;
    }
    return run->idle();
}

int ImageSequence::intervalSeconds() const
{
    std::lock_guard lock(settings_mutex_);
    return getIntParameter(L"intervallMinutes") * 60 + getIntParameter(L"intervallSeconds");
}

int64_t ImageSequence::timeToNextShot() const
{
    const int64_t interval_ms = int64_t(intervalSeconds()) * 1000;
    std::lock_guard lock(run_mutex_);
    if (!running_ || run_->failed())
        return 0;
    return interval_ms + last_shot_time_ - steady_clock();
}

std::wstring ImageSequence::endConditionText() const
{
    const Settings s = read_settings();
    uint64_t count = 0;
    bool running = false;
    int64_t started = 0;
    {
        std::lock_guard lock(run_mutex_);
        count = count_;
        running = running_ && !run_->failed();
        started = start_time_;
    }
    // Never below zero: an end that has passed while no frame came to end the series is 0.
    const uint64_t frames_left = s.end_frames > count ? s.end_frames - count : 0;
    int64_t seconds_left = s.end_time_ms / 1000;
    if (running)
        seconds_left -= std::max<int64_t>(0, steady_clock() - started) / 1000;
    seconds_left = std::max<int64_t>(0, seconds_left);
    const std::wstring minutes = std::to_wstring(seconds_left / 60);
    const std::wstring seconds = std::to_wstring(seconds_left % 60);
    const std::wstring frames = std::to_wstring(frames_left);

    if (s.end_after_frames && s.end_after_time)
        return L"After " + frames + L" more frames or after " + minutes + L" minutes and " + seconds + L" seconds.";
    if (s.end_after_frames)
        return L"After " + frames + L" more frames.";
    if (s.end_after_time)
        return L"After " + minutes + L" minutes and " + seconds + L" seconds.";
    return L"On user request";
}

} // namespace app
