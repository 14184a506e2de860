// The histogram's computation, its result hand-over between the frame thread and the user
// interface, its settings and its file.

#include "model/histogram.h"

#include "helper/damaged_file.h"
#include "helper/file_exists.h"
#include "helper/files.h"
#include "imageutil/image_util.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

using cvn_imagesource::image_descriptor;

namespace app {

namespace {

// Whole counts while sampling; the result block holds them as floats.
struct Counts {
    uint32_t red[256] = {};
    uint32_t green[256] = {};
    uint32_t blue[256] = {};
    uint32_t grey[256] = {};

    void add(unsigned r, unsigned g, unsigned b)
    {
        ++red[r];
        ++green[g];
        ++blue[b];
        ++grey[(79 * r + 150 * g + 27 * b) >> 8];
    }
};

// Neighbouring samples of a smooth picture often share a level, and an increment of a count
// then waits for the store of the one before. Samples alternate between two sets of counts,
// which are added up at the end, so that half of those waits overlap.
struct CountPair {
    Counts even;
    Counts odd;
};

struct Sampling {
    const uint8_t* data;
    ptrdiff_t stride;
    int width;
    int height;
    int step_x;
    int step_y;
    int bytes; // per pixel
};

// Calls pixel(row pointer, x, y, counts) for every sample, the counts alternating along a row.
// The samples of a large frame lie far apart and are seldom cached: each row asks for the next
// sampled row's memory while it is counted. The geometry is copied into locals, which the
// stores into the counts cannot change, so the compiler keeps them in registers.
template <class Pixel>
void for_each_sample(const Sampling& s, CountPair& counts, Pixel pixel)
{
    const uint8_t* const data = s.data;
    const ptrdiff_t stride = s.stride;
    const int width = s.width;
    const int height = s.height;
    const int step_x = s.step_x;
    const int step_y = s.step_y;
    const ptrdiff_t step_bytes = ptrdiff_t(step_x) * s.bytes;
    for (int y = 0; y < height; y += step_y) {
        const uint8_t* row = data + ptrdiff_t(y) * stride;
        const uint8_t* ahead = y + step_y < height ? row + ptrdiff_t(step_y) * stride : row;
        int x = 0;
        for (; x + step_x < width; x += 2 * step_x, ahead += 2 * step_bytes) {
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + step_bytes);
            pixel(row, x, y, counts.even);
            pixel(row, x + step_x, y, counts.odd);
        }
        if (x < width) {
            __builtin_prefetch(ahead);
            pixel(row, x, y, counts.even);
        }
    }
}

// Offsets (row, column) of the red, green and blue sample in the 2 x 2 cell of a pattern.
struct CellRoles {
    int red_row, red_col, green_row, green_col, blue_row, blue_col;
};

CellRoles roles_of(int32_t type)
{
    switch (type) {
    case cvn_imagesource::RGGB8:
    case cvn_imagesource::RGGB16:
        return {0, 0, 0, 1, 1, 1};
    case cvn_imagesource::GRBG8:
    case cvn_imagesource::GRBG16:
        return {0, 1, 0, 0, 1, 0};
    case cvn_imagesource::GBRG8:
    case cvn_imagesource::GBRG16:
        return {1, 0, 0, 0, 0, 1};
    default: // BGGR
        return {1, 1, 0, 1, 0, 0};
    }
}

// The 2 x 2 cell whose top-left corner is the sample, wherever it falls: the roles follow the
// pattern as seen from the sample. A cell that would reach past the last row or column is left
// out. high is 1 for the high byte of 16-bit samples, 0 for 8-bit ones.
void count_bayer(const Sampling& s, int32_t type, int bytes, int high, CountPair& counts)
{
    const CellRoles c = roles_of(type);
    const ptrdiff_t red = c.red_row * s.stride + c.red_col * bytes + high;
    const ptrdiff_t green = c.green_row * s.stride + c.green_col * bytes + high;
    const ptrdiff_t blue = c.blue_row * s.stride + c.blue_col * bytes + high;
    const int last_x = s.width - 1;
    const int last_y = s.height - 1;
    for_each_sample(s, counts, [=](const uint8_t* row, int x, int y, Counts& k) {
        if (y >= last_y || x >= last_x)
            return;
        const uint8_t* p = row + ptrdiff_t(x) * bytes;
        k.add(p[red], p[green], p[blue]);
    });
}

unsigned yuv_level(float value)
{
    const int level = static_cast<int>(value); // toward zero
    return unsigned(std::clamp(level, 0, 255));
}

void count_yuy2(const Sampling& s, CountPair& counts)
{
    for_each_sample(s, counts, [](const uint8_t* row, int x, int, Counts& k) {
        const uint8_t* group = row + ptrdiff_t(x / 2) * 4; // Y0 U Y1 V
        const float y = (x & 1) ? group[2] : group[0];
        const float u = float(group[1]) - 128.0f;
        const float v = float(group[3]) - 128.0f;
        const float c = 1.164f * (y - 16.0f);
        k.add(yuv_level(c + 1.596f * v), yuv_level(c - 0.813f * v - 0.391f * u), yuv_level(c + 2.018f * u));
    });
}

} // namespace

