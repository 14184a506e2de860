#pragma once

#include "imagesource/device_id.h"
#include "plugins/measure/core/microscope.h"

#include <memory>
#include <string>
#include <vector>

// The per-device measurement configuration file: the device's microscopes, their
// magnifications and which of each is selected.
namespace Dodadar {

struct MicroscopeSet {
    std::vector<std::shared_ptr<Microscope>> microscopes;
    std::shared_ptr<Microscope> selected;
};

// The device's file base as UTF-8: its display name with < > : " / \ ? * and control characters
// replaced by "_" (the same base every per-device file uses).
std::string sanitiseDeviceName(const cvn_imagesource::DeviceID& device);
// "measure-config-" + the file base + ".json", in the settings directory.
std::string configFileName(const cvn_imagesource::DeviceID& device);

// The file's text (4-space indentation, keys in alphabetical order). Throws on text that is not
// valid Unicode.
std::string configToJson(const MicroscopeSet& set);
// The microscopes of the file's text, every one with at least one magnification, and the one
// named by "selected-microscope" selected (the first when it names none). A dots-per-unit value
// that is not finite or outside the parameter's range reads as 100. Throws on bad JSON, a
// missing or mistyped member, and on empty lists ("microscope array size is zero.",
// "magnifications array length is zero.").
MicroscopeSet configFromJson(const std::string& text);

} // namespace Dodadar
