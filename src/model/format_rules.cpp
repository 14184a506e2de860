/*
 * Picks a video format, a frame rate and a binning label from the lists a source reports, keeping
 * no state between calls. Opening a device goes through two stages: the formats are first narrowed
 * to a single image type, then searched for a common size and, failing that, for the largest area.
 * A change of binning instead compares areas with the old size rescaled. Ties go to the earlier
 * list entry, so the source's order matters.
 */
#include "model/format_rules.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

using cvn_imagesource::binning_mode;
using cvn_imagesource::video_format_info;

namespace app {

namespace {

struct Size {
    int32_t width;
    int32_t height;
};

// The sizes a device is best opened in, most wanted first.
constexpr Size common_sizes[] = {
    {3840, 2160}, {3444, 1440}, {2560, 1920}, {2560, 1440}, {2048, 2048}, {1920, 1080},
    {1600, 1200}, {1280, 960},  {1280, 720},  {1024, 768},  {640, 480},
};

// Image type numbers, most wanted first. A type missing here, such as 9, is not chosen even when
// the list holds nothing else.
constexpr int32_t preferred_types[] = {2, 3, 1, 4, 5, 6, 7, 8, 10, 11, 12, 13};

constexpr float common_rates[] = {60.0f, 50.0f, 30.0f, 25.0f, 20.0f, 15.0f, 10.0f};

int64_t area(const video_format_info& f)
{
    // Widened before multiplying, so that large sizes cannot overflow 32 bits.
    return int64_t(f.width) * int64_t(f.height);
}

// A factor as the label and the size arithmetic read it.
uint32_t factor(int32_t f)
{
    return static_cast<uint32_t>(f);
}

} // namespace

std::vector<video_format_info> preferred_videoformats(const std::vector<video_format_info>& formats)
{
    std::vector<video_format_info> chosen;
    for (const int32_t type : preferred_types) {
        for (const auto& f : formats) {
            if (f.type == type)
                chosen.push_back(f);
        }
        // Stopping at the first type found keeps the result to one image type.
        if (!chosen.empty())
            break;
    }
    return chosen;
}

std::string default_videoformat(const std::vector<video_format_info>& formats)
{
    const std::vector<video_format_info> preferred = preferred_videoformats(formats);
    // The table is the outer loop, so its order beats the list's: with 640x480 listed before
    // 1920x1080, the latter is chosen.
    for (const Size& s : common_sizes) {
        for (const auto& f : preferred) {
            if (f.width == s.width && f.height == s.height)
                return f.name;
        }
    }
    if (preferred.empty())
        throw std::runtime_error("Invalid videoformat list.");
    const video_format_info* best = &preferred.front();
    for (const auto& f : preferred) {
        if (area(f) > area(*best))
            best = &f;
    }
    return best->name;
}

float default_framerate(const std::vector<float>& rates)
{
    for (const float r : rates) {
        // The order of common_rates has no effect: {25, 60} gives 25, because the list is walked
        // outside.
        for (const float common : common_rates) {
            if (r == common)
                return r;
        }
    }
    if (rates.empty())
        return 0.0f;
    float best = rates.front();
    for (const float r : rates) {
        if (r > best)
            best = r;
    }
    return best;
}

float nearest_framerate(float wanted, const std::vector<float>& rates)
{
    float chosen = wanted;
    double best = 999999.0;
    for (const float r : rates) {
        // With 27.5 wanted, 30 and 25 are equally far, and the strict comparison below keeps
        // whichever is listed first.
        const double distance = std::fabs(double(r) - double(wanted));
        if (distance < best) {
            best = distance;
            chosen = r;
        }
    }
    return chosen;
}

std::string binning_mode_label(const binning_mode& mode)
{
    const uint32_t h = factor(mode.horizontal);
    const uint32_t v = factor(mode.vertical);
    std::string label = mode.binning ? "Binning " : "Skipping ";
    // Written as negations so that factors of zero or less also count as disabled.
    if (!(mode.horizontal > 1) && !(mode.vertical > 1))
        return label + "Disabled";
    if (mode.horizontal > 1 && mode.vertical == 1)
        return label + std::to_string(h) + "x Horizontal";
    if (mode.vertical > 1 && mode.horizontal == 1)
        return label + std::to_string(v) + "x Vertical";
    if (h == v)
        return label + std::to_string(h) + "x";
    return label + std::to_string(v) + "x Vertical " + std::to_string(h) + "x Horizontal";
}

std::optional<video_format_info> format_for_binning(const std::vector<video_format_info>& formats,
    const video_format_info& old_format, const binning_mode& from, const binning_mode& to)
{
    // Unsigned arithmetic as the factors are read; a zero factor leaves that side unscaled
    // rather than dividing by zero.
    const uint64_t new_h = factor(to.horizontal) ? factor(to.horizontal) : 1;
    const uint64_t new_v = factor(to.vertical) ? factor(to.vertical) : 1;
    // Multiplying before dividing loses less to rounding. Going from 2x to 1x on both sides,
    // 640x480 becomes 1280x960, a target of 1228800 pixels.
    const uint64_t width = uint64_t(factor(from.horizontal)) * uint32_t(old_format.width) / new_h;
    const uint64_t height = uint64_t(factor(from.vertical)) * uint32_t(old_format.height) / new_v;
    const double target = double(width) * double(height);

    const auto nearest = [&](bool same_type) -> const video_format_info* {
        const video_format_info* best = nullptr;
        double best_distance = 0;
        for (const auto& f : formats) {
            if (same_type && f.type != old_format.type)
                continue;
            const double distance = std::fabs(double(area(f)) - target);
            if (!best || distance < best_distance) {
                best = &f;
                best_distance = distance;
            }
        }
        return best;
    };
    // A format of the old type wins even if another type has a closer area.
    const video_format_info* chosen = nearest(true);
    if (!chosen)
        chosen = nearest(false);
    if (!chosen)
        return std::nullopt;
    return *chosen;
}

} // namespace app
