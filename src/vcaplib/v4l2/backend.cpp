/*
 * Lists and opens the V4L2 cameras of the machine and notices when they go away. All access to the
 * system goes through a set of Layers, which devices() and open() copy under layers_mutex_ and
 * then use without the lock, so a call under way keeps its set when use_layers() swaps it. Both
 * calls scan the nodes through list(). A HotplugWatcher reports removed nodes, whose open files
 * are then marked lost, and changes of the list. mutex_ guards the open files and the warnings
 * already given, watcher_mutex_ the watcher.
 */
#include "vcaplib/v4l2/backend.h"

#include "vcaplib/failure_reason.h"
#include "vcaplib/log.h"
#include "vcaplib/text.h"
#include "vcaplib/v4l2/handle.h"
#include "vcaplib/v4l2/identity.h"

#include <fcntl.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace VcapLib::v4l2 {

namespace {

constexpr char id_prefix[] = "v4l2:";
// Non-blocking, so that fetching a frame returns at once when none is ready; close-on-exec keeps
// the camera from being held open by child processes.
constexpr int open_flags = O_RDWR | O_NONBLOCK | O_CLOEXEC;
constexpr const char* unnamed_camera = "Video Capture Device";

bool udev_says_capture(const std::string& capabilities)
{
    // The colons make "capture" match as a whole entry, while any entry containing "video_output"
    // rules the node out.
    return capabilities.find(":capture:") != std::string::npos &&
           capabilities.find("video_output") == std::string::npos;
}

// The back-end that use_layers_for_tests() reaches. It is not owned here; the destructor clears
// it.
std::atomic<V4l2Backend*> process_backend{nullptr};

} // namespace

Layers system_layers()
{
    // The event source is passed as a function, so each new watcher gets a source of its own.
    return Layers{system_io(), udev_node_source(), [] { return udev_event_source(); }, std::chrono::milliseconds(500),
                  steady_watch_clock()};
}

V4l2Backend::V4l2Backend(Layers layers) : layers_(layers)
{
    start_watcher(layers);
}

V4l2Backend::~V4l2Backend()
{
    V4l2Backend* self = this;
    // Cleared only if it still points to this object, so a back-end registered later stays
    // reachable.
    process_backend.compare_exchange_strong(self, nullptr);
    std::lock_guard lock(watcher_mutex_);
    // The watcher's handlers capture this, so it is ended before the members they use are
    // destroyed.
    watcher_.reset();
}

void V4l2Backend::start_watcher(const Layers& layers)
{
    std::unique_ptr<HotplugWatcher> next;
    if (layers.events) {
        // Without an event source the cameras can still be listed and opened, so a failure here
        // only gives a warning. The old watcher is replaced even when there is no new one.
        try {
            if (auto source = layers.events()) {
                next = std::make_unique<HotplugWatcher>(
                    std::move(source), layers.debounce,
                    HotplugWatcher::Handlers{[this](const std::string& devnode) { node_removed(devnode); },
                                             [this] { list_changed(); }},
                    layers.clock);
            }
        } catch (const std::exception& e) {
            log(LogLevel::warning, std::string("cameras coming and going are not noticed: ") + e.what());
        }
    }
    std::unique_ptr<HotplugWatcher> old;
    {
        std::lock_guard lock(watcher_mutex_);
        old = std::move(watcher_);
        watcher_ = std::move(next);
    }
    // The old watcher's thread ends here, outside the lock.
}

void V4l2Backend::use_layers(Layers layers)
{
    {
        std::lock_guard lock(layers_mutex_);
        layers_ = layers;
    }
    start_watcher(layers);
}

void V4l2Backend::node_removed(const std::string& devnode)
{
    // Strong references are collected under the lock and the files marked after it, so mark_lost()
    // runs without mutex_ held and no file can vanish in between. Several files open on the same
    // node are all marked.
    std::vector<std::shared_ptr<DeviceFile>> gone;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(open_files_, [](const std::weak_ptr<DeviceFile>& f) { return f.expired(); });
        for (const auto& weak : open_files_)
            if (auto f = weak.lock(); f && f->devnode() == devnode)
                gone.push_back(std::move(f));
    }
    for (const auto& f : gone)
        f->mark_lost();
}