std::unique_ptr<HistogramResult> get_histogram(const image_descriptor& frame)
{
    const int32_t type = frame.type;
    if (type < cvn_imagesource::RGB24 || type > cvn_imagesource::YUY2)
        throw std::runtime_error("Unknown image_type in get_histogram.");

    if (!frame.data || frame.width <= 0 || frame.height <= 0)
        return std::make_unique<HistogramResult>(); // zeros

    const int bytes = ImageUtil::bytesPerPixel(type);
    const Sampling s{frame.data,   frame.stride, frame.width, frame.height, std::max(1, frame.width / 128),
                     std::max(1, frame.height / 128), bytes};
    CountPair counts;
    switch (type) {
    case cvn_imagesource::RGB24:
    case cvn_imagesource::RGB32:
        for_each_sample(s, counts, [bytes](const uint8_t* row, int x, int, Counts& k) {
            const uint8_t* p = row + ptrdiff_t(x) * bytes;
            k.add(p[2], p[1], p[0]);
        });
        break;
    case cvn_imagesource::RGB64:
        for_each_sample(s, counts, [](const uint8_t* row, int x, int, Counts& k) {
            const uint8_t* p = row + ptrdiff_t(x) * 8;
            k.add(p[5], p[3], p[1]);
        });
        break;
    case cvn_imagesource::MONO8:
        for_each_sample(s, counts, [](const uint8_t* row, int x, int, Counts& k) { ++k.grey[row[x]]; });
        break;
    case cvn_imagesource::MONO16:
        for_each_sample(s, counts, [](const uint8_t* row, int x, int, Counts& k) {
            const uint8_t level = row[ptrdiff_t(x) * 2 + 1];
            ++k.red[level];
            ++k.green[level];
            ++k.blue[level];
            ++k.grey[level];
        });
        break;
    case cvn_imagesource::RGGB8:
    case cvn_imagesource::GRBG8:
    case cvn_imagesource::GBRG8:
    case cvn_imagesource::BGGR8:
        count_bayer(s, type, 1, 0, counts);
        break;
    case cvn_imagesource::YUY2:
        count_yuy2(s, counts);
        break;
    default: // the 16-bit Bayer patterns
        count_bayer(s, type, 2, 1, counts);
        break;
    }

    // Every entry is written here, so the block needs no zeroing first.
    auto result = std::make_unique_for_overwrite<HistogramResult>();
    float* out = result->data();
    const Counts& a = counts.even;
    const Counts& b = counts.odd;
    for (const auto& [first, second] : {std::pair{a.red, b.red}, std::pair{a.green, b.green}, std::pair{a.blue, b.blue},
                                        std::pair{a.grey, b.grey}}) {
        for (int level = 0; level < 256; ++level)
            *out++ = float(first[level] + second[level]);
    }
    return result;
}

float histogram_display_value(float count, bool logarithmic)
{
    if (!logarithmic || !(count > 1.0f))
        return count;
    return std::log(count) / std::log(1.1f);
}

// --- Histogram ---

Histogram::Histogram()
{
    show_zeros_ = addBoolParameter(L"showZeros", false);
    channels_ = addListParameter(L"channels", {L"RGB", L"R", L"G", L"B", L"Grayscale"}, L"RGB");
    display_mode_ = addListParameter(L"displayMode", {L"Linear", L"Logarithmic"}, L"Linear");
}

bool Histogram::isDue()
{
    const int64_t now = clock();
    if (now - last_due_.load() < 100)
        return false;
    last_due_ = now;
    return true;
}

bool Histogram::takeRequest()
{
    return request_.exchange(false);
}

void Histogram::update(const image_descriptor& frame)
{
    std::unique_ptr<HistogramResult> result = get_histogram(frame);
    {
        std::lock_guard lock(result_mutex_);
        std::swap(pending_, result);
        pending_type_ = frame.type;
    }
    // A block that was never taken over is freed here, outside the lock.
}

void Histogram::fetch()
{
    std::unique_ptr<HistogramResult> old;
    std::lock_guard lock(result_mutex_);
    if (!pending_)
        return;
    old = std::move(current_);
    current_ = std::move(pending_);
    current_type_ = pending_type_;
}

std::array<float, 256> Histogram::channel(int index)
{
    request_ = true;
    std::array<float, 256> counts{};
    fetch();
    if (index < 0 || index > 3)
        return counts;
    std::lock_guard lock(result_mutex_);
    if (current_)
        std::copy_n(current_->data() + size_t(index) * 256, 256, counts.begin());
    return counts;
}

std::wstring Histogram::getChannels() const
{
    return channels_->value();
}

std::wstring Histogram::getDisplayMode() const
{
    return display_mode_->value();
}

bool Histogram::getShowZeros() const
{
    return show_zeros_->value();
}

void Histogram::setChannels(const std::wstring& channels)
{
    std::lock_guard lock(settings_mutex_);
    channels_->setValue(channels);
}

void Histogram::setDisplayMode(const std::wstring& mode)
{
    std::lock_guard lock(settings_mutex_);
    display_mode_->setValue(mode);
}

void Histogram::setShowZeros(bool show)
{
    std::lock_guard lock(settings_mutex_);
    show_zeros_->setValue(show);
}

void Histogram::load(const std::wstring& path)
{
    const std::optional<std::string> text = helper::read_settings_text(path);
    std::string error;
    if (text && !text->empty() && !deserialize(*text, error))
        helper::keep_damaged_file(path, error);
}

void Histogram::save(const std::wstring& path)
{
    const std::string text = serialize();
    if (text.empty())
        throw std::runtime_error("The histogram settings could not be written as text.");
    helper::write_file(path, text);
}

} // namespace app
