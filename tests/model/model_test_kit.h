#pragma once

// What the device-model tests share: a scripted image source that delivers on its own thread,
// stand-in camera properties, frames that own their pixels, a clock that moves only when told,
// the settings directory in a temporary folder, and the simulated cameras.
//
//   FakeSource::Ptr fake = std::make_shared<FakeSource>();
//   fake->formats = {rgb32(640, 480), rgb32(1920, 1080)};
//   app::VideoDeviceController controller(fake, true);
//   controller.open(L"Fake Cam (1)");
//   controller.start();
//   fake->deliver(frame.descriptor);   // on the fake's delivery thread; returns when handed on

#include "imagesource/imagesource_base.h"
#include "imagesource/property_model.h"
#include "model/video_device_controller.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace model_test {

using namespace std::chrono_literals;

// Milliseconds that move only when the test moves them.
class ManualClock {
public:
    explicit ManualClock(int64_t start = 1'000'000) : now_(start) {}
    int64_t now() const { return now_.load(); }
    void advance(int64_t ms) { now_ += ms; }
    void set(int64_t ms) { now_ = ms; }
    // A callable for the clock seams; the clock must outlive whoever holds it.
    std::function<int64_t()> function()
    {
        return [this] { return now_.load(); };
    }

private:
    std::atomic<int64_t> now_;
};

// A frame with pixels of its own. The descriptor points into pixels (a move keeps it valid).
struct OwnedFrame {
    // Rows of stride bytes (0: packed), every byte `fill`.
    OwnedFrame(cvn_imagesource::image_type type, int width, int height, bool bottom_up = false, int stride = 0,
               uint8_t fill = 0);
    OwnedFrame(OwnedFrame&&) = default;
    OwnedFrame& operator=(OwnedFrame&&) = default;
    OwnedFrame(const OwnedFrame&) = delete;
    OwnedFrame& operator=(const OwnedFrame&) = delete;

    // The bytes of the pixel at (x, y) of the stored row y (counted in memory, not picture, order).
    uint8_t* at(int x, int y);

    std::vector<uint8_t> pixels;
    cvn_imagesource::image_descriptor descriptor;
};

// Format records as a source reports them ("RGB32 (640x480)").
cvn_imagesource::video_format_info format(cvn_imagesource::image_type type, int width, int height);
inline cvn_imagesource::video_format_info rgb32(int width, int height)
{
    return format(cvn_imagesource::RGB32, width, height);
}

// An image source whose every answer the test scripts. Operations are recorded ("open NAME",
// "set_framerate 25", "start" ...), any of them can be made to throw, and live frames are
// handed to image_ready on a delivery thread of the source's own, one at a time, as a camera
// does: stop and pause return only after a delivery under way has ended.
class FakeSource : public cvn_imagesource::imagesource_base {
public:
    using Ptr = std::shared_ptr<FakeSource>;

    FakeSource();
    ~FakeSource() override;

    // --- Script; set before the source is used ---
    std::wstring reported_name;      // device_name after open; empty: the name opened with
    std::string reported_serial = "1";
    bool valid_after_open = true;
    std::vector<cvn_imagesource::video_format_info> formats;
    // The format list while a binning mode is set, by (horizontal, vertical); `formats` else.
    std::map<std::pair<int, int>, std::vector<cvn_imagesource::video_format_info>> formats_by_binning;
    std::vector<float> rates;
    // The rates of a format, by name; `rates` for the others.
    std::map<std::string, std::vector<float>> rates_by_format;
    std::vector<cvn_imagesource::binning_mode> binning_modes;
    std::vector<std::string> norms;
    std::vector<std::string> channels;

    // The next call of the operation throws std::runtime_error with the text (until cleared).
    void fail(const std::string& operation, const std::string& text);
    void clear_failures();
    // Called at the start of each operation with its record, on the calling thread.
    std::function<void(const std::string& call)> on_call;

    // --- State the test may read ---
    std::vector<std::string> calls() const;
    void clear_calls();
    size_t count_calls(const std::string& prefix) const;
    std::string current_format_name() const;
    float current_rate() const;
    cvn_imagesource::binning_mode current_binning() const;

