#pragma once

// What a simulated camera offers: names, serial number, norms with their formats and frame
// rates, input channels and what it opens in.

#include "vcaplib/backend.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace VcapLib::sim {

// Faults a simulated camera can be told to show.
enum class Fault {
    open,            // opening fails
    prepare,         // preparing live mode fails
    start,           // starting the stream fails
    setters,         // norm, channel, format and frame-rate setters refuse
    no_descriptions, // the device gives no list of format descriptions
};

struct NormSpec {
    std::string name; // empty for a camera without video norms
    std::vector<backend::FormatDesc> descs;
    std::vector<double> frame_rates; // every format of the norm offers these
};

struct CameraSpec {
    std::wstring friendly_name;
    std::wstring base_name;
    std::optional<int64_t> serial; // empty: the serial number cannot be read
    // A camera without video norms has one NormSpec with an empty name.
    std::vector<NormSpec> norms;
    std::vector<std::string> input_channels;

    // What the camera opens in.
    size_t default_norm = 0;
    size_t default_desc = 0;
    SIZE default_size{};
    double default_rate = 0;

    bool has_norms() const { return norms.size() > 1 || (norms.size() == 1 && !norms[0].name.empty()); }
};

// The cameras that are always attached, in this order after any real camera.
CameraSpec colour_camera();  // RGB32 (opens in it), RGB24, RGB64 up to 2592 x 1944; binning and skipping
CameraSpec mono_camera();    // Y800 and Y16; its serial number cannot be read
CameraSpec analog_grabber(); // two norms with different formats, two input channels

// Cameras the tests attach.
CameraSpec qz7_camera();              // base name holds "QZ7"
CameraSpec unaccepted_format_camera(); // opens in UYVY, which the camera source does not take
CameraSpec negative_serial_camera();  // serial number -2

} // namespace VcapLib::sim
