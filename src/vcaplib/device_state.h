#pragma once

// The device state text of the library: JSON with the video norm, the input channel, the video
// format, the frame rate and the camera property values by GUID, e.g.
//
//   {"vcaplib-device-state": 1, "videonorm": "NTSC_M", "inputchannel": "S-Video",
//    "videoformat": "Y800 (320x240)", "fps": 14.985,
//    "properties": [{"item": "{...}", "element": "{...}", "kind": "switch", "value": true}, ...]}
//
// Every field is optional. A text that is not a JSON object with this version is no device state
// at all; a field or property entry of the wrong shape is skipped and marks the state damaged.

#include "vcaplib/properties.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace VcapLib::device_state {

enum class Kind { range, abs_value, switch_, map_strings };

// One interface's value: range (int32_t), absolute value (double), switch (bool) or list
// (UTF-8 string).
struct PropertyValue {
    GUID item{};
    GUID element{};
    Kind kind = Kind::range;
    std::variant<int32_t, double, bool, std::string> value;
};

struct State {
    std::optional<std::string> videonorm;
    std::optional<std::string> inputchannel;
    std::optional<std::string> videoformat;
    std::optional<double> fps;
    std::optional<std::vector<PropertyValue>> properties;
    bool damaged = false; // some field or entry could not be used
    // Which, by key ("fps", "properties/2/value"), so that the file's reader can name them.
    std::vector<std::string> unusable;
};

std::string to_text(const State& state);
// Nothing when the text does not parse or is not a device state of this version.
std::optional<State> parse(const std::string& text);

// The current value of every range, absolute-value, switch and list interface that is available
// and reads (a value its automatic switch owns now is left out).
std::vector<PropertyValue> read_properties(const IDevicePropertyItems& items);

// Writes the values: switches first (the automatic switches decide which values are
// available), then lists, then ranges and absolute values, each group in the saved order. A
// value whose interface the device does not have, or that is not available now, is skipped.
// False when the device refused a value.
bool write_properties(const IDevicePropertyItems& items, const std::vector<PropertyValue>& values);

} // namespace VcapLib::device_state
