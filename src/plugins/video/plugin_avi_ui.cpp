// The video plug-in's ribbon tab and settings dock, and how they follow the selected device's
// recording state.

#include "plugins/video/plugin_avi.h"

#include "helper/localization.h"
#include "plugins/video/avi_host.h"
#include "plugins/video/avi_workspace.h"
#include "ui/chrome/menu_button.h"
#include "ui/panels/docks/property_view.h"

namespace app {

namespace {

// The button may be null: initialize leaves all the button pointers null when there is no host,
// and the host can also return none for a single button.
void enable(IMenuButton* button, bool enabled)
{
    if (button)
        button->setEnabled(enabled);
}

} // namespace

// Ribbon and dock handlers do nothing once the plug-in is gone: the main window keeps its
// buttons and docks longer than the plug-ins live.
template <typename... Args, typename Body>
std::function<void(IViewBase*, Args...)> PluginAvi::handler(const char* operation, Body body)
{
    // The listener holds the Reporter weakly, so a button that outlives the plug-in does not keep
    // it alive. An expired Reporter and one whose plugin is null both end in no call. The Args
    // can't be deduced from a lambda, so callers whose event carries values name them, as in
    // handler<int>.
    return [weak = std::weak_ptr<Reporter>(reporter), operation, body](IViewBase*, Args... arguments) {
        const auto alive = weak.lock();
        if (PluginAvi* self = alive ? alive->plugin : nullptr)
            self->guarded(operation, [&] { body(*self, arguments...); });
    };
}

void PluginAvi::initialize()
{
    if (!host)
        return;
    const std::wstring tab = Localization::getString("AviCapture/AviCapture");
    // Each key is looked up as the label; an icon is set only on a button that was made.
    const auto button = [&](const char* key, const wchar_t* group, const wchar_t* icon) {
        IMenuButton* made = host->addMenuButton(tab, group, Localization::getString(key));
        if (made)
            made->setIcon(icon);
        return made;
    };

    // The recording commands call updateUi after they return, so the buttons follow at once.
    // updateUi takes pluginMutex, which is not recursive, so it can't be called from inside a
    // command that still holds it.
    startButton = button("AviCapture/Start", L"General", L"start_capture.png");
    if (startButton)
        startButton->clicked += handler("PluginAvi::startRecording", [](PluginAvi& p) { p.startRecording(); p.updateUi(); });
    pauseButton = button("AviCapture/Pause", L"General", L"pause.png");
    if (pauseButton) {
        // Checkable so that updateUi can show a paused recording as a pressed button.
        pauseButton->setCheckable(true);
        pauseButton->clicked += handler("PluginAvi::togglePause", [](PluginAvi& p) { p.togglePause(); p.updateUi(); });
    }
    stopButton = button("AviCapture/Stop", L"General", L"stop.png");
    if (stopButton)
        stopButton->clicked += handler("PluginAvi::stopRecording", [](PluginAvi& p) { p.stopRecording(); p.updateUi(); });
    settingsButton = button("AviCapture/Settings", L"Settings", L"Settings.png");
    if (settingsButton)
        settingsButton->clicked += handler("PluginAvi::showSettings", [](PluginAvi& p) { p.showSettings(); });
    filenameButton = button("AviCapture/Filename", L"Settings", L"filename.png");
    if (filenameButton)
        filenameButton->clicked += handler("PluginAvi::chooseFile", [](PluginAvi& p) { p.chooseFile(); });

    codecButton = host->addMenuListButton(tab, L"Settings", Localization::getString("AviCapture/Codec"));
    if (codecButton) {
        codecButton->setIcon(L"codec.png");
        for (const auto& name : codecNames())
            codecButton->addItem(name);
        // Selected after the items exist and before the listener is attached, so showing the
        // stored codec does not run setCodec.
        codecButton->setSelectedItem(getStringParameter(L"codec"));
        codecButton->selected_index_changed += handler<std::wstring, int>(
            "PluginAvi::setCodec", [](PluginAvi& p, const std::wstring& name, int) { p.setCodec(name); });
    }
}

void PluginAvi::updateUi()
{
    // Held to the end, including the dock's close below: nothing called from here on this thread
    // may lock pluginMutex again.
    std::lock_guard lock(pluginMutex);
    const auto workspace = selectedWorkspace();
    if (!workspace) {
        for (IMenuButton* b : {startButton, pauseButton, stopButton, settingsButton, filenameButton})
            enable(b, false);
        if (codecButton)
            codecButton->setEnabled(false);
        // Its closed event forgets the dock.
        if (settingsView)
            settingsView->close();
        return;
    }
    // Read without waiting for a frame in progress: the tick must not stall on the encoder.
    const bool recording = workspace->isRecording();
    const bool paused = workspace->isPaused();
    // The row pointers outlive a closed dock, because the closed event clears settingsView alone;
    // so settingsView decides whether there are rows to update.
    if (settingsView)
        setRowsEnabled(!recording);
    enable(startButton, !recording);
    enable(stopButton, recording);
    enable(pauseButton, recording);
    if (pauseButton)
        pauseButton->setChecked(recording && paused);
    // File and codec can't be changed while recording, the same rule the dock's rows follow.
    enable(filenameButton, !recording);
    if (codecButton)
        codecButton->setEnabled(!recording);
    // Stays enabled during a recording: the dock may be opened then, with its rows disabled.
    enable(settingsButton, true);
}

void PluginAvi::setRowsEnabled(bool enabled)
{
    if (filenameRow)
        filenameRow->setEnabled(enabled);
    if (codecRow)
        codecRow->setEnabled(enabled);
    if (qualityRow)
        qualityRow->setEnabled(enabled);
    if (hardwareRow)
        hardwareRow->setEnabled(enabled);
}

void PluginAvi::showSettings()
{
    // A dock is built on the first request and again after the user closed it; otherwise the open
    // one just comes to the front.
    if (!settingsView) {
        IPropertyView* view = host ? host->createPropertyView(L"Avi Settings") : nullptr;
        if (!view)
            return;
        // Set before buildSettingsDock, which adds its rows through this pointer.
        settingsView = view;
        // Compares with the dock it was attached to, so a late closed event of an earlier dock
        // does not forget a newer one.
        view->closed += handler("PluginAvi::settingsClosed", [view](PluginAvi& p) {
            if (p.settingsView == view)
                p.settingsView = nullptr;
        });
        buildSettingsDock();
        view->restoreExpandedState(Localization::getString("AviCapture/Settings"));
    }
    settingsView->bringToFront();
}

void PluginAvi::buildSettingsDock()
{
    const std::wstring category = L"Config";
    const std::wstring page = Localization::getString("AviCapture/Settings");
    // Empty without a selected device; the file row then shows a placeholder name and the rows
    // stay enabled.
    const auto workspace = selectedWorkspace();

    filenameRow = settingsView->addFilenameParameter(category, page, Localization::getString("AviCapture/Filename"),
                                                     workspace ? workspace->fileName() : std::wstring(L"video.avi"));
    filenameRow->browse_clicked += handler("PluginAvi::chooseFile", [](PluginAvi& p) { p.chooseFile(); });

    // This row and the two after it start from the stored parameters, not from the workspace, and
    // get their listeners only after their starting value.
    codecRow = settingsView->addListParameter(category, page, Localization::getString("AviCapture/Codec"),
                                              codecNames(), getStringParameter(L"codec"));
    codecRow->value_changed +=
        handler<std::wstring>("PluginAvi::setCodec", [](PluginAvi& p, const std::wstring& name) { p.setCodec(name); });

    qualityRow = settingsView->addRangeParameter(category, page, Localization::getString("AviCapture/Quality"),
                                                 getIntParameter(L"quality"), 0, 100);
    qualityRow->value_changed +=
        handler<int>("PluginAvi::setQuality", [](PluginAvi& p, int quality) { p.setQuality(quality); });

    hardwareRow = settingsView->addSwitchParameter(category, page, Localization::getString("AviCapture/HardwareEncoding"),
                                                   getBoolParameter(L"hardwareEncoding"));
    hardwareRow->value_changed +=
        handler<bool>("PluginAvi::setHardwareEncoding", [](PluginAvi& p, bool on) { p.setHardwareEncoding(on); });

    // A dock opened during a recording shows its rows disabled at once.
    setRowsEnabled(!(workspace && workspace->isRecording()));
}

} // namespace app
