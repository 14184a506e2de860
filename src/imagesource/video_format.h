#pragma once

#include "imagetypes/image_types.h"

#include <cstdint>
#include <string>

namespace cvn_imagesource {

// One video format, as get_videoformat and get_videoformats answer it.
struct video_format_info {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytes_per_pixel = 0; // the format's bits per pixel divided by 8, rounded down
    image_type type = UNKNOWN;   // the type frames of this format arrive in
    std::string name;            // the source's own name (UTF-8); set_videoformat takes it back

    bool operator==(const video_format_info&) const = default;
};

// A binning or skipping mode. Both factors at most 1 means no reduction, whatever the flag;
// every source spells that {1, 1, 1}.
struct binning_mode {
    int32_t horizontal = 1;
    int32_t vertical = 1;
    int32_t binning = 1; // non-zero: binning; zero: skipping

    bool operator==(const binning_mode&) const = default;
    bool reduces() const { return horizontal > 1 || vertical > 1; }
};

} // namespace cvn_imagesource
