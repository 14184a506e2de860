#pragma once

#include "imagesource/device_id.h"

#include <memory>
#include <string>
#include <string_view>

namespace app {

class VideoDeviceController;

// The base name of every file kept for one device in the settings directory (device state,
// filter, histogram and sequence files): the device's display string with each of < > : " / \ ?
// and * and each control character replaced by "_". Nothing else changes, so "Cam:1 (1a2b)"
// becomes "Cam_1 (1a2b)" and an image file's path "/data/a.png" becomes "_data_a.png": no device
// name and no image path can place a file outside the settings directory. Two devices whose
// display strings differ only in a replaced character share their files.
std::wstring device_file_base(const cvn_imagesource::DeviceID& device);
std::wstring device_file_base(const std::shared_ptr<VideoDeviceController>& controller);

// The replacement alone, for a text that is already a display string.
std::wstring clean_file_base(std::wstring_view display_name);

} // namespace app
