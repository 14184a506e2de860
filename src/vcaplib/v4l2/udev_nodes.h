#pragma once

// The video device nodes the system knows, and the events when they come and go, as libudev
// reports them. Behind interfaces so that tests can replace them.

#include <memory>
#include <string>
#include <vector>

namespace VcapLib::v4l2 {

// One node of the video4linux subsystem, with what udev knows of the device behind it.
struct VideoNode {
    std::string devnode;      // "/dev/video0"; renumbered on re-plug and reboot
    std::string port_path;    // where the device sits (udev's ID_PATH); empty when unknown
    int index = 0;            // the node's index among the nodes of one device interface
    std::string usb_serial;   // the USB serial number; empty when the device has none
    std::string product;      // the card name as udev read it; empty when unknown
    std::string capabilities; // udev's ":capture:" list; empty when unknown
};

class NodeSource {
public:
    virtual ~NodeSource() = default;
    // The video nodes attached now ("video*" only: no vbi, radio, sub-device or touch nodes).
    virtual std::vector<VideoNode> nodes() = 0;
};

struct NodeEvent {
    std::string action; // "add", "remove", "change", ...
    std::string devnode;
};

class EventSource {
public:
    virtual ~EventSource() = default;
    // A descriptor that poll reports readable while events are waiting.
    virtual int fd() const = 0;
    // The events waiting now (does not block).
    virtual std::vector<NodeEvent> receive() = 0;
};

std::shared_ptr<NodeSource> udev_node_source();
// Null when no monitor can be set up; where no udev daemon runs, one that never reports.
std::unique_ptr<EventSource> udev_event_source();

} // namespace VcapLib::v4l2
