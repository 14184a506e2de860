#include "imagesource/bitmap_imagesource.h"

#include "helper/read_file.h"
#include "helper/utf8.h"
#include "imagesource/pnm_reader.h"

#include <stb_image.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <new>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;
using namespace cvn_imagesource;

namespace CVN {

namespace {

constexpr auto redelivery_pause = std::chrono::milliseconds(100);

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
struct stbi_deleter {
    void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

} // namespace

bitmap_imagesource::bitmap_imagesource(uint64_t pixel_cap)
    : pixel_cap_(std::min(pixel_cap, max_pixels)), delivery_(std::make_shared<delivery_state>()), framerates_{10.0f}
{
}

bitmap_imagesource::~bitmap_imagesource()
{
    try {
        if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
            // Destroyed from inside image_ready: this thread holds the source mutex and cannot
            // join itself. The loop sees the cleared flag when the callback returns and ends.
            delivery_->live = false;
            thread_.detach();
        } else {
            end_delivery();
        }
    } catch (const std::exception& e) {
        spdlog::error("bitmap_imagesource::~bitmap_imagesource: {}", e.what());
    }
}

void bitmap_imagesource::check_open() const
{
    if (!open_)
        throw std::runtime_error("device not valid.");
}

void bitmap_imagesource::refresh_properties() {}

void bitmap_imagesource::open(const std::wstring& path)
{
    if (delivery_->live)
        throw std::runtime_error("Not available in live mode");

    const fs::path p = helper::to_path(path);
    std::error_code ec;
    const fs::file_status status = fs::status(p, ec);
    if (status.type() == fs::file_type::not_found)
        throw std::runtime_error("File does not exist.");
    if (ec)
        throw fs::filesystem_error("exists", p, ec);
    // Only a regular file (or a link to one) is read, opened without waiting: a named pipe or a
    // device would wait for a writer or read for ever, on the user's thread.
    std::uintmax_t file_size = 0;
    helper::unique_fd fd;
    try {
        fd = helper::open_file_for_reading(p, helper::read_cap::picture, file_size);
    } catch (const helper::file_read_error& e) {
        spdlog::warn("bitmap_imagesource::open: {}", e.what());
        throw std::runtime_error("Failed to open file.");
    }
    if (!fd)
        throw std::runtime_error("File does not exist.");

    std::unique_ptr<stbi_uc, stbi_deleter> decoded;
    pnm_picture pnm;
    const uint8_t* samples = nullptr;
    int w = 0, h = 0, channels = 0;
    {
        std::unique_ptr<std::FILE, file_closer> file(::fdopen(fd.get(), "rb"));
        if (!file)
            throw std::runtime_error("Failed to open file.");
        fd.release(); // the stream closes it
        // The header's size first: a small file may claim a picture that takes gigabytes and
        // minutes to decode.
        const auto refuse_above_cap = [&](uint64_t width, uint64_t height) {
            // Each side alone first: the product of two huge sides would wrap.
            if (width <= pixel_cap_ && height <= pixel_cap_ && width * height <= pixel_cap_)
                return;
            spdlog::warn("bitmap_imagesource::open: {} is {}x{} pixels, more than the {} this program opens",
                         helper::path_utf8(p), width, height, pixel_cap_);
            throw std::runtime_error("Failed to open file.");
        };
        if (const auto header = read_pnm_header(file.get())) {
            refuse_above_cap(header->width, header->height);
            pnm = read_pnm_pixels(file.get(), *header, static_cast<uint64_t>(file_size));
            w = pnm.width;
            h = pnm.height;
            channels = pnm.channels;
            samples = pnm.samples.data();
        } else {
            if (stbi_info_from_file(file.get(), &w, &h, &channels))
                refuse_above_cap(static_cast<uint64_t>(w), static_cast<uint64_t>(h));
            // In the file's own channels, converted below.
            decoded.reset(stbi_load_from_file(file.get(), &w, &h, &channels, 0));
            samples = decoded.get();
        }
    }
    if (!samples || w <= 0 || h <= 0 || channels < 1 || channels > 4)
        throw std::runtime_error("File does not exist.");

    // The stride travels as a 32-bit signed integer in every descriptor.
    if (static_cast<size_t>(w) > static_cast<size_t>(std::numeric_limits<int32_t>::max()) / 4)
        throw std::runtime_error("Failed to open file.");
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    std::vector<uint8_t> pixels;
    try {
        pixels.resize(count * 4); // the fourth byte of every pixel stays 0
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("Failed to open file.");
    } catch (const std::length_error&) {
        throw std::runtime_error("Failed to open file.");
    }

    // The samples are grey, grey and alpha, red green blue, or red green blue alpha; frames
    // carry blue, green, red and drop the alpha.
    const uint8_t* src = samples;
    uint8_t* dst = pixels.data();
    const size_t step = static_cast<size_t>(channels);
    if (channels < 3) {
        for (size_t i = 0; i < count; ++i, src += step, dst += 4)
            dst[0] = dst[1] = dst[2] = src[0];
    } else {
        for (size_t i = 0; i < count; ++i, src += step, dst += 4) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }

    // Nothing above changed the source, so a failed open keeps the picture it had.
    pixels_.swap(pixels);
    width_ = w;
    height_ = h;
    stride_ = w * 4;
    path_ = path;
    open_ = true;
}

void bitmap_imagesource::close()
{
    stop();
    std::vector<uint8_t>().swap(pixels_);
    width_ = 0;
    height_ = 0;
    stride_ = 0;
    open_ = false;
}

void bitmap_imagesource::start()
{
    check_open();
    std::lock_guard lock(delivery_->mutex);
    if (delivery_->live)
        return;
    delivery_->live = true;
    try {
        thread_ = std::thread(&bitmap_imagesource::deliver_loop, this, delivery_);
    } catch (...) {
        delivery_->live = false;
        throw;
    }
}

void bitmap_imagesource::end_delivery()
{
    {
        std::lock_guard lock(delivery_->mutex);
        delivery_->live = false;
    }
    // Joined without the mutex: the thread takes it for every delivery.
    delivery_->wake.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void bitmap_imagesource::stop()
{
    check_open();
    if (!delivery_->live)
        return;
    end_delivery();
}

void bitmap_imagesource::pause()
{
    check_open();
    if (paused_)
        return;
    stop();
    paused_ = true;
}

void bitmap_imagesource::resume()
{
    check_open();
    if (!paused_)
        return;
    start();
    paused_ = false;
}

void bitmap_imagesource::deliver_loop(std::shared_ptr<delivery_state> state)
{
    try {
        std::unique_lock lock(state->mutex);
        while (state->live) {
            const image_descriptor frame{type_, width_, height_, stride_, false, pixels_.data()};
            try {
                image_ready(frame);
            } catch (const std::exception& e) {
                spdlog::error("bitmap_imagesource::deliver_loop: {}", e.what());
            } catch (...) {
                spdlog::error("bitmap_imagesource::deliver_loop: unknown exception");
            }
            // The callback may have destroyed the source; touch nothing of it once live is clear.
            if (!state->live)
                break;
            const auto next = std::chrono::steady_clock::now() + redelivery_pause;
            state->wake.wait_until(lock, next, [&] { return !state->live; });
        }
    } catch (const std::exception& e) {
        spdlog::error("bitmap_imagesource::deliver_loop: {}", e.what());
    }
}

bool bitmap_imagesource::is_paused() const { return paused_; }
std::wstring bitmap_imagesource::device_name() const { return path_; }
bool bitmap_imagesource::is_open() const { return open_; }
bool bitmap_imagesource::is_valid() const { return open_; }
bool bitmap_imagesource::is_live() const { return delivery_->live; }
std::string bitmap_imagesource::serial_number() const { return {}; }

std::vector<video_format_info> bitmap_imagesource::get_videoformats()
{
    return {get_videoformat()};
}

video_format_info bitmap_imagesource::get_videoformat()
{
    check_open();
    // "RGB24" although the frames are RGB32: the name is what callers store and hand back.
    return {width_, height_, stride_ / width_, type_, fmt::format("RGB24 ({}x{})", width_, height_)};
}

void bitmap_imagesource::set_videoformat(const std::string&)
{
    check_open();
    if (delivery_->live)
        throw std::runtime_error("Videoformat: Option is not available in live mode");
}

bool bitmap_imagesource::has_videonorms()
{
    check_open();
    return false;
}

std::vector<std::string> bitmap_imagesource::get_videonorms()
{
    check_open();
    return {};
}

void bitmap_imagesource::set_videonorm(const std::string&) { check_open(); }

std::string bitmap_imagesource::get_videonorm()
{
    check_open();
    return {};
}

bool bitmap_imagesource::has_inputchannels()
{
    check_open();
    return false;
}

std::vector<std::string> bitmap_imagesource::get_inputchannels()
{
    check_open();
    return {};
}

void bitmap_imagesource::set_inputchannel(const std::string&) { check_open(); }

std::string bitmap_imagesource::get_inputchannel()
{
    check_open();
    return {};
}

bool bitmap_imagesource::has_binning_modes() { return false; }
std::vector<binning_mode> bitmap_imagesource::get_binning_modes() { return {}; }
binning_mode bitmap_imagesource::get_binning_mode() { return {1, 1, 1}; }
void bitmap_imagesource::set_binning_mode(const binning_mode&) { check_open(); }

std::vector<float> bitmap_imagesource::get_framerates()
{
    check_open();
    return framerates_;
}

float bitmap_imagesource::get_framerate()
{
    check_open();
    return framerate_;
}

void bitmap_imagesource::set_framerate(float rate)
{
    check_open();
    if (delivery_->live)
        throw std::runtime_error("Not available in live mode");
    // Exact comparison on purpose: the value must be one the list offered.
    const auto it = std::find(framerates_.begin(), framerates_.end(), rate);
    if (it == framerates_.end())
        throw std::runtime_error("not available");
    framerate_ = *it;
}

} // namespace CVN
