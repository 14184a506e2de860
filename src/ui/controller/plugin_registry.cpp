/*
 * Holds the plug-ins and hands application events to them one after another, on the thread that
 * made the call. An event method wraps the matching plug-in operation in a lambda, and broadcast
 * walks the list with it. The lambdas may capture arguments by reference because broadcast runs
 * them before it returns and stores none. A plug-in sees only events that start after its add, and
 * shutdown comes last because it empties the list.
 */
#include "ui/controller/plugin_registry.h"

#include "ui/plugin/plugin_base.h"

#include <utility>

using app::Plugin::PluginBase;
using cvn_imagesource::DeviceID;

const std::shared_ptr<PluginRegistry>& PluginRegistry::instance()
{
    // Built at the first call; the language lets one thread run the initialiser while others wait
    // for it.
    static const std::shared_ptr<PluginRegistry> registry = std::make_shared<PluginRegistry>();
    return registry;
}

// The size is taken once and the live size is checked again each round. With three plug-ins, a
// fourth added during the second one's call waits for the next event. The loop uses an index
// because such an add may move the vector's storage, which would invalidate iterators.
template <typename Call>
void PluginRegistry::broadcast(const Call& call)
{
    // Plug-ins added meanwhile are not called; a list emptied meanwhile ends the broadcast.
    const size_t end = plugins_.size();
    for (size_t i = 0; i < end && i < plugins_.size(); ++i) {
        // A copy of the pointer, not a reference into the vector: it keeps the plug-in alive to
        // the end of its call even if that call empties the list.
        const std::shared_ptr<PluginBase> plugin = plugins_[i];
        call(*plugin);
    }
}

// The pointer must not be null, since broadcast dereferences it unchecked. A plug-in added twice
// gets its events twice.
void PluginRegistry::add(std::shared_ptr<PluginBase> plugin)
{
    plugins_.push_back(std::move(plugin));
}

void PluginRegistry::updateUi()
{
    broadcast([](PluginBase& p) { p.updateUi(); });
}

void PluginRegistry::initialize()
{
    broadcast([](PluginBase& p) { p.initialize(); });
}

void PluginRegistry::shutdown()
{
    if (plugins_.empty())
        return;
    // Every plug-in is shut down before the list releases the first. An exception here skips the
    // clear, so the list stays filled.
    broadcast([](PluginBase& p) { p.shutdown(); });
    // Plug-ins only the list still held are destroyed here.
    plugins_.clear();
}

void PluginRegistry::onMouseMove(app::IViewBase* view, cvngx::MouseState mouse)
{
    broadcast([&](PluginBase& p) { p.onMouseMove(view, mouse); });
}

void PluginRegistry::onMouseReserved(app::IViewBase* view, cvngx::MouseState mouse)
{
    broadcast([&](PluginBase& p) { p.onMouseReserved(view, mouse); });
}

void PluginRegistry::onMouseRelease(app::IViewBase* view, cvngx::MouseState mouse)
{
    broadcast([&](PluginBase& p) { p.onMouseRelease(view, mouse); });
}

void PluginRegistry::onMousePress(app::IViewBase* view, cvngx::MouseState mouse)
{
    broadcast([&](PluginBase& p) { p.onMousePress(view, mouse); });
}

void PluginRegistry::onRender(app::ILiveView* view, DeviceID device, cvngx::Graphics& graphics)
{
    // onRender takes its device by value: each plug-in gets a copy of its own.
    broadcast([&](PluginBase& p) { p.onRender(view, device, graphics); });
}

void PluginRegistry::onRender(const DeviceID& device, cvngx::Graphics& graphics)
{
    // The null view selects the three-parameter overload, so both kinds of render share one
    // broadcast.
    onRender(nullptr, device, graphics);
}

void PluginRegistry::onViewTransform(const DeviceID& device, float zoom, float angle, bool flipHorizontal,
                                     bool flipVertical)
{
    broadcast([&](PluginBase& p) { p.onViewTransform(device, zoom, angle, flipHorizontal, flipVertical); });
}

void PluginRegistry::onKeyPress(app::IViewBase* view, cvngx::IKeys* keys)
{
    broadcast([&](PluginBase& p) { p.onKeyPress(view, keys); });
}

void PluginRegistry::onKeyDown(app::IViewBase* view, cvngx::IKeys* keys)
{
    broadcast([&](PluginBase& p) { p.onKeyDown(view, keys); });
}

void PluginRegistry::onKeyUp(app::IViewBase* view, cvngx::IKeys* keys)
{
    broadcast([&](PluginBase& p) { p.onKeyUp(view, keys); });
}

void PluginRegistry::onDeviceOpened(const DeviceID& device)
{
    broadcast([&](PluginBase& p) { p.onDeviceOpened(device); });
}

void PluginRegistry::onDeviceClosed(const DeviceID& device)
{
    broadcast([&](PluginBase& p) { p.onDeviceClosed(device); });
}

void PluginRegistry::onDeviceChanged(const DeviceID& device)
{
    broadcast([&](PluginBase& p) { p.onDeviceChanged(device); });
}

void PluginRegistry::onImage(const DeviceID& device, const cvn_imagesource::image_descriptor& image)
{
    broadcast([&](PluginBase& p) { p.onImage(device, image); });
}

void PluginRegistry::onDeviceSelected(const DeviceID& device)
{
    broadcast([&](PluginBase& p) { p.onDeviceSelected(device); });
}

void PluginRegistry::onVideoFormatChanged(const DeviceID& device)
{
    broadcast([&](PluginBase& p) { p.onVideoFormatChanged(device); });
}

void PluginRegistry::onDeviceChanging()
{
    broadcast([](PluginBase& p) { p.onDeviceChanging(); });
}

void PluginRegistry::onDeviceChangeFailed()
{
    broadcast([](PluginBase& p) { p.onDeviceChangeFailed(); });
}

void PluginRegistry::update()
{
    // The qualified name calls TimeoutController's own update, even where a plug-in's class has an
    // update of its own.
    broadcast([](PluginBase& p) { p.TimeoutController::update(); });
}
