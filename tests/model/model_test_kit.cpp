/*
 * Gives the model tests frames in memory, a scripted camera with its properties, a counter for
 * frames and the shared fixtures. FakeSource records operations, can make them fail, and hands out
 * queued or repeated frames on its own thread. Its settings are kept under mutex_, while the queue
 * and the changes of live and paused state go under delivery_mutex_. in_delivery_ is held while a
 * frame is handed over, so stopping, pausing and ending a stream can wait for it. The fake
 * properties report changes through their source, and HandedOn counts the frames a controller
 * passes on.
 */
#include "model_test_kit.h"

#include "helper/directories.h"
#include "helper/utf8.h"
#include "imagesource/oq_imagesource.h"
#include "vcaplib/test_api.h"

#include <stb_image_write.h>

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

using namespace cvn_imagesource;

namespace model_test {

// --- OwnedFrame ---

OwnedFrame::OwnedFrame(image_type type, int width, int height, bool bottom_up, int stride, uint8_t fill)
{
    // A stride of 0 means rows without padding: 5 pixels of 3 bytes give 15. A larger stride adds
    // padding, which gets the fill value too.
    if (stride == 0)
        stride = width * bytes_per_pixel(type);
    pixels.assign(size_t(stride) * size_t(height), fill);
    // Set after the buffer has its final size, because the descriptor points into it and does not
    // own it.
    descriptor = {type, width, height, stride, bottom_up, pixels.data()};
}

// Counts y in memory order, whatever bottom_up says. With a stride of 16 and 3 bytes a pixel, (2,
// 1) is byte 16 + 6 = 22. There is no range check, so x and y must lie within the frame.
uint8_t* OwnedFrame::at(int x, int y)
{
    return pixels.data() + size_t(y) * size_t(descriptor.stride) + size_t(x) * size_t(bytes_per_pixel(descriptor.type));
}

// The name built here is also the key by which FakeSource selects a format and looks up its rates.
video_format_info format(image_type type, int width, int height)
{
    return {width, height, bytes_per_pixel(type), type,
            fmt::format("{} ({}x{})", image_type_to_string(type), width, height)};
}

// --- FakeSource ---

FakeSource::FakeSource() : thread_(&FakeSource::delivery_loop, this) {}

// ending_ is set under the mutex, so the thread cannot miss it between testing its condition and
// going to sleep. Frames still queued are dropped. The join comes before the members that the
// thread uses are destroyed.
FakeSource::~FakeSource()
{
    {
        std::lock_guard lock(delivery_mutex_);
        ending_ = true;
        live_ = false;
    }
    delivery_cv_.notify_all();
    thread_.join();
}

// The failure stays until clear_failures(). It is keyed by the bare operation, without the
// argument, and an empty text makes nothing fail.
void FakeSource::fail(const std::string& operation, const std::string& text)
{
    std::lock_guard lock(mutex_);
    failures_[operation] = text;
}

void FakeSource::clear_failures()
{
    std::lock_guard lock(mutex_);
    failures_.clear();
}

// The call is recorded before it fails, so a test also sees attempts that threw. Methods call this
// before they change their state, so a scripted failure leaves the source as it was.
void FakeSource::enter(const std::string& operation, const std::string& argument)
{
    const std::string call = argument.empty() ? operation : operation + " " + argument;
    std::string failure;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
        const auto it = failures_.find(operation);
        if (it != failures_.end())
            failure = it->second;
    }
    // Runs without mutex_, so that the hook can ask the source for its calls or state.
    if (on_call)
        on_call(call);
    if (!failure.empty())
        throw std::runtime_error(failure);
}

std::vector<std::string> FakeSource::calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

void FakeSource::clear_calls()
{
    std::lock_guard lock(mutex_);
    calls_.clear();
}

