/*
 * Ties the overlay scripts to the application's devices: a device gets a workspace on first use,
 * and the events find it through getWorkspace. Opening a device loads its overlay list, rendering
 * draws through the workspace, and closing saves the list before the workspace is dropped.
 * Functions for the current device start from host->selectedDevice() and reach the scripts through
 * selectedScriptManager, which may return an empty pointer. Two locks are shared: mutex guards the
 * workspaces map, and pluginMutex orders rendering against closing, selecting and binding.
 * pluginMutex is taken first, and functions ending in Locked expect it held.
 */
#include "plugins/overlay/plugin_overlay.h"

#include "helper/damaged_file.h"
#include "helper/files.h"
#include "helper/localization.h"
#include "helper/utf8.h"
#include "liveview/live_view_controller.h"
#include "model/video_device_controller.h"
#include "plugins/overlay/lua_script.h"
#include "plugins/overlay/overlay_files.h"
#include "plugins/overlay/overlay_host.h"
#include "plugins/overlay/overlay_workspace.h"
#include "plugins/overlay/script_folder.h"
#include "plugins/overlay/script_manager.h"
#include "ui/chrome/menu_button.h"
#include "ui/panels/docks/property_view.h"

#include <spdlog/spdlog.h>

#include <map>

namespace app {

PluginOverlay::PluginOverlay(Plugin::PluginContext* context_, std::shared_ptr<IOverlayHost> host_)
    : PluginBase(context_), host(std::move(host_))
{
}

PluginOverlay::~PluginOverlay()
{
    // The workspaces go first: their managers call back into this plug-in after a reload.
    std::map<cvn_imagesource::DeviceID, std::shared_ptr<Plugin::IWorkspace>> released;
    {
        // Only the swap needs the lock. The map is destroyed at the end of the destructor body,
        // with the lock released and members such as host and pluginMutex still alive.
        std::lock_guard lock(mutex);
        released.swap(workspaces);
    }
}

void PluginOverlay::initialize()
{
    ribbonButton = host->addMenuButton(Localization::getString("Menu/Tab/View"),
                                       Localization::getString("Menu/Group/ViewDialogs"),
                                       Localization::getString("Menu/Items/Overlay"));
    // ribbonButton stays null then, which updateUi tests for.
    if (!ribbonButton)
        return;
    ribbonButton->setIcon(L"crosshair.png");
    ribbonButton->clicked += [this](IViewBase*) {
        try {
            openDialog();
        } catch (const std::exception& e) {
            spdlog::error("PluginOverlay::openDialog: {}", e.what());
        }
    };
}

void PluginOverlay::shutdown()
{
    // The process's script folder would otherwise go on watching to the static objects' end,
    // after the logger its watcher reports to.
    ScriptFolder::stopWatching();
}

void PluginOverlay::updateUi()
{
    updateDialog();
    if (ribbonButton)
        ribbonButton->setEnabled(host->selectedDevice() != nullptr);
}

std::shared_ptr<OverlayWorkspace> PluginOverlay::getWorkspace(const cvn_imagesource::DeviceID& device)
{
    // The manager is built under the lock, so two threads asking for a new device at once get the
    // same workspace.
    std::lock_guard lock(mutex);
    auto& slot = workspaces[device];
    if (!slot) {
        std::unique_ptr<ScriptManager> manager;
        // A failure still fills the slot, with a workspace whose manager is null, so later calls
        // neither retry nor log again until the device is closed.
        try {
            manager = std::make_unique<ScriptManager>();
        } catch (const std::exception& e) {
            spdlog::error("PluginOverlay::getWorkspace: no overlay scripts for '{}'. what(): {}",
                          helper::utf8_for_log(device.display_name()), e.what());
        }
        auto workspace = std::make_shared<OverlayWorkspace>(context, std::move(manager));
        workspace->setDevice(device);
        workspace->changed = [this](Plugin::IWorkspace*) { onIdle(); };
        slot = workspace;
    }
    return std::dynamic_pointer_cast<OverlayWorkspace>(slot);
}

std::shared_ptr<OverlayWorkspace> PluginOverlay::selectedWorkspace()
{
    const auto device = host->selectedDevice();
    if (!device)
        return nullptr;
    return getWorkspace(device->device_id());
}

std::shared_ptr<ScriptManager> PluginOverlay::selectedScriptManager()
{
    auto workspace = selectedWorkspace();
    if (!workspace || !workspace->manager())
        return nullptr;
    // The raw pointer is taken first because the next line moves workspace away. The result shares
    // ownership of the workspace but points at its manager, so a caller can go on using the
    // manager after onDeviceClosed has erased the map entry.
    ScriptManager* manager = workspace->manager();
    return std::shared_ptr<ScriptManager>(std::move(workspace), manager);
}

// Names may repeat: "a.lua" and "a.LUA" both give "a", and the lookups by name below take the
// first match.
std::vector<std::wstring> PluginOverlay::scriptNames()
{
    std::vector<std::wstring> names;
    if (const auto manager = selectedScriptManager())
        for (const ScriptEntry& entry : manager->scripts())
            names.push_back(scriptName(entry.path));
    return names;
}

// An empty result means either no entry of that name or an entry whose script is not loaded yet.
std::shared_ptr<LuaScript> PluginOverlay::findScript(const std::wstring& name)
{
    if (const auto manager = selectedScriptManager())
        for (const ScriptEntry& entry : manager->scripts())
            if (scriptName(entry.path) == name)
                return entry.script;
    return nullptr;
}

std::wstring PluginOverlay::scriptPath(const std::wstring& name)
{
    if (const auto manager = selectedScriptManager())
        for (const ScriptEntry& entry : manager->scripts())
            if (scriptName(entry.path) == name)
                return entry.path;
    return {};
}

void PluginOverlay::initializeScript(const std::wstring& name)
{
    if (const auto manager = selectedScriptManager())
        manager->initializeScript(helper::wide_to_utf8(name));
}

void PluginOverlay::onRender(ILiveView* view, cvn_imagesource::DeviceID device, cvngx::Graphics& graphics)
{
    try {
        std::lock_guard lock(pluginMutex);
        // The scripts see the device's live view even when drawing into a saved image; a device
        // without one gets no overlay (and no workspace).
        auto liveView = host->findLiveViewController(device);
        if (!liveView)
            return;
        auto open = host->findDevice(device);
        // The condition below renders before it tests view, so a render without a view still draws
        // and only the repaint request is left out.
        const auto workspace = getWorkspace(device);
        // A script may draw something new at every render (the time, the mouse, the
        // histogram): a live view with one keeps painting at every tick.
        if (workspace && workspace->render(liveView, open.controller, std::move(open.histogram), graphics) && view)
            view->requestPaint();
    } catch (const std::exception& e) {
        spdlog::error("PluginOverlay::onRender: {}", e.what());
    }
}

void PluginOverlay::onDeviceOpened(const cvn_imagesource::DeviceID& device)
{
    try {
        const auto workspace = getWorkspace(device);
        // loadOverlayForDevice dereferences the manager unchecked, hence the test. The repaint
        // comes after the load so that the view shows the scripts just switched on.
        if (workspace && workspace->manager())
            loadOverlayForDevice(*workspace, device);
        repaint(device);
    } catch (const std::exception& e) {
        spdlog::error("PluginOverlay::onDeviceOpened: {}", e.what());
    }
}

void PluginOverlay::repaint(const cvn_imagesource::DeviceID& device)
{
    if (const auto liveView = host->findLiveViewController(device))
        liveView->requestPaint();
}

void PluginOverlay::onDeviceChanged(const cvn_imagesource::DeviceID& device)
{
    // An existing workspace is reused, and the device's list file is read into it again.
    onDeviceOpened(device);
}

void PluginOverlay::onDeviceClosed(const cvn_imagesource::DeviceID& device)
{
    // Declared outside the try block so that the workspace outlives both locks and is released
    // even when a later step throws.
    std::shared_ptr<Plugin::IWorkspace> removed;
    try {
        std::lock_guard lock(pluginMutex);
        // Saving comes before the erase because the enabled states and parameters are read from
        // the workspace's manager.
        if (const auto workspace = getWorkspace(device))
            saveOverlay(*workspace, device);
        {
            std::lock_guard mapLock(mutex);
            const auto it = workspaces.find(device);
            if (it != workspaces.end()) {
                removed = std::move(it->second);
                workspaces.erase(it);
            }
        }
        updateDialogLocked();
    } catch (const std::exception& e) {
        spdlog::error("PluginOverlay::onDeviceClosed: {}", e.what());
    }
    // The scripts are closed here, outside the plug-in's locks.
    removed.reset();
}

void PluginOverlay::onDeviceSelected(const cvn_imagesource::DeviceID& /*device*/)
{
    try {
        std::lock_guard lock(pluginMutex);
        updateDialogLocked();
    } catch (const std::exception& e) {
        spdlog::error("PluginOverlay::onDeviceSelected: {}", e.what());
    }
}

void PluginOverlay::updateScriptContext()
{
    std::lock_guard lock(pluginMutex);
    updateScriptContextLocked();
}

// Binding needs a selected device, its workspace and its live view; when one is missing the
// scripts keep the binding they had. Exceptions from the binding steps are logged here, so the
// caller carries on.
void PluginOverlay::updateScriptContextLocked()
{
    const auto device = host->selectedDevice();
    if (!device)
        return;
    try {
        const cvn_imagesource::DeviceID id = device->device_id();
        const auto workspace = getWorkspace(id);
        if (!workspace)
            return;
        const auto liveView = host->findLiveViewController(id);
        if (!liveView)
            return;
        workspace->bind(liveView, device, host->findDevice(id).histogram);
    } catch (const std::exception& e) {
        spdlog::error("PluginOverlay::updateScriptContext() failed. what(): {}", e.what());
    }
}

void PluginOverlay::loadScriptParameters(const std::string& name)
{
    const auto device = host->selectedDevice();
    if (!device)
        return;
    const auto manager = selectedScriptManager();
    if (!manager)
        return;
    const std::wstring path = scriptParameterPath(device->device_id(), helper::utf8_to_wide(name));
    try {
        // A missing file leaves the parameters alone, accepted text is applied, and for rejected
        // text the file goes to keep_damaged_file with the manager's error.
        std::string error;
        if (const auto text = helper::read_settings_text(path); text && !manager->loadParameters(name, *text, error))
            helper::keep_damaged_file(path, error);
    } catch (const std::exception& e) {
        spdlog::error("Failed to desialize overlay paramater data:{}::{}. what(): {}", helper::utf8_for_log(path), name,
                      e.what());
    }
}

void PluginOverlay::saveScriptParameters(const std::string& name)
{
    const auto device = host->selectedDevice();
    if (!device)
        return;
    const auto manager = selectedScriptManager();
    if (!manager)
        return;
    // A script without an instance (or whose parameters cannot be written out) leaves its file.
    const std::string text = manager->parameters(name);
    if (text.empty())
        return;
    const std::wstring path = scriptParameterPath(device->device_id(), helper::utf8_to_wide(name));
    try {
        helper::write_file(path, text);
    } catch (const std::exception& e) {
        spdlog::error("PluginOverlay::saveScriptParameters: {}", e.what());
    }
}

} // namespace app
