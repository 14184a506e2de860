#pragma once

#include "ui/plugin/plugin_base.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ScriptManager;

namespace app {

class IMenuButton;
class IOverlayHost;
class IPropertyView;
class IPropertyViewListParameter;
class IPropertyViewPushParamater;
class IPropertyViewSwitchParamater;
class LuaScript;
class OverlayWorkspace;

// The overlay scripts plug-in: for every open device a workspace with the device's script
// manager, whose enabled scripts draw on every render of the device (the live view, saved
// images, sequence shots and recorded frames); the per-device overlay list (which scripts are
// enabled) and the scripts' parameter files in the settings directory; and the "Overlay" dock,
// opened from the ribbon, where the user switches scripts on and off, edits their parameters,
// opens a script in its editor and makes a new one.
//
// Threads. Renders come on the GUI thread and on frame threads (sequence shots, recorded
// frames); the plug-in mutex serialises them with the closing and selecting of devices and with
// the dock's binding of the scripts' interface, so a binding never changes under a render. Lock
// order: plug-in mutex, base mutex (briefly), a script manager's mutex. Everything else,
// including the dock, runs on the GUI thread; the script watcher's reload notice is handed over
// to it through the plug-in's own deferred calls.
class PluginOverlay : public Plugin::PluginBase {
public:
    PluginOverlay(Plugin::PluginContext* context, std::shared_ptr<IOverlayHost> host);
    ~PluginOverlay() override;

    void updateUi() override;
    void initialize() override;
    // The window closes and the program ends: the process's script folder stops watching.
    void shutdown() override;
    void onRender(ILiveView* view, cvn_imagesource::DeviceID device, cvngx::Graphics& graphics) override;
    void onDeviceOpened(const cvn_imagesource::DeviceID& device) override;
    void onDeviceClosed(const cvn_imagesource::DeviceID& device) override;
    void onDeviceChanged(const cvn_imagesource::DeviceID& device) override;
    void onDeviceSelected(const cvn_imagesource::DeviceID& device) override;

    // The device's workspace, made when missing; a device whose scripts could not be listed gets
    // one without a manager (logged once).
    std::shared_ptr<OverlayWorkspace> getWorkspace(const cvn_imagesource::DeviceID& device);
    // Of the selected device; empty when none is selected.
    std::shared_ptr<OverlayWorkspace> selectedWorkspace();
    // Kept alive by the workspace it belongs to; empty without one.
    std::shared_ptr<ScriptManager> selectedScriptManager();
    // The selected device's script names in list order.
    std::vector<std::wstring> scriptNames();
    // The loaded script of the selected device's first entry of that name.
    std::shared_ptr<LuaScript> findScript(const std::wstring& name);
    void initializeScript(const std::wstring& name);
    // Binds the selected device's scripts to it and its live view.
    void updateScriptContext();
    // The selected device's parameter file of the script.
    void loadScriptParameters(const std::string& name);
    void saveScriptParameters(const std::string& name);

    // The dock.
    void openDialog();
    void updateDialog();
    void onEnabledSwitched(bool enabled);
    // On the watcher thread: refreshes the dock at the next tick when the script is the one shown.
    void onScriptReloaded(const std::wstring& name);
    void editScript();
    void newScriptFile();
    // The open dock; null while closed.
    IPropertyView* dialogView() const { return dialog; }

private:
    void loadOverlayForDevice(OverlayWorkspace& workspace, const cvn_imagesource::DeviceID& device);
    void saveOverlay(OverlayWorkspace& workspace, const cvn_imagesource::DeviceID& device);
    // The following expect the plug-in mutex held.
    void updateScriptContextLocked();
    void updateDialogLocked();
    void buildDialog();
    // The entry path of the selected device's script of that name; empty when none.
    std::wstring scriptPath(const std::wstring& name);
    // Asks the device's live view for a paint: its scripts were switched on or off.
    void repaint(const cvn_imagesource::DeviceID& device);

    std::shared_ptr<IOverlayHost> host;
    bool updating = false;
    std::mutex pluginMutex;
    IPropertyView* dialog = nullptr; // owned by the main window
    std::shared_ptr<IPropertyViewListParameter> scriptList;
    std::shared_ptr<IPropertyViewSwitchParamater> enabledSwitch;
    std::shared_ptr<IPropertyViewPushParamater> editButton;
    std::shared_ptr<IPropertyViewPushParamater> newButton;
    IMenuButton* ribbonButton = nullptr; // owned by the main window
};

} // namespace app