// Matches the start of the recorded text, so "open" also finds "open" with a name after it, and
// "get_videoformat" counts "get_videoformats" too.
size_t FakeSource::count_calls(const std::string& prefix) const
{
    std::lock_guard lock(mutex_);
    return size_t(std::count_if(calls_.begin(), calls_.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

std::string FakeSource::current_format_name() const
{
    std::lock_guard lock(mutex_);
    return format_name_;
}

float FakeSource::current_rate() const
{
    std::lock_guard lock(mutex_);
    return rate_;
}

binning_mode FakeSource::current_binning() const
{
    std::lock_guard lock(mutex_);
    return binning_;
}

// Takes mutex_ itself, so methods call it before they lock.
void FakeSource::check_open() const
{
    std::lock_guard lock(mutex_);
    if (!open_)
        throw std::runtime_error("device not valid.");
}

// Looks up by the two factors alone, so modes that differ only in their binning flag share a list.
// A mode without a list of its own gets the general one. Takes mutex_, so it must be called before
// locking.
std::vector<video_format_info> FakeSource::current_formats() const
{
    std::lock_guard lock(mutex_);
    const auto it = formats_by_binning.find({binning_.horizontal, binning_.vertical});
    return it != formats_by_binning.end() ? it->second : formats;
}

// --- Delivery ---

void FakeSource::delivery_loop()
{
    std::unique_lock lock(delivery_mutex_);
    for (;;) {
        // A queued frame wakes the thread even when the source is not live; a streamed one only
        // while it is live and not paused.
        delivery_cv_.wait(lock, [this] { return ending_ || !queue_.empty() || (streaming_ && live_ && !paused_); });
        if (ending_)
            return;
        image_descriptor frame{};
        // Queued frames go ahead of the streamed one, which is read afresh through its pointer
        // each time.
        if (!queue_.empty()) {
            frame = queue_.front();
            queue_.pop_front();
        } else {
            frame = *streaming_;
        }
        // Like a camera: a delivery under way holds in_delivery_, which stop and pause wait for.
        // It is taken before the queue's mutex is let go, so a stop that cleared live_ before
        // is seen, and let go before that mutex is taken again.
        std::unique_lock delivering(in_delivery_);
        // Let go for the hand-over, so that a frame callback can queue another frame or read the
        // count without blocking.
        lock.unlock();
        // Looked at again because a stop or pause may have come in after the frame was taken. The
        // frame is then dropped but still counted below, so that whoever waits for the count goes
        // on.
        if (live_ && !paused_)
            image_ready(frame);
        delivering.unlock();
        lock.lock();
        ++delivered_;
        delivery_cv_.notify_all();
    }
}

// Queues the descriptor and not the pixels, which must therefore stay in place until the frame has
// been handed over. Returns false, with nothing queued, when stopped or paused.
bool FakeSource::deliver_async(const image_descriptor& frame)
{
    std::lock_guard lock(delivery_mutex_);
    if (!live_ || paused_)
        return false;
    queue_.push_back(frame);
    delivery_cv_.notify_all();
    return true;
}

bool FakeSource::deliver(const image_descriptor& frame)
{
    uint64_t target = 0;
    {
        std::lock_guard lock(delivery_mutex_);
        if (!live_ || paused_)
            return false;
        queue_.push_back(frame);
        // With 5 frames delivered, none under way and 2 already queued, this one is the 8th: 5 + 3
        // = 8.
        target = delivered_ + queue_.size();
        delivery_cv_.notify_all();
    }
    return wait_delivered(target);
}

// The total is absolute and does not start at this call: to wait for two more frames, read
// delivered() first and add 2. Returns false when the time runs out.
bool FakeSource::wait_delivered(uint64_t total, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(delivery_mutex_);
    return delivery_cv_.wait_for(lock, timeout, [&] { return delivered_ >= total; });
}

uint64_t FakeSource::delivered() const
{
    std::lock_guard lock(delivery_mutex_);
    return delivered_;
}

// Repeats the frame for as long as the source is live and not paused; null ends this. The pointer
// is kept, so the frame must outlive the stream.
void FakeSource::stream(const image_descriptor* frame)
{
    {
        std::lock_guard lock(delivery_mutex_);
        streaming_ = frame;
        delivery_cv_.notify_all();
    }
    // The end of a stream waits for a delivery of its frame under way, so that the test may let
    // the frame and the source's owner go as soon as this returns.
    if (!frame)
        std::lock_guard wait(in_delivery_);
}

// Callers clear live_ or set paused_ first, otherwise the thread could begin another streamed
// frame straight after the wait. They also let go of delivery_mutex_ before the call, since it is
// taken here.
void FakeSource::end_delivery()
{
    {
        std::lock_guard lock(delivery_mutex_);
        queue_.clear();
    }
    // Waits for a delivery under way, as a camera's stop does.
    std::lock_guard wait(in_delivery_);
}

// Does not go through stop(), so no "stop" appears among the calls.
void FakeSource::lose()
{
    // A device that is gone delivers nothing more.
    {
        std::lock_guard lock(delivery_mutex_);
        live_ = false;
    }
    end_delivery();
    // The loss is reported from a thread that is neither the caller's nor the delivery thread. The
    // join means the handlers have finished when this returns.
    std::thread notifier([this] { device_lost(this); });
    notifier.join();
}

// --- imagesource_base ---

void FakeSource::refresh_properties()
{
    enter("refresh_properties");
}

void FakeSource::open(const std::wstring& name)
{
    enter("open", helper::wide_to_utf8(name));
    std::lock_guard lock(mutex_);
    // reported_name lets a test have the device give a name other than the one it was opened by.
    opened_name_ = reported_name.empty() ? name : reported_name;
    open_ = true;
    const auto& list = formats;
    // The first format becomes the current one, or an empty name if there are none. A rate that is
    // already set survives closing and reopening; only 0 is replaced by the first rate.
    format_name_ = list.empty() ? std::string() : list.front().name;
    if (rate_ == 0 && !rates.empty())
        rate_ = rates.front();
}

void FakeSource::close()
{
    enter("close");
    // A live source refuses to close and stays open, so it must be stopped first. After lose() it
    // is no longer live and can be closed.
    if (live_)
        throw std::runtime_error("Not available in live mode");
    std::lock_guard lock(mutex_);
    open_ = false;
}

void FakeSource::start()
{
    enter("start");
    check_open();
    std::lock_guard lock(delivery_mutex_);
    // The notification below wakes the thread for a stream that was set before the start.
    live_ = true;
    paused_ = false;
    delivery_cv_.notify_all();
}

void FakeSource::stop()
{
    enter("stop");
    check_open();
    {
        std::lock_guard lock(delivery_mutex_);
        // Cleared before the wait, so that no new frame can begin and none is under way when
        // stop() returns.
        live_ = false;
    }
    end_delivery();
}

void FakeSource::pause()
{
    enter("pause");
    check_open();
    // A second pause is still recorded as a call but changes nothing and does not wait.
    if (paused_)
        return;
    {
        std::lock_guard lock(delivery_mutex_);
        paused_ = true;
    }
    end_delivery();
}

// Leaves live_ alone: on a stopped source this only clears the pause, and frames still need a
// start().
void FakeSource::resume()
{
    enter("resume");
    check_open();
    std::lock_guard lock(delivery_mutex_);
    paused_ = false;
    delivery_cv_.notify_all();
}

bool FakeSource::is_paused() const { return paused_; }

std::wstring FakeSource::device_name() const
{
    std::lock_guard lock(mutex_);
    return opened_name_;
}

bool FakeSource::is_open() const
{
    std::lock_guard lock(mutex_);
    return open_;
}

// With valid_after_open false the source opens and yet reports itself as not valid.
bool FakeSource::is_valid() const
{
    std::lock_guard lock(mutex_);
    return open_ && valid_after_open;
}

bool FakeSource::is_live() const { return live_; }

std::string FakeSource::serial_number() const
{
    check_open();
    return reported_serial;
}

std::vector<video_format_info> FakeSource::get_videoformats()
{
    enter("get_videoformats");
    check_open();
    return current_formats();
}

video_format_info FakeSource::get_videoformat()
{
    enter("get_videoformat");
    check_open();
    const auto list = current_formats();
    std::lock_guard lock(mutex_);
    for (const auto& f : list) {
        if (f.name == format_name_)
            return f;
    }
    // Reached when the current name is not in the list for the current binning, since changing the
    // binning leaves the name as it was. The caller then gets an empty format.
    return {};
}

// Only names in the list for the current binning are taken; with another name it throws and keeps
// the old format.
void FakeSource::set_videoformat(const std::string& name)
{
    enter("set_videoformat", name);
    check_open();
    const auto list = current_formats();
    if (std::none_of(list.begin(), list.end(), [&](const video_format_info& f) { return f.name == name; }))
        throw std::runtime_error("not available");
    std::lock_guard lock(mutex_);
    format_name_ = name;
}

bool FakeSource::has_videonorms()
{
    check_open();
    return !norms.empty();
}

std::vector<std::string> FakeSource::get_videonorms()
{
    check_open();
    return norms;
}

// The name is stored unchecked, as are input channels, binning modes and frame rates; only formats
// are compared with their list.
void FakeSource::set_videonorm(const std::string& name)
{
    enter("set_videonorm", name);
    check_open();
    std::lock_guard lock(mutex_);
    norm_ = name;
}

std::string FakeSource::get_videonorm()
{
    check_open();
    std::lock_guard lock(mutex_);
    return norm_;
}

bool FakeSource::has_inputchannels()
{
    check_open();
    return !channels.empty();
}

std::vector<std::string> FakeSource::get_inputchannels()
{
    check_open();
    return channels;
}

void FakeSource::set_inputchannel(const std::string& name)
{
    enter("set_inputchannel", name);
    check_open();
    std::lock_guard lock(mutex_);
    channel_ = name;
}

std::string FakeSource::get_inputchannel()
{
    check_open();
    std::lock_guard lock(mutex_);
    return channel_;
}

bool FakeSource::has_binning_modes()
{
    check_open();
    return !binning_modes.empty();
}

std::vector<binning_mode> FakeSource::get_binning_modes()
{
    check_open();
    return binning_modes;
}

binning_mode FakeSource::get_binning_mode()
{
    check_open();
    std::lock_guard lock(mutex_);
    return binning_;
}

void FakeSource::set_binning_mode(const binning_mode& mode)
{
    // Two by two with the binning flag set is recorded as "2x2b", without the flag as "2x2s".
    enter("set_binning_mode", fmt::format("{}x{}{}", mode.horizontal, mode.vertical, mode.binning ? "b" : "s"));
    check_open();
    std::lock_guard lock(mutex_);
    binning_ = mode;
}

// A format with rates of its own overrides the general list, so the result can change with the
// format.
std::vector<float> FakeSource::get_framerates()
{
    enter("get_framerates");
    check_open();
    std::lock_guard lock(mutex_);
    const auto it = rates_by_format.find(format_name_);
    return it != rates_by_format.end() ? it->second : rates;
}

float FakeSource::get_framerate()
{
    check_open();
    std::lock_guard lock(mutex_);
    return rate_;
}

void FakeSource::set_framerate(float rate)
{
    enter("set_framerate", fmt::format("{}", rate));
    check_open();
    std::lock_guard lock(mutex_);
    rate_ = rate;
}

// --- Properties ---

FakeRange::FakeRange(imagesource_base& source, int32_t value, int32_t def) : source_(source), value_(value), def_(def) {}

int32_t FakeRange::get_value() const
{
    std::lock_guard lock(value_mutex);
    return value_;
}

// A scripted failure throws before the value changes. Writing the value already held reports
// nothing.
void FakeRange::set_value(int32_t value)
{
    if (fail)
        throw std::runtime_error("write failed");
    {
        std::lock_guard lock(value_mutex);
        if (value == value_)
            return;
        value_ = value;
    }
    // Called after the mutex is let go, so that a handler can read the new value.
    source_.property_changed(*this);
}

FakeAbs::FakeAbs(imagesource_base& source, float value, float def) : source_(source), value_(value), def_(def) {}

float FakeAbs::get_value() const
{
    std::lock_guard lock(value_mutex);
    return value_;
}

// Floats are compared exactly, so even the smallest difference is stored and reported.
void FakeAbs::set_value(float value)
{
    {
        std::lock_guard lock(value_mutex);
        if (value == value_)
            return;
        value_ = value;
    }
    source_.property_changed(*this);
}

FakeSwitch::FakeSwitch(imagesource_base& source, bool value, bool def) : source_(source), value_(value), def_(def) {}

bool FakeSwitch::get_value() const
{
    std::lock_guard lock(value_mutex);
    return value_;
}

void FakeSwitch::set_value(bool value)
{
    {
        std::lock_guard lock(value_mutex);
        if (value == value_)
            return;
        value_ = value;
    }
    source_.property_changed(*this);
}

FakeList::FakeList(imagesource_base& source, std::vector<std::string> entries, std::string value, std::string def)
    : source_(source), value_(std::move(value)), def_(std::move(def))
{
    values = std::move(entries);
}

std::string FakeList::get_value() const
{
    std::lock_guard lock(value_mutex);
    return value_;
}

// A text that is not among the entries is accepted as well; only a repeat of the current one is
// ignored.
void FakeList::set_value(std::string value)
{
    {
        std::lock_guard lock(value_mutex);
        if (value == value_)
            return;
        value_ = std::move(value);
    }
    source_.property_changed(*this);
}

// --- HandedOn ---

HandedOn::HandedOn(app::VideoDeviceController& controller,
                   std::function<void(app::VideoDeviceController&, const image_descriptor&)> extra)
{
    // Replaces the callback the controller had. The new one points to this object, which must stay
    // where it is while frames can still arrive.
    controller.frame_callback = [this, extra](app::VideoDeviceController& c, const image_descriptor& frame) {
        // Runs before the count goes up and outside the mutex, so once wait_for(n) succeeds, the
        // extra work for frame n is done.
        if (extra)
            extra(c, frame);
        std::lock_guard lock(mutex_);
        ++count_;
        // Keeps the descriptor only; the pixels belong to whoever delivered the frame and may be
        // gone by the time last() is read.
        last_ = frame;
        cv_.notify_all();
    };
}

bool HandedOn::wait_for(uint64_t total, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return count_ >= total; });
}

uint64_t HandedOn::count() const
{
    std::lock_guard lock(mutex_);
    return count_;
}

image_descriptor HandedOn::last() const
{
    std::lock_guard lock(mutex_);
    return last_;
}

// --- Fixtures ---

void ModelTest::SetUpTestSuite()
{
    saved_logger_ = spdlog::default_logger();
    // A logger without sinks writes nowhere. The old one is saved first, so that it can be put
    // back after the suite.
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("quiet"));
}

