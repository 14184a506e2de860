/*
 * Lists video4linux device nodes through libudev and turns the messages of a udev monitor into
 * node events. Each listing makes a new udev context, scans the subsystem and hands the devices it
 * keeps to describe, so nothing carries over between listings. The event source instead holds its
 * context and monitor for its whole life: its user polls the descriptor, then empties the queue
 * with receive. When libudev can't be set up, the listing is empty and the event source null.
 */
#include "vcaplib/v4l2/udev_nodes.h"

#include "vcaplib/log.h"

#include <libudev.h>

#include <charconv>
#include <cstring>

namespace VcapLib::v4l2 {

namespace {

// One overload for each libudev type, so a UdevPtr drops its reference on every early return.
struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
};
template <class T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

// libudev gives null for a property or attribute the device lacks, which std::string must not be
// built from.
std::string text_or_empty(const char* s)
{
    return s ? std::string(s) : std::string();
}

VideoNode describe(udev_device* device, const char* devnode)
{
    VideoNode node;
    node.devnode = devnode;
    // The udev database gives the persistent path and the USB serial (what the by-path and
    // by-id links are made of). Without a udev daemon there is no database; the parent
    // devices' attributes, read through libudev, stand in for them then.
    node.port_path = text_or_empty(udev_device_get_property_value(device, "ID_PATH"));
    node.usb_serial = text_or_empty(udev_device_get_property_value(device, "ID_SERIAL_SHORT"));
    node.product = text_or_empty(udev_device_get_property_value(device, "ID_V4L_PRODUCT"));
    node.capabilities = text_or_empty(udev_device_get_property_value(device, "ID_V4L_CAPABILITIES"));
    if (node.port_path.empty()) {
        // The parent belongs to the child device and is not referenced here, so it must not go
        // into a UdevPtr.
        if (udev_device* parent = udev_device_get_parent(device))
            node.port_path = text_or_empty(udev_device_get_devpath(parent));
    }
    if (node.usb_serial.empty()) {
        if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device"))
            node.usb_serial = text_or_empty(udev_device_get_sysattr_value(usb, "serial"));
    }
    if (node.product.empty())
        node.product = text_or_empty(udev_device_get_sysattr_value(device, "name"));
    if (const char* index = udev_device_get_sysattr_value(device, "index")) {
        int value = 0;
        // Text that doesn't start with a number, or a number too large for int, leaves the node's
        // index at 0.
        const auto [end, ec] = std::from_chars(index, index + std::strlen(index), value);
        if (ec == std::errc())
            node.index = value;
    }
    return node;
}

class UdevNodeSource final : public NodeSource {
public:
    std::vector<VideoNode> nodes() override
    {
        std::vector<VideoNode> list;
        UdevPtr<udev> context(udev_new());
        if (!context)
            return list;
        UdevPtr<udev_enumerate> enumerate(udev_enumerate_new(context.get()));
        if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "video4linux") < 0 ||
            udev_enumerate_scan_devices(enumerate.get()) < 0)
            return list;
        for (udev_list_entry* entry = udev_enumerate_get_list_entry(enumerate.get()); entry;
             entry = udev_list_entry_get_next(entry)) {
            // A device unplugged since the scan gives null here and is skipped; the rest are still
            // listed.
            UdevPtr<udev_device> device(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
            if (!device)
                continue;
            const char* sysname = udev_device_get_sysname(device.get());
            const char* devnode = udev_device_get_devnode(device.get());
            // The subsystem also holds nodes such as vbi0 and radio0; comparing five characters
            // keeps video0 and drops those.
            if (!sysname || !devnode || std::strncmp(sysname, "video", 5) != 0)
                continue;
            list.push_back(describe(device.get(), devnode));
        }
        return list;
    }
};

class UdevEventSource final : public EventSource {
public:
    UdevEventSource(UdevPtr<udev> context, UdevPtr<udev_monitor> monitor)
        : context_(std::move(context)), monitor_(std::move(monitor))
    {
    }

    int fd() const override { return udev_monitor_get_fd(monitor_.get()); }

    std::vector<NodeEvent> receive() override
    {
        std::vector<NodeEvent> events;
        // Reads until null, since one wake-up may stand for several events and an unread one keeps
        // the descriptor readable.
        while (UdevPtr<udev_device> device{udev_monitor_receive_device(monitor_.get())}) {
            NodeEvent e;
            e.action = text_or_empty(udev_device_get_action(device.get()));
            e.devnode = text_or_empty(udev_device_get_devnode(device.get()));
            events.push_back(std::move(e));
        }
        return events;
    }

private:
    // Declared before the monitor, so it is destroyed after it.
    UdevPtr<udev> context_;
    UdevPtr<udev_monitor> monitor_;
};

} // namespace

std::shared_ptr<NodeSource> udev_node_source()
{
    return std::make_shared<UdevNodeSource>();
}

std::unique_ptr<EventSource> udev_event_source()
{
    UdevPtr<udev> context(udev_new());
    if (!context)
        return nullptr;
    // "udev" selects the events sent on by the daemon once its rules have run, not the kernel's
    // earlier ones.
    UdevPtr<udev_monitor> monitor(udev_monitor_new_from_netlink(context.get(), "udev"));
    // The filter is added before receiving starts, so that other subsystems' events are not
    // queued; a null devtype matches all.
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "video4linux", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor.get()) < 0) {
        log(LogLevel::info, "no udev monitor: the camera list is not refreshed when cameras come or go");
        return nullptr;
    }
    return std::make_unique<UdevEventSource>(std::move(context), std::move(monitor));
}

} // namespace VcapLib::v4l2
