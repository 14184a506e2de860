#pragma once

// The live histogram of one device: from a sample of about 128 x 128 pixels of a frame it counts,
// for red, green, blue and a grey value, how many samples have each 8-bit level, and draws the
// counts as curves for the histogram panel. Its three settings ("showZeros", "channels",
// "displayMode") are parameters kept in the device's "_histogram.json".
//
// Threads: isDue, takeRequest and update run on the device's frame thread; draw, the getters,
// the setters, load and save on the user-interface thread; fetch and channel on either (scripts
// read the counts). The frame thread computes into a new block without a lock and only swaps
// the pending block under the result mutex, so it never waits for a drawing.

#include "helper/clock.h"
#include "helper/parameter_container.h"
#include "imagetypes/image_types.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace cvngx {
class Graphics;
struct Color;
} // namespace cvngx

namespace app {

// Counts of red, then green, then blue, then grey, each indexed by the 8-bit level.
using HistogramResult = std::array<float, 4 * 256>;

enum HistogramChannel : int { histogram_red = 0, histogram_green = 1, histogram_blue = 2, histogram_grey = 3 };

// The counts of a frame's sample: rows 0, step y, 2 step y ... and columns 0, step x ... with
// step = max(1, size / 128), in stored order (the row order does not change the counts).
// Throws std::runtime_error "Unknown image_type in get_histogram." for a type outside 1 to 14.
std::unique_ptr<HistogramResult> get_histogram(const cvn_imagesource::image_descriptor& frame);

// A count as the panel shows it: unchanged for "Linear"; for "Logarithmic" ln(count) / ln(1.1)
// when above 1, unchanged otherwise.
float histogram_display_value(float count, bool logarithmic);

class Histogram : public helper::ParameterContainer {
public:
    using Clock = std::function<int64_t()>;

    Histogram();
    Histogram(const Histogram&) = delete;
    Histogram& operator=(const Histogram&) = delete;

    // The 100 ms gate of the computation, in milliseconds of this clock. Tests set their own
    // before frames come.
    Clock clock = &helper::steady_time_ms;

    // True when at least 100 ms passed since it last returned true.
    bool isDue();
    // Whether a script asked for the counts since the last call; clears the request.
    bool takeRequest();
    // Computes the frame's counts and makes them the pending result.
    void update(const cvn_imagesource::image_descriptor& frame);
    // The pending result, when there is one, becomes the current result.
    void fetch();
    // What a script reads: asks for a new computation, takes over a pending result and copies
    // the channel's 256 counts (zeros while there is no result). A channel outside 0 to 3 gives
    // zeros too.
    std::array<float, 256> channel(int channel);

    // Draws the selected channels into the rectangle: the "RGB" view stacks three plots of the
    // given height, 16 pixels apart; a single channel is one plot.
    void draw(cvngx::Graphics& g, int x, int y, int width, int height);

    std::wstring getChannels() const;
    std::wstring getDisplayMode() const;
    bool getShowZeros() const;
    // A value that is not one of the list's entries changes nothing.
    void setChannels(const std::wstring& channels);
    void setDisplayMode(const std::wstring& mode);
    void setShowZeros(bool show);

    // A missing or empty file leaves the settings as they are; a path whose status cannot be
    // asked throws std::filesystem::filesystem_error "exists".
    void load(const std::wstring& path);
    // Replaces the file safely; throws when it cannot be written.
    void save(const std::wstring& path);

private:
    void drawChannel(cvngx::Graphics& g, const float* values, const cvngx::Color& fill, const cvngx::Color& line,
                     int x, int y, int width, int height, int maximum, bool show_zeros);

    static constexpr int plot_spacing_ = 16;

    mutable std::mutex result_mutex_;
    mutable std::mutex settings_mutex_;
    std::shared_ptr<helper::boolParameter> show_zeros_;
    std::shared_ptr<helper::listParameter> channels_;
    std::shared_ptr<helper::listParameter> display_mode_;

    // The user-interface thread's own.
    bool has_data_ = false;
    int shown_type_ = 0;
    HistogramResult display_{};

    // Under result_mutex_.
    std::unique_ptr<HistogramResult> current_;
    int current_type_ = 0;
    std::unique_ptr<HistogramResult> pending_;
    int pending_type_ = 0;

    std::atomic<bool> request_{false};
    std::atomic<int64_t> last_due_{0};
};

} // namespace app
