#pragma once

#include "imagetypes/image_types.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace app {

// A frame copied out of the frame path by a snap. Nothing writes it once it is handed out, so
// whoever holds it may read it for as long as they like: after the next frame, after another
// snap and after the device has closed.
struct SnapImage {
    cvn_imagesource::image_descriptor descriptor; // data points into pixels
    std::vector<uint8_t> pixels;

    SnapImage() = default;
    SnapImage(const SnapImage&) = delete;
    SnapImage& operator=(const SnapImage&) = delete;
};

// What a snap answers.
struct SnapResult {
    // The picture: the frame the snap waited for, the paused device's picture, or after a
    // time-out the last picture snapped before (null when there never was one).
    std::shared_ptr<const SnapImage> image;
    // A frame came within the time limit, or the device is paused and has its picture.
    bool arrived = false;

    // The picture's descriptor; all zero when there is none.
    cvn_imagesource::image_descriptor descriptor() const
    {
        return image ? image->descriptor : cvn_imagesource::image_descriptor{};
    }
};

} // namespace app
