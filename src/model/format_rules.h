#pragma once

// The rules by which a device controller picks video formats, frame rates and binning labels,
// over the lists a source reports. Pure functions of those lists, so every rule can be checked
// without a device.

#include "imagesource/video_format.h"

#include <optional>
#include <string>
#include <vector>

namespace app {

// Every format of the most wanted image type the list holds: RGB32, RGB64, RGB24, MONO8, the
// 8-bit and then the 16-bit Bayer types; MONO16 never. Empty when none of them occurs.
std::vector<cvn_imagesource::video_format_info> preferred_videoformats(
    const std::vector<cvn_imagesource::video_format_info>& formats);

// The name of the format a device opens with, among the preferred formats: the first that has
// the size of the earliest matching row of the common-size table (3840x2160 first, 640x480
// last), else the largest (the first of equal areas). Throws std::runtime_error
// "Invalid videoformat list." when there is no preferred format.
std::string default_videoformat(const std::vector<cvn_imagesource::video_format_info>& formats);

// The first rate of the list that is exactly one of 60, 50, 30, 25, 20, 15, 10; else the
// largest (the first of equal ones); 0 for an empty list. The list's order decides.
float default_framerate(const std::vector<float>& rates);

// The rate of the list nearest to `wanted` (the first of equal distances); `wanted` itself
// when the list is empty.
float nearest_framerate(float wanted, const std::vector<float>& rates);

// "Binning Disabled", "Binning 2x Horizontal", "Skipping 4x Vertical", "Binning 2x",
// "Binning 4x Vertical 2x Horizontal" ...
std::string binning_mode_label(const cvn_imagesource::binning_mode& mode);

// After switching from binning `from` to `to`, the format whose area is nearest to the old
// size scaled by the change of factors: among the formats of the old type when there are any,
// else among all formats (the first of equal distances). Empty only for an empty list.
std::optional<cvn_imagesource::video_format_info> format_for_binning(
    const std::vector<cvn_imagesource::video_format_info>& formats, const cvn_imagesource::video_format_info& old_format,
    const cvn_imagesource::binning_mode& from, const cvn_imagesource::binning_mode& to);

} // namespace app
