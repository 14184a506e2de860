#pragma once

#include <string>
#include <string_view>

namespace helper {

// The base of every file name kept for one device in the settings directory (its settings, its
// measurement configuration, its overlay list): the device's display name with each of
// < > : " / \ ? * and each control character replaced by "_". Nothing else changes, so
// "Cam:1 (1a2b)" becomes "Cam_1 (1a2b)" and no device name can place a file outside the folder.
// Two devices whose display names differ only in a replaced character share their files.
std::wstring clean_file_base(std::wstring_view display_name);

} // namespace helper
