#pragma once

// How a V4L2 camera is named and told apart. A camera is known by its name and its serial
// number, never by its node: nodes are renumbered on re-plug and reboot, and a saved
// configuration must find the same camera again.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace VcapLib::v4l2 {

// The driver's card name without '/', '\' and control characters, and without blanks at either
// end; the fallback when nothing is left.
std::string clean_name(std::string_view card, std::string_view fallback);

// 64-bit FNV-1a: stable across runs, builds and machines, since saved configurations hold it.
uint64_t stable_hash(std::string_view text);

// The serial number: the USB serial read as hexadecimal when it is at most 16 hexadecimal digits,
// a stable hash of it otherwise; without a serial, a hash of the port path (so two identical
// cameras are told apart). Nothing when neither is known. The index of a second node on the
// same device interface is mixed into the port-path hash.
std::optional<int64_t> serial_number(std::string_view usb_serial, std::string_view port_path, int index);

// The library's id of a node while it is attached: its persistent path where udev knows it.
std::string device_id(std::string_view port_path, int index, std::string_view devnode);

} // namespace VcapLib::v4l2
