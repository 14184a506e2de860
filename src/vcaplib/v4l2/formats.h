#pragma once

// The camera formats the V4L2 back-end takes, what each becomes, and the format descriptions
// of an open device: one per camera format and frame size (discrete sizes), or per camera
// format and size range (stepwise sizes).

#include "vcaplib/backend.h"
#include "vcaplib/guid.h"
#include "vcaplib/items.h"
#include "vcaplib/v4l2/io.h"

#include <cstdint>
#include <string>
#include <vector>

namespace VcapLib::v4l2 {

// How a camera's frame becomes the delivered frame.
enum class Conversion {
    pass_through, // 8- or 16-bit grey as it comes (copied only to drop row padding)
    grey10,       // 10-bit grey in 16-bit words, shifted to full scale
    grey12,       // 12-bit grey in 16-bit words, shifted to full scale
    swap16,       // big-endian 16-bit grey
    flip_rows,    // B, G, R (and X) bytes, turned bottom-up
    swscale,      // packed or planar YUV and Bayer, to RGB32 by libswscale
    mjpeg,        // decoded by libavcodec, then as swscale
};

struct PixelRule {
    uint32_t fourcc;
    GUID delivered;
    int delivered_bits;
    Conversion conversion;
    int av_format;    // the AVPixelFormat swscale reads (-1 where none)
    int camera_bits;  // bits per pixel in the camera's buffer (0: compressed)
};

// The rule of a camera format; null for a format the back-end does not take.
const PixelRule* find_rule(uint32_t fourcc);

// The four characters of a format code without trailing blanks, "-BE" for big-endian codes.
std::string fourcc_text(uint32_t fourcc);

// A frame interval of the driver (seconds = numerator / denominator).
struct Interval {
    uint32_t numerator = 0;
    uint32_t denominator = 0;
    double rate() const { return numerator ? static_cast<double>(denominator) / numerator : 0.0; }
};

// One description of an open device.
struct CameraFormat {
    uint32_t fourcc = 0;
    const PixelRule* rule = nullptr;
    bool stepwise = false;
    SIZE size{};                           // discrete size
    SIZE min_size{}, max_size{}, step{1, 1}; // stepwise sizes
    std::vector<Interval> intervals;       // of the discrete size, or of the largest stepwise size
    double best_rate = 0;
    int enum_index = 0; // the driver's index of the camera format

    backend::FormatDesc describe() const;
};

// The descriptions of the open device under its current input and norm, in the order they are
// offered: delivered types in the order the driver first lists them, each ascending by area;
// of two with the same delivered type and size, the one with the higher frame rate first.
std::vector<CameraFormat> enumerate_formats(DeviceIo& io, int fd);

// The frame intervals of a camera format in one size: the driver's discrete intervals in its
// order, or for a range the shortest, the common rates in between and the longest. Empty when
// the driver does not enumerate intervals.
std::vector<Interval> enumerate_intervals(DeviceIo& io, int fd, uint32_t fourcc, SIZE size);

} // namespace VcapLib::v4l2
