// The device controller's construction, opening and closing, and its format, rate, norm,
// input-channel and binning operations.

#include "model/video_device_controller.h"

#include "helper/utf8.h"
#include "imagesource/bitmap_imagesource.h"
#include "imagesource/oq_imagesource.h"
#include "model/format_rules.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

using cvn_imagesource::imagesource_base;
using cvn_imagesource::video_format_info;

namespace app {

namespace {

// Both kinds come back as the common base, so the rest of the controller never asks which one it
// has; that difference lives on in is_camera alone.
std::shared_ptr<imagesource_base> make_source(bool from_file)
{
    if (from_file)
        return std::make_shared<CVN::bitmap_imagesource>();
    return oq_imagesource::create();
}

} // namespace

// Delegates, so a null source from the factory is caught by the check in the constructor below.
VideoDeviceController::VideoDeviceController(bool from_file)
    : VideoDeviceController(make_source(from_file), !from_file)
{
}

// filter_list_ is filled from filters_, which works because the class declares filters_ first:
// members are initialised in the order of declaration, not in the order written here.
VideoDeviceController::VideoDeviceController(std::shared_ptr<imagesource_base> src, bool camera)
    : is_camera(camera), source(std::move(src)), filter_list_(filters_.getFilters())
{
    // Looks at the member, as src has been moved from. A throw here means the destructor does not
    // run, so it never meets the null source.
    if (!source)
        throw std::invalid_argument("VideoDeviceController: no image source");
    // The meter keeps its own copy of the clock, so whoever replaces clock_ has to set this one
    // too, as set_clock does.
    meter_.clock = clock_;
    meter_.reset();
    // Comes last: once the callbacks are in place the source may call in from its own threads, and
    // the handlers need the members ready.
    install_callbacks();
}

VideoDeviceController::~VideoDeviceController()
{
    // Each clearing waits for a call of the handler under way (a camera lost while it closes
    // reports on the library's thread), so no handler runs on a controller that is going.
    source->property_changed = nullptr;
    source->device_lost = nullptr;
    source->image_ready = nullptr;
}

// The lambdas hold a bare pointer to this controller and do not keep it alive. That is why the
// destructor has to take them back, and why the source, which is shared and may live longer, must
// not keep them.
void VideoDeviceController::install_callbacks()
{
    source->property_changed = [this](cvn_imagesource::property_interface& changed) {
        property_changed_handler(changed);
    };
    source->device_lost = [this](imagesource_base*) { devicelost_handler(); };
    source->image_ready = [this](const cvn_imagesource::image_descriptor& frame) { imageready_handler(frame); };
}

void VideoDeviceController::set_clock(Clock clock)
{
    // The lock keeps the frame thread from ticking a meter that is half reset. It does not cover
    // now(), which reads clock_ without it, so a clock has to be set before other threads run.
    std::lock_guard lock(meter_mutex_);
    clock_ = std::move(clock);
    meter_.clock = clock_;
    meter_.reset();
}

int64_t VideoDeviceController::now() const
{
    return clock_();
}

ViewSettings VideoDeviceController::view_settings() const
{
    // The copy for the caller is made before the lock is released, so a reader gets the settings
    // from before or after a change, never a mixture.
    std::lock_guard lock(view_mutex_);
    return view_settings_;
}

void VideoDeviceController::set_view_settings(const ViewSettings& settings)
{
    std::lock_guard lock(view_mutex_);
    view_settings_ = settings;
}

// --- Opening ---

void VideoDeviceController::leave_live()
{
    if (device_lost) {
        // The source cannot stop a device that is gone; only the frames are shut out.
        std::lock_guard lock(device_mutex);
        live_ = false;
        return;
    }
    // Called without the device mutex: the stop waits for a delivery under way, and that delivery
    // may be waiting for the mutex.
    stop();
}

// There are three outcomes. A valid device gives true. One that opened but is not valid gives
// false with opened_ set, so close() still closes the source but writes no filter files. An
// exception gives false with opened_ left unset, so a later close() ends after leave_live.
bool VideoDeviceController::open(const std::wstring& device, const BeforeFilesHook& before_files)
{
    close();
    bool valid = false;
    try {
        source->open(device);
        // Serial and name are set before the hook and the filter files, because device_id() is
        // built from these two.
        serial = helper::utf8_to_wide(source->serial_number());
        name = source->device_name();
        valid = source->is_valid();
        if (valid) {
            if (before_files)
                before_files(device_id());
            loadFilters();
            // Set after loadFilters has returned: if it throws, the flag stays false and close()
            // will not write filters that were not fully read.
            filters_loaded_ = true;
        }
    } catch (const std::exception& e) {
        spdlog::error("Failed to open device. what(): {}", e.what());
        return false;
    }
    opened_ = true;
    return valid;
}

void VideoDeviceController::close()
{
    // Live ends first, even when nothing is open, so the filters are not saved while frames still
    // run through them.
    leave_live();
    if (!opened_)
        return;
    // A device the library refused (busy, say) never read its filter files: writing them would
    // put the defaults over the user's settings, under a name such as "<camera> (0)".
    if (filters_loaded_)
        saveFilters();
    // Both flags are cleared before the source closes. Should that throw, a second close() neither
    // writes the files again nor calls the source again.
    filters_loaded_ = false;
    opened_ = false;
    source->close();
}

bool VideoDeviceController::is_valid() const
{
    // opened_ is asked first: after an open that threw, the answer is false whatever the source
    // says of itself.
    return opened_ && source->is_open() && source->is_valid();
}

// --- Formats and rates ---

video_format_info VideoDeviceController::get_videoformat()
{
    if (!source->is_open())
        return {};
    return source->get_videoformat();
}

std::wstring VideoDeviceController::get_videoformat_name()
{
    return helper::utf8_to_wide(source->get_videoformat().name);
}

std::vector<int> VideoDeviceController::get_pixelformats()
{
    std::vector<int> types;
    if (!source->is_open())
        return types;
    for (const auto& f : source->get_videoformats()) {
        // Keeps each type once, in the order the source first offers it: formats of type RGB32,
        // MONO8, RGB32 give RGB32, MONO8.
        if (std::find(types.begin(), types.end(), int(f.type)) == types.end())
            types.push_back(f.type);
    }
    return types;
}

std::vector<std::pair<int, int>> VideoDeviceController::get_resolutions(int type)
{
    std::vector<std::pair<int, int>> sizes;
    if (!source->is_open())
        return sizes;
    // Sizes are not made unique: two formats of the same type and size give the same pair twice.
    for (const auto& f : source->get_videoformats()) {
        if (f.type == type)
            sizes.emplace_back(f.width, f.height);
    }
    return sizes;
}

std::vector<video_format_info> VideoDeviceController::get_preferred_videoformats()
{
    if (!source->is_open())
        return {};
    return preferred_videoformats(source->get_videoformats());
}

std::wstring VideoDeviceController::get_default_videoformat()
{
    // Unlike the neighbouring queries, which answer a closed source with an empty value, this one
    // throws, so callers have to be ready for it.
    if (!source->is_open())
        throw std::runtime_error("Invalid videoformat list.");
    return helper::utf8_to_wide(default_videoformat(source->get_videoformats()));
}

std::vector<float> VideoDeviceController::get_framerates()
{
    if (!source->is_open())
        return {};
    return source->get_framerates();
}

bool VideoDeviceController::has_framerates()
{
    // A single rate leaves nothing to choose, so one rate gives false and two give true. A closed
    // source has an empty list and gives false.
    return get_framerates().size() >= 2;
}

float VideoDeviceController::get_framerate()
{
    return source->get_framerate();
}

float VideoDeviceController::get_default_framerate()
{
    if (!source->is_open())
        return 0.0f;
    return default_framerate(source->get_framerates());
}

namespace {

// A rate a source may be given: 0, negative and not-a-number rates mean "none found".
bool usable_rate(float rate)
{
    // Not-a-number would fail the comparison by itself; isfinite is there to keep out infinity,
    // which is greater than 0.
    return std::isfinite(rate) && rate > 0.0f;
}

} // namespace

void VideoDeviceController::set_videoformat(const std::wstring& format_name)
{
    if (!source->is_valid())
        return;
    // Read before the format changes, since the source may alter its rate with it. The list of
    // rates is asked for afterwards, so it belongs to the new format. Coming from 30 to a format
    // that offers 15 and 25, the rate becomes 25.
    const float before = source->get_framerate();
    source->set_videoformat(helper::wide_to_utf8(format_name));
    const float rate = nearest_framerate(before, source->get_framerates());
    if (usable_rate(rate))
        source->set_framerate(rate);
    update_filter_availability();
}

void VideoDeviceController::set_videoformat(int type, int width, int height)
{
    if (!source->is_open())
        return;
    for (const auto& f : source->get_videoformats()) {
        // The first match wins and goes through the overload by name, so the rate and the filter
        // availability follow as well. Without a match nothing changes and nothing is reported.
        if (f.type == type && f.width == width && f.height == height) {
            set_videoformat(helper::utf8_to_wide(f.name));
            return;
        }
    }
}

void VideoDeviceController::set_framerate(float rate)
{
    if (!source->is_valid())
        return;
    // Tested before the stop, so a refused rate such as 0 leaves a live stream running.
    if (!usable_rate(rate)) {
        spdlog::warn("VideoDeviceController::set_framerate: {} is no frame rate; nothing changed", rate);
        return;
    }
    if (live_)
        stop();
    source->set_framerate(rate);
}

// Hands the norm to the source and does no more: neither the frame rate nor filters_allowed() is
// brought up to date here.
void VideoDeviceController::set_videonorm(const std::string& norm)
{
    if (source->is_open())
        source->set_videonorm(norm);
}

void VideoDeviceController::set_inputchannel(const std::string& channel)
{
    if (source->is_open())
        source->set_inputchannel(channel);
}

bool VideoDeviceController::has_videonorms()
{
    return source->is_open() && source->has_videonorms();
}

std::vector<std::string> VideoDeviceController::get_videonorms()
{
    return source->is_open() ? source->get_videonorms() : std::vector<std::string>{};
}

std::string VideoDeviceController::get_videonorm()
{
    return source->is_open() ? source->get_videonorm() : std::string{};
}

bool VideoDeviceController::has_inputchannels()
{
    return source->is_open() && source->has_inputchannels();
}

std::vector<std::string> VideoDeviceController::get_inputchannels()
{
    return source->is_open() ? source->get_inputchannels() : std::vector<std::string>{};
}

std::string VideoDeviceController::get_inputchannel()
{
    return source->is_open() ? source->get_inputchannel() : std::string{};
}

bool VideoDeviceController::has_BinningModes()
{
    return source->is_open() && source->has_binning_modes();
}

std::string VideoDeviceController::get_BinningMode()
{
    return source->is_open() ? binning_mode_label(source->get_binning_mode()) : std::string{};
}

std::vector<std::string> VideoDeviceController::get_BinningModes()
{
    std::vector<std::string> labels;
    if (!source->is_open())
        return labels;
    // set_BinningMode finds a mode again by comparing these labels, so both must go through
    // binning_mode_label.
    for (const auto& m : source->get_binning_modes())
        labels.push_back(binning_mode_label(m));
    return labels;
}

void VideoDeviceController::set_BinningMode(const std::string& label)
{
    if (!source->is_valid())
        return;
    const auto modes = source->get_binning_modes();
    const auto wanted = std::find_if(modes.begin(), modes.end(),
        [&](const cvn_imagesource::binning_mode& m) { return binning_mode_label(m) == label; });
    // An unknown label is ignored without an error, and the camera is not touched.
    if (wanted == modes.end())
        return;

    // Mode, format and rate are copied before the first change: a rollback needs all three, and
    // the choice of the new format starts from the old one.
    const cvn_imagesource::binning_mode old_mode = source->get_binning_mode();
    const video_format_info old_format = source->get_videoformat();
    const float old_rate = source->get_framerate();
    try {
        source->set_binning_mode(*wanted);
    } catch (const std::exception& e) {
        const std::string text = e.what();
        // Format and rate have not been set yet at this point, so the empty name and the 0 make
        // restore_binning skip them.
        restore_binning(old_mode, {}, 0.0f);
        throw std::runtime_error(text);
    }

    // The mode, its format and its rate go together: a camera left in the new mode with the
    // old mode's format would offer the new mode's formats while running at the old size.
    try {
        // The formats are asked for after the switch, so they are those of the new mode. When none
        // fits, the source keeps the format it has now, and the rate is still set.
        const auto format = format_for_binning(source->get_videoformats(), old_format, old_mode, *wanted);
        if (format)
            source->set_videoformat(format->name);
        const float rate = default_framerate(source->get_framerates());
        if (usable_rate(rate))
            source->set_framerate(rate);
    } catch (const std::exception& e) {
        const std::string text = e.what();
        restore_binning(old_mode, old_format.name, old_rate);
        // Needed here as well, because the throw below skips the update at the end of the method.
        update_filter_availability();
        throw std::runtime_error(text);
    }
    // With no format of the old type left the pixel type may have changed.
    update_filter_availability();
}

// The order matters: the old format belongs to the old mode, and the old rate to that format. As a
// failed step is caught, its error cannot replace the one the caller is about to throw.
void VideoDeviceController::restore_binning(const cvn_imagesource::binning_mode& mode, const std::string& format,
                                            float rate)
{
    const auto attempt = [](const char* what, const auto& step) {
        try {
            step();
        } catch (const std::exception& e) {
            spdlog::error("VideoDeviceController::set_BinningMode: the old {} could not be set back: {}", what, e.what());
        }
    };
    attempt("mode", [&] { source->set_binning_mode(mode); });
    if (!format.empty())
        attempt("format", [&] { source->set_videoformat(format); });
    if (usable_rate(rate))
        attempt("frame rate", [&] { source->set_framerate(rate); });
}

void VideoDeviceController::update_filter_availability()
{
    const int32_t type = source->get_videoformat().type;
    const bool allowed = type == cvn_imagesource::RGB24 || type == cvn_imagesource::RGB32 ||
                         type == cvn_imagesource::RGB64 || type == cvn_imagesource::MONO8 ||
                         type == cvn_imagesource::MONO16;
    // Set before the callback, so a handler finds the pipeline and filters_allowed() in agreement.
    filters_.filtersAllowed = allowed;
    // exchange returns the value from before, so the callback runs on a change and not on each
    // call: RGB24 to MONO8 stays allowed and is silent, while going on to a type not listed above
    // calls it once. The flag starts as false, so a first format that cannot be filtered is silent
    // too.
    if (filters_allowed_.exchange(allowed) != allowed && filter_availability_callback)
        filter_availability_callback(*this);
}

} // namespace app
