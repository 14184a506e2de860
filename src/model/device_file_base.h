#pragma once

#include "imagesource/device_id.h"

#include <memory>
#include <string>

namespace app {

class VideoDeviceController;

// The base name of every file kept for one device in the settings directory (device state,
// filter, histogram and sequence files): the device's display string cleaned by
// helper::clean_file_base, so "Cam:1 (1a2b)" becomes "Cam_1 (1a2b)" and an image file's path
// "/data/a.png" becomes "_data_a.png". No device name and no image path can place a file
// outside the settings directory. Two devices whose display strings differ only in a replaced
// character share their files.
std::wstring device_file_base(const cvn_imagesource::DeviceID& device);
std::wstring device_file_base(const std::shared_ptr<VideoDeviceController>& controller);

} // namespace app