    // --- Delivery ---
    // Hands the frame to image_ready on the delivery thread and waits until that call has
    // returned. False (nothing delivered) while not live or paused.
    bool deliver(const cvn_imagesource::image_descriptor& frame);
    // Queues the frame and returns at once; wait_delivered tells when it is through.
    bool deliver_async(const cvn_imagesource::image_descriptor& frame);
    bool wait_delivered(uint64_t total, std::chrono::milliseconds timeout = 60s);
    uint64_t delivered() const;
    // While set (and live), the delivery thread hands this frame on again and again, as fast
    // as it can. The frame must outlive the streaming: stream(nullptr) ends it and returns once
    // a delivery under way has ended.
    void stream(const cvn_imagesource::image_descriptor* frame);
    // Ends delivery and reports the device lost, on a thread of its own; returns when that
    // call has returned.
    void lose();

    // --- imagesource_base ---
    void refresh_properties() override;
    void open(const std::wstring& name) override;
    void close() override;
    void start() override;
    void stop() override;
    void pause() override;
    void resume() override;
    bool is_paused() const override;
    std::wstring device_name() const override;
    bool is_open() const override;
    bool is_valid() const override;
    bool is_live() const override;
    std::string serial_number() const override;
    std::vector<cvn_imagesource::video_format_info> get_videoformats() override;
    cvn_imagesource::video_format_info get_videoformat() override;
    void set_videoformat(const std::string& name) override;
    bool has_videonorms() override;
    std::vector<std::string> get_videonorms() override;
    void set_videonorm(const std::string& name) override;
    std::string get_videonorm() override;
    bool has_inputchannels() override;
    std::vector<std::string> get_inputchannels() override;
    void set_inputchannel(const std::string& name) override;
    std::string get_inputchannel() override;
    bool has_binning_modes() override;
    std::vector<cvn_imagesource::binning_mode> get_binning_modes() override;
    cvn_imagesource::binning_mode get_binning_mode() override;
    void set_binning_mode(const cvn_imagesource::binning_mode& mode) override;
    std::vector<float> get_framerates() override;
    float get_framerate() override;
    void set_framerate(float rate) override;

private:
    // Records the call, runs on_call and throws when the operation is made to fail.
    void enter(const std::string& operation, const std::string& argument = {});
    void check_open() const;
    void delivery_loop();
    void end_delivery();
    std::vector<cvn_imagesource::video_format_info> current_formats() const;

    mutable std::mutex mutex_; // the script's state below and the call log
    std::vector<std::string> calls_;
    std::map<std::string, std::string> failures_;
    std::wstring opened_name_;
    bool open_ = false;
    std::string format_name_;
    float rate_ = 0;
    cvn_imagesource::binning_mode binning_{1, 1, 1};
    std::string norm_;
    std::string channel_;

    // Delivery.
    mutable std::mutex delivery_mutex_; // the queue, the flags and the count
    std::condition_variable delivery_cv_;
    std::deque<cvn_imagesource::image_descriptor> queue_;
    const cvn_imagesource::image_descriptor* streaming_ = nullptr;
    std::atomic<bool> live_{false};
    std::atomic<bool> paused_{false};
    bool ending_ = false;
    uint64_t delivered_ = 0;
    std::mutex in_delivery_; // held while image_ready runs
    std::thread thread_;
};

// --- Stand-in camera properties. set_value writes only a different value, then raises the
// source's property_changed callback, as a camera's interfaces do. ---

class FakeRange : public cvn_imagesource::property_range {
public:
    FakeRange(cvn_imagesource::imagesource_base& source, int32_t value, int32_t def);
    bool is_available() const override { return true; }
    int32_t get_default() const override { return def_; }
    int32_t get_value() const override;
    void set_value(int32_t value) override;
    int32_t get_min() const override { return -1000000; }
    int32_t get_max() const override { return 1000000; }
    std::atomic<bool> fail{false}; // set_value throws "write failed"

private:
    cvn_imagesource::imagesource_base& source_;
    int32_t value_;
    const int32_t def_;
};

class FakeAbs : public cvn_imagesource::property_abs {
public:
    FakeAbs(cvn_imagesource::imagesource_base& source, float value, float def);
    bool is_available() const override { return true; }
    float get_default() const override { return def_; }
    float get_value() const override;
    void set_value(float value) override;
    float get_min() const override { return 0; }
    float get_max() const override { return 1e6f; }

private:
    cvn_imagesource::imagesource_base& source_;
    float value_;
    const float def_;
};

