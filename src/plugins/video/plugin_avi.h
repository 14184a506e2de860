#pragma once

#include "helper/parameter_container.h"
#include "imagesource/device_id.h"
#include "imagetypes/image_types.h"
#include "plugins/video/file_finisher.h"
#include "ui/plugin/plugin_base.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace app {

class AviWorkspace;
class IAviHost;
struct RecordingFailure;
struct RecordingSummary;
class IMenuButton;
class IMenuListButton;
class IPropertyView;
class IPropertyViewFilenameParameter;
class IPropertyViewListParameter;
class IPropertyViewRangeParameter;
class IPropertyViewSwitchParamater;

// Video recording: one workspace per device records that device's frames, with the other
// plug-ins' overlays drawn in, while the user records on it. The ribbon tab and the settings
// dock act on the selected device. The settings (codec, quality, hardware encoding, folder) are
// this container's parameters, read from "avi-settings.json" when the plug-in is made and
// written back when it is destroyed.
//
// Threads: onImage comes on the devices' frame threads, everything else on the GUI thread.
// pluginMutex keeps the GUI operations on the workspaces in order and is held by a frame only
// while it finds its workspace: the frame is recorded under the workspace's own lock, so no GUI
// operation that holds pluginMutex waits for an encoder. Lock order: pluginMutex, then the base
// mutex (briefly), then a workspace's mutex; a workspace's mutex is never waited for while
// pluginMutex or the base mutex is held by a path that frames take after it. The files of ended
// recordings are finished on the finisher's thread of their device, so Stop returns at once;
// closing a device waits for the files of that device alone, closing the program for all, with
// no lock held.
class PluginAvi : public Plugin::PluginBase, public helper::ParameterContainer {
public:
    static constexpr const wchar_t* settingsFileName = L"avi-settings.json";

    PluginAvi(Plugin::PluginContext* context, std::shared_ptr<IAviHost> host);
    // Writes the settings file.
    ~PluginAvi() override;

    // The codec names the ribbon list and the dock offer, in order.
    static const std::vector<std::wstring>& codecNames();

    void updateUi() override;
    void initialize() override;
    void shutdown() override;
    void onDeviceOpened(const cvn_imagesource::DeviceID& device) override;
    void onDeviceClosed(const cvn_imagesource::DeviceID& device) override;
    void onDeviceChanged(const cvn_imagesource::DeviceID& device) override;
    void onImage(const cvn_imagesource::DeviceID& device, const cvn_imagesource::image_descriptor& image) override;

    // The device's workspace, made when it has none. Any thread.
    std::shared_ptr<AviWorkspace> getWorkspace(const cvn_imagesource::DeviceID& device);
    // The selected device's workspace, made when it has none; empty without a selected device.
    std::shared_ptr<AviWorkspace> selectedWorkspace();

    // The ribbon's and the dock's commands, on the selected device.
    void startRecording();
    void stopRecording();
    void togglePause();
    void setCodec(const std::wstring& name);
    void setQuality(int quality);
    void setHardwareEncoding(bool hardware);
    void chooseFile();
    void showSettings();

    // Waits until the files of every ended recording are finished, showing a progress dialog
    // when that takes longer than half a second. GUI thread; closing the program does it.
    void waitForFiles();

private:
    // getWorkspace with the base mutex held.
    std::shared_ptr<AviWorkspace> getWorkspaceLocked(const cvn_imagesource::DeviceID& device);
    // The device whose running recording writes that file, other than `except`'s; nothing when
    // none does.
    std::optional<cvn_imagesource::DeviceID> recorderOf(const std::wstring& file, const AviWorkspace& except);
    // Takes the device's workspace out of the map; the caller drops it after its locks.
    std::shared_ptr<Plugin::IWorkspace> takeWorkspace(const cvn_imagesource::DeviceID& device);
    // The stored quality and hardware switch, applied to the workspace's codec.
    void applyCodecSettings(AviWorkspace& workspace);
    // The codec setting as a codec name the writer knows; "H264" (logged) for any other text.
    std::string storedCodec();
    // Any thread: tells the user, in a box on the GUI thread, that a recording ended because its
    // file could not be written, or could not be finished.
    void reportRecordingFailure(const RecordingFailure& failure);
    // The box's text for a failure.
    static std::wstring failureText(const RecordingFailure& failure);
    // The box's text after Stop: what the file holds and which frames did not reach it, and why.
    static std::wstring summaryText(const RecordingSummary& summary);
    // Waits until those files are finished, with a progress dialog when that takes longer than
    // half a second.
    void waitForFiles(const FileFinisher::Files& which);
    void buildSettingsDock();
    void setRowsEnabled(bool enabled);
    // A listener for an event of the main window that calls body with the plug-in, guarded,
    // while the plug-in exists.
    template <typename... Args, typename Body>
    std::function<void(IViewBase*, Args...)> handler(const char* operation, Body body);
    // Runs a ribbon or dock command; an exception is logged with the command's name.
    void guarded(const char* operation, const std::function<void()>& command);

    std::mutex pluginMutex;
    // The fresh workspace that a device change gives the device shown next.
    std::shared_ptr<AviWorkspace> keptWorkspace;
    std::wstring settingsPath;

    IMenuButton* startButton = nullptr;
    IMenuButton* pauseButton = nullptr;
    IMenuButton* stopButton = nullptr;
    IMenuButton* settingsButton = nullptr;
    IMenuButton* filenameButton = nullptr;
    IMenuListButton* codecButton = nullptr;

    IPropertyView* settingsView = nullptr;
    std::shared_ptr<IPropertyViewFilenameParameter> filenameRow;
    std::shared_ptr<IPropertyViewListParameter> codecRow;
    std::shared_ptr<IPropertyViewRangeParameter> qualityRow;
    std::shared_ptr<IPropertyViewSwitchParamater> hardwareRow;

    // GUI thread: the waits for files under way (boxes wait until none runs), and whether the
    // program has ended the plug-in (no box is shown then).
    int waiting = 0;
    bool programEnds = false;

    const std::shared_ptr<IAviHost> host;
    // Finishes the files of ended recordings; the workspaces share it.
    const std::shared_ptr<FileFinisher> finisher;
    // Whether the plug-in still exists, for callbacks that may run after it is gone: a
    // workspace that a frame thread still holds, a button or dock of the main window.
    struct Reporter {
        std::mutex mutex;
        PluginAvi* plugin = nullptr;
    };
    std::shared_ptr<Reporter> reporter;
};

} // namespace app
