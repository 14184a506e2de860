#pragma once

#include "imagesource/imagesource_base.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace CVN {

// A still image file served as if it were a camera: one format (the picture's size), one frame
// rate (10 a second), and while live the same picture handed to image_ready 100 ms after the
// previous delivery returned, on a delivery thread of its own. No properties, norms, channels or
// binning modes.
//
// The picture is decoded once, at open, into top-down RGB32 (blue, green, red, 0); deliveries
// point into that buffer without copying.
class bitmap_imagesource : public cvn_imagesource::imagesource_base {
public:
    // The largest picture opened, in pixels: 2^27 (16384 x 8192, 512 MiB as RGB32), well above
    // the largest camera frame the program handles (7716 x 5360). A file that claims more is
    // refused from its header, before anything is decoded.
    static constexpr uint64_t max_pixels = uint64_t{1} << 27;

    // A smaller pixel cap than max_pixels lets a fuzzer try many small pictures a second.
    explicit bitmap_imagesource(uint64_t pixel_cap = max_pixels);
    // Stops delivery without throwing. May run on the delivery thread itself (when image_ready
    // drops the last owner); then the thread is left to end on its own instead of being joined.
    ~bitmap_imagesource() override;

    void refresh_properties() override;
    // Refused while live ("Not available in live mode"): the delivery thread reads the picture.
    // A failed open keeps the picture, path and open flag the source had. Only regular files
    // (or links to them) are opened, through the program's file reader; anything else, a file
    // larger than the picture cap of the reader and a picture above the pixel cap is
    // "Failed to open file.", with the file and the reason in the log.
    void open(const std::wstring& path) override;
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
    // What the delivery thread shares with the source. The thread holds its own reference, so
    // when the source is destroyed from inside image_ready the thread can still release the
    // mutex and see the cleared live flag after the callback returns.
    struct delivery_state {
        std::mutex mutex; // the source mutex: held for each delivery
        std::condition_variable wake; // cuts the pause between deliveries short on stop
        std::atomic<bool> live{false};
    };

    void deliver_loop(std::shared_ptr<delivery_state> state);
    void check_open() const;
    // Clears the live flag under the source mutex, releases it, wakes and joins the thread.
    void end_delivery();

    uint64_t pixel_cap_;
    std::wstring path_;
    std::vector<uint8_t> pixels_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t stride_ = 0;
    cvn_imagesource::image_type type_ = cvn_imagesource::RGB32;
    std::shared_ptr<delivery_state> delivery_;
    std::thread thread_;
    bool paused_ = false;
    bool open_ = false;
    std::vector<float> framerates_;
    float framerate_ = 10.0f;
};

} // namespace CVN