class FakeSwitch : public cvn_imagesource::property_switch {
public:
    FakeSwitch(cvn_imagesource::imagesource_base& source, bool value, bool def);
    bool is_available() const override { return true; }
    bool get_default() const override { return def_; }
    bool get_value() const override;
    void set_value(bool value) override;

private:
    cvn_imagesource::imagesource_base& source_;
    bool value_;
    const bool def_;
};

class FakeList : public cvn_imagesource::property_list {
public:
    FakeList(cvn_imagesource::imagesource_base& source, std::vector<std::string> entries, std::string value,
             std::string def);
    bool is_available() const override { return true; }
    std::string get_default() const override { return def_; }
    std::string get_value() const override;
    void set_value(std::string value) override;

private:
    cvn_imagesource::imagesource_base& source_;
    std::string value_;
    const std::string def_;
};

class FakePush : public cvn_imagesource::property_push {
public:
    bool is_available() const override { return true; }
    void push() override { ++pushes; }
    std::atomic<int> pushes{0};
};

// Appends an interface to the source's properties under (item, element), making the item and
// element when the last ones added do not have those ids. Returns the interface.
template <class I>
std::shared_ptr<I> add_property(cvn_imagesource::imagesource_base& source, int item_id, const std::string& item_name,
                                int element_id, const std::string& element_name, std::shared_ptr<I> iface)
{
    auto& items = source.property_items;
    if (items.empty() || items.back()->id != item_id) {
        auto item = std::make_shared<cvn_imagesource::property_item>();
        item->id = item_id;
        item->name = item_name;
        items.push_back(item);
    }
    auto& item = *items.back();
    if (item.elements.empty() || item.elements.back()->id != element_id) {
        auto element = std::make_shared<cvn_imagesource::property_element>();
        element->id = element_id;
        element->name = element_name;
        element->parent = &item;
        item.elements.push_back(element);
    }
    auto& element = *item.elements.back();
    iface->parent = &element;
    element.interfaces.push_back(iface);
    return iface;
}

// Counts the frames a controller hands on, and waits for them.
class HandedOn {
public:
    // Installs itself as the controller's frame_callback; `extra` runs first for each frame.
    explicit HandedOn(app::VideoDeviceController& controller,
                      std::function<void(app::VideoDeviceController&, const cvn_imagesource::image_descriptor&)> extra = {});
    bool wait_for(uint64_t total, std::chrono::milliseconds timeout = 60s);
    uint64_t count() const;
    // The descriptor of the last frame handed on (its pixels are not valid any more).
    cvn_imagesource::image_descriptor last() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    uint64_t count_ = 0;
    cvn_imagesource::image_descriptor last_{};
};

// The settings directory in a temporary folder of the test's own ($HOME and $XDG_CONFIG_HOME
// point into it), and the log quiet but captured.
class ModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    // The settings directory, created.
    std::filesystem::path settings_dir() const;
    // The names of the files in the settings directory, sorted.
    std::vector<std::string> settings_files() const;

    testsupport::TempDir home_{"dodadar-model"};
    testsupport::ScopedEnv home_env_{"HOME", home_.path().string()};
    testsupport::ScopedEnv config_env_{"XDG_CONFIG_HOME", (home_.path() / ".config").string()};
    testsupport::LogCapture log_;

private:
    static inline std::shared_ptr<spdlog::logger> saved_logger_;
};

// The simulated cameras of the capture library, back in their standard set-up around each test.
class SimCameraTest : public ModelTest {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;
};

inline const std::wstring sim_colour = L"SimCam C2592 (1a2b3c4d)";
inline const std::wstring sim_colour_friendly = L"Dodadar Sim Colour";
inline const std::wstring sim_mono = L"SimCam M1280 (0)";
inline const std::wstring sim_mono_friendly = L"Dodadar Sim Mono";
inline const std::wstring sim_analog = L"SimGrabber A2 (2f00)";

// Writes a small picture (PNG, RGB) for the still-image source: red grows to the right, green
// downwards, blue 128.
void write_test_png(const std::filesystem::path& path, int width, int height);

} // namespace model_test
