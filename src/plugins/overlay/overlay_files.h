#pragma once

#include "imagesource/device_id.h"

#include <string>

namespace app {

// The overlay plug-in's files of one device in the settings directory, all named from the
// device's file base (its display name with < > : " / \ ? * and control characters as "_"):
// the list of enabled scripts, the copy of a list that could not be read, and one parameter
// file per script.
std::wstring overlayListPath(const cvn_imagesource::DeviceID& device);
std::wstring overlayListBackupPath(const cvn_imagesource::DeviceID& device);
std::wstring scriptParameterPath(const cvn_imagesource::DeviceID& device, const std::wstring& scriptName);

// The settings directory's "scripts" folder.
std::wstring scriptFolderPath();

} // namespace app