void ModelTest::TearDownTestSuite()
{
    spdlog::set_default_logger(saved_logger_);
}

std::filesystem::path ModelTest::settings_dir() const
{
    return helper::to_path(settings_directory());
}

std::vector<std::string> ModelTest::settings_files() const
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(settings_dir()))
        names.push_back(e.path().filename().string());
    // A directory is listed in no defined order, so the names are sorted to be comparable.
    std::sort(names.begin(), names.end());
    return names;
}

void SimCameraTest::SetUpTestSuite()
{
    // This function hides the base one, and the test framework calls only this, so the logger swap
    // has to be asked for here.
    ModelTest::SetUpTestSuite();
    oq_imagesource::init_library();
}

void SimCameraTest::SetUp()
{
    // Reset before and after each test, so that no simulated camera state passes from one test to
    // another.
    VcapLib::TestApi::reset();
}

void SimCameraTest::TearDown()
{
    VcapLib::TestApi::reset();
}

void write_test_png(const std::filesystem::path& path, int width, int height)
{
    std::vector<unsigned char> rgb;
    for (int y = 0; y < height; ++y) {
        // Red grows by 4 a column and green by 5 a row, so the picture shows which way round it
        // is. The bytes wrap from column 64 (256 becomes 0) and row 52 (260 becomes 4).
        for (int x = 0; x < width; ++x)
            rgb.insert(rgb.end(), {static_cast<unsigned char>(x * 4), static_cast<unsigned char>(y * 5), 128});
    }
    // The writer returns 0 on failure. Throwing here makes the test fail at the picture and not
    // later, when a device will not open.
    if (!stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3))
        throw std::runtime_error("could not write " + path.string());
}

} // namespace model_test