std::vector<V4l2Backend::Listed> V4l2Backend::list(DeviceIo& io, NodeSource& nodes)
{
    std::vector<Listed> listed;
    for (auto& node : nodes.nodes()) {
        std::string card;
        const int fd = io.open(node.devnode.c_str(), open_flags);
        if (fd >= 0) {
            v4l2_capability cap{};
            const bool queried = xioctl(io, fd, VIDIOC_QUERYCAP, &cap) == 0;
            // Closed before the result is judged, so skipping a node leaks no descriptor.
            io.close(fd);
            if (!queried || !captures_video(effective_caps(cap)))
                continue;
            card = fixed_text(cap.card);
        } else {
            // A camera the user may not open is still listed (from what udev read with its own
            // rights), so that opening it can tell why it fails.
            const int error = errno;
            {
                std::lock_guard lock(mutex_);
                // One warning for each pair of node and error: repeated listings stay quiet, but
                // the same node failing with another error is logged again.
                if (reported_.insert(node.devnode + "#" + std::to_string(error)).second)
                    log(LogLevel::warning, "cannot open " + node.devnode + ": " + reason_for(error, node.devnode));
            }
            if (!udev_says_capture(node.capabilities))
                continue;
            card = node.product;
        }
        Listed entry;
        entry.info.id = device_id(node.port_path, node.index, node.devnode);
        const std::wstring name = text::widen(clean_name(card, unnamed_camera));
        entry.info.friendly_name = name;
        entry.info.base_name = name;
        entry.info.serial = serial_number(node.usb_serial, node.port_path, node.index);
        // Moved last, because the lines above still read from node.
        entry.node = std::move(node);
        listed.push_back(std::move(entry));
    }
    return listed;
}

std::vector<backend::DeviceInfo> V4l2Backend::devices()
{
    Layers layers;
    {
        std::lock_guard lock(layers_mutex_);
        layers = layers_;
    }
    std::vector<backend::DeviceInfo> infos;
    for (auto& l : list(*layers.io, *layers.nodes))
        infos.push_back(std::move(l.info));
    return infos;
}

std::shared_ptr<backend::DeviceHandle> V4l2Backend::open(const std::string& id)
{
    // An id without the prefix is not for this back-end: null is returned and no failure is
    // reported, unlike the failures below.
    if (id.rfind(id_prefix, 0) != 0)
        return nullptr;
    Layers layers;
    {
        std::lock_guard lock(layers_mutex_);
        layers = layers_;
    }
    // The node is looked up afresh: the camera may sit on another node than when it was listed.
    std::string devnode;
    for (const auto& l : list(*layers.io, *layers.nodes))
        if (l.info.id == id)
            devnode = l.node.devnode;
    if (devnode.empty()) {
        reportFailure(reason_for(ENODEV, id));
        return nullptr;
    }
    const int fd = layers.io->open(devnode.c_str(), open_flags);
    if (fd < 0) {
        const int error = errno;
        log(LogLevel::info, "cannot open " + devnode + ": " + std::generic_category().message(error));
        reportFailure(reason_for(error, devnode));
        return nullptr;
    }
    auto file = std::make_shared<DeviceFile>(layers.io, fd, devnode);
    std::shared_ptr<V4l2Handle> handle;
    try {
        handle = std::make_shared<V4l2Handle>(file);
    } catch (const std::exception& e) {
        log(LogLevel::warning, "cannot use " + devnode + ": " + e.what());
        reportFailure(e.what());
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    // The list holds weak references, so it does not keep a closed camera open. Expired entries
    // are dropped here and in node_removed(), which keeps it from growing with every open.
    std::erase_if(open_files_, [](const std::weak_ptr<DeviceFile>& f) { return f.expired(); });
    open_files_.push_back(file);
    return handle;
}

std::unique_ptr<backend::Backend> make_system_backend()
{
    auto backend = std::make_unique<V4l2Backend>(system_layers());
    process_backend = backend.get();
    return backend;
}

bool use_layers_for_tests(Layers layers)
{
    V4l2Backend* backend = process_backend.load();
    if (!backend)
        return false;
    backend->use_layers(std::move(layers));
    return true;
}

} // namespace VcapLib::v4l2
