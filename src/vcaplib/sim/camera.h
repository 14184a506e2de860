#pragma once

// What a simulated camera offers: names, serial number, norms with their formats and frame
// rates, input channels, camera properties and what it opens in.

#include "vcaplib/backend.h"
#include "vcaplib/properties.h"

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
    property_writes, // every property write and push fails
    property_reads,  // every property value read fails
};
inline constexpr int fault_count = 7;

// What a property interface does beyond holding its value.
enum class PropertyRole {
    plain,
    trigger_mode,     // a switch, or a list whose "On" entry is on: frames come only on a trigger
    software_trigger, // a button, available in trigger mode: lets one frame through
    one_push,         // a button: sets every range of its item to that range's one_push_value
};

struct PropertyInterfaceModel {
    GUID kind{}; // a PropertyInterfaceKind; any other GUID makes an interface of an unknown kind
    // Range and absolute value: limits and default. Switch: default 0 or 1. List: default index.
    double min = 0, max = 0, def = 0;
    std::vector<std::string> entries; // list entries (UTF-8)
    int32_t scale = PropertyScale::linear;
    // Not available while the item's automatic switch (an Auto element's switch) is on.
    bool gated_by_auto = false;
    PropertyRole role = PropertyRole::plain;
    std::optional<double> one_push_value; // range: the value a one-push of its item sets
};

struct PropertyElementModel {
    GUID guid;
    std::string name;
    std::vector<PropertyInterfaceModel> interfaces;
};

struct PropertyItemModel {
    GUID guid;
    std::string name;
    std::vector<std::string> categories; // category names that list the item
    std::vector<PropertyElementModel> elements;
};

struct NormModel {
    std::string name; // empty for a camera without video norms
    std::vector<backend::FormatDesc> descs;
    std::vector<double> frame_rates; // every format of the norm offers these
};

struct CameraModel {
    std::wstring friendly_name;
    std::wstring base_name;
    std::optional<int64_t> serial; // empty: the serial number cannot be read
    // A camera without video norms has one NormModel with an empty name.
    std::vector<NormModel> norms;
    std::vector<std::string> input_channels;
    // The camera's properties; each open starts them at their defaults.
    std::vector<PropertyItemModel> properties;

    // What the camera opens in.
    size_t default_norm = 0;
    size_t default_desc = 0;
    SIZE default_size{};
    double default_rate = 0;

    bool has_norms() const { return norms.size() > 1 || (norms.size() == 1 && !norms[0].name.empty()); }
};

// The cameras that are always attached, in this order after any real camera.
// RGB32 (opens in it), RGB24, RGB64 up to 2592 x 1944; binning and skipping. Properties of every
// kind: exposure in seconds and gain with automatic switches, white balance with a one-push
// button, trigger mode as a switch with a software trigger, a strobe list, tone mapping, an item
// in two categories, and items the camera source leaves out (AutoRoi, a "Debug" item) or does
// not know (a GUID of its own, an interface of an unknown kind).
CameraModel colour_camera();
// Y800 and Y16; its serial number cannot be read. Trigger mode is a list ("Off", "On").
CameraModel mono_camera();
CameraModel analog_grabber(); // two norms with different formats, two input channels

// Cameras the tests attach.
CameraModel qz7_camera();              // base name holds "QZ7"
CameraModel unaccepted_format_camera(); // opens in UYVY, which the camera source does not take
CameraModel negative_serial_camera();  // serial number -2

} // namespace VcapLib::sim
