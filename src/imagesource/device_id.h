#pragma once

#include <string>

namespace cvn_imagesource {

// The identity of a video device and the key of every per-device map (open devices, plug-in
// workspaces, per-device settings files).
struct DeviceID {
    std::wstring name;   // the base name the capture library reports (or the friendly name)
    std::wstring serial; // lower-case hex without prefix or leading zeros; "0" when unknown;
                         // empty for a device that has none (the import-image pseudo device)

    // name + " (" + serial + ")", or the name alone when the serial is empty. Menus show it,
    // the camera source's open accepts it, and per-device file names are built from it.
    std::wstring display_name() const;

    // Both fields equal, code unit by code unit.
    bool operator==(const DeviceID& other) const;
    // Orders by display name, code point by code point, a prefix first. Identities with equal
    // display names are equivalent here even when their fields differ ("a (b)" with no serial
    // and "a" with serial "b"), so ordered maps treat them as one key.
    bool operator<(const DeviceID& other) const;
};

} // namespace cvn_imagesource
