#pragma once

// The V4L2 back-end: real cameras (UVC and vendor V4L2 drivers) as /dev/video* nodes, listed
// through libudev, streamed with memory-mapped buffers and a poll loop, their frames converted
// to the types the library delivers.

#include "vcaplib/backend.h"
#include "vcaplib/v4l2/device_file.h"
#include "vcaplib/v4l2/hotplug.h"
#include "vcaplib/v4l2/io.h"
#include "vcaplib/v4l2/udev_nodes.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace VcapLib::v4l2 {

// What the back-end stands on; tests replace each part.
struct Layers {
    std::shared_ptr<DeviceIo> io;
    std::shared_ptr<NodeSource> nodes;
    // Makes the source of hot-plug events; may be empty or give null (then the list is not
    // refreshed on its own).
    std::function<std::unique_ptr<EventSource>()> events;
    std::chrono::milliseconds debounce{500};
    // The hot-plug watcher's clock; null: the steady clock.
    std::shared_ptr<WatchClock> clock;
};

// The real system: system calls, libudev enumeration and monitor.
Layers system_layers();

class V4l2Backend final : public backend::Backend {
public:
    explicit V4l2Backend(Layers layers);
    ~V4l2Backend() override;

    std::vector<backend::DeviceInfo> devices() override;
    std::shared_ptr<backend::DeviceHandle> open(const std::string& id) override;

    // Puts other layers in place; devices open until now keep the ones they were opened with.
    void use_layers(Layers layers);

private:
    struct Listed {
        VideoNode node;
        backend::DeviceInfo info;
    };
    std::vector<Listed> list(DeviceIo& io, NodeSource& nodes);
    void start_watcher(const Layers& layers);
    void node_removed(const std::string& devnode);

    std::mutex layers_mutex_;
    Layers layers_;
    std::mutex watcher_mutex_; // replacing the watcher; its handlers never take it
    std::unique_ptr<HotplugWatcher> watcher_;

    std::mutex mutex_;
    std::vector<std::weak_ptr<DeviceFile>> open_files_;
    std::set<std::string> reported_; // nodes whose listing failure has been logged
};

// The library's V4L2 back-end on the real system.
std::unique_ptr<backend::Backend> make_system_backend();

// Tests: puts these layers under the library's V4L2 back-end. False when there is none.
bool use_layers_for_tests(Layers layers);

} // namespace VcapLib::v4l2
