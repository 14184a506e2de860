#include "plugins/video/plugin_avi.h"

#include "helper/application_context.h"
#include "helper/directories.h"
#include "helper/localization.h"
#include "helper/utf8.h"
#include "model/file_claims.h"
#include "model/video_device_controller.h"
#include "plugins/video/avi_codec.h"
#include "plugins/video/avi_host.h"
#include "plugins/video/avi_workspace.h"
#include "plugins/video/codec_format.h"
#include "plugins/video/documents_folder.h"
#include "plugins/video/file_finisher.h"
#include "plugins/video/video_file_name.h"
#include "ui/chrome/menu_button.h"
#include "ui/controller/controller_support.h"
#include "ui/panels/docks/property_view.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace app {

using cvn_imagesource::DeviceID;

namespace {

const wchar_t* const codecKey = L"codec";
const wchar_t* const qualityKey = L"quality";
const wchar_t* const hardwareKey = L"hardwareEncoding";
const wchar_t* const directoryKey = L"directory";

// The file a recording with this codec writes: the path with the codec's extension.
std::wstring with_codec_extension(std::wstring path, MedFoundVideo::CodecType type)
{
    MedFoundVideo::replace_extension(path, MedFoundVideo::codec_format(type).extension);
    return path;
}

// The codec a chosen file's extension stands for; empty for any other extension.
std::wstring codec_of_extension(const std::wstring& path)
{
    const std::wstring name = last_path_component(path);
    const size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos)
        return {};
    const std::wstring extension = name.substr(dot);
    if (extension == L".mp4")
        return L"H264";
    if (extension == L".avi")
        return L"RGB32";
    if (extension == L".wmv")
        return L"WMV3";
    return {};
}

} // namespace

PluginAvi::PluginAvi(Plugin::PluginContext* context_, std::shared_ptr<IAviHost> host_)
    : PluginBase(context_), host(std::move(host_)), finisher(std::make_shared<FileFinisher>()),
      reporter(std::make_shared<Reporter>())
{
    reporter->plugin = this;
    try {
        settingsPath = settings_directory() + L"/" + settingsFileName;
    } catch (const std::exception& e) {
        // The settings are not kept then; the plug-in works with its defaults.
        spdlog::error("PluginAvi::PluginAvi: {}", e.what());
    }
    addStringParameter(codecKey, L"H264");
    addIntParameter(qualityKey, 0, 100, 75);
    addBoolParameter(hardwareKey, false);
    addStringParameter(directoryKey, documents_folder());
    if (!settingsPath.empty())
        loadFromFile(settingsPath);
}

PluginAvi::~PluginAvi()
{
    {
        std::lock_guard lock(reporter->mutex);
        reporter->plugin = nullptr;
    }
    if (!settingsPath.empty())
        saveToFile(settingsPath);
    filenameRow.reset();
    codecRow.reset();
    qualityRow.reset();
    hardwareRow.reset();
    keptWorkspace.reset();
}

const std::vector<std::wstring>& PluginAvi::codecNames()
{
    static const std::vector<std::wstring> names = {L"H264", L"WMV3", L"RGB32"};
    return names;
}

void PluginAvi::guarded(const char* operation, const std::function<void()>& command)
{
    try {
        command();
    } catch (const std::exception& e) {
        spdlog::error("{}: {}", operation, e.what());
    }
}

// --- Workspaces

std::shared_ptr<AviWorkspace> PluginAvi::getWorkspace(const DeviceID& device)
{
    std::lock_guard lock(mutex);
    return getWorkspaceLocked(device);
}

std::shared_ptr<AviWorkspace> PluginAvi::getWorkspaceLocked(const DeviceID& device)
{
    auto& slot = workspaces[device];
    if (!slot) {
        auto workspace = std::make_shared<AviWorkspace>(context, host);
        workspace->recordingFailed = [weak = std::weak_ptr<Reporter>(reporter)](const RecordingFailure& failure) {
            if (const auto alive = weak.lock()) {
                std::lock_guard lock(alive->mutex);
                if (alive->plugin)
                    alive->plugin->reportRecordingFailure(failure);
            }
        };
        workspace->finishFilesWith(finisher);
        workspace->setDevice(device);
        slot = std::move(workspace);
    }
    return std::static_pointer_cast<AviWorkspace>(slot);
}

std::shared_ptr<Plugin::IWorkspace> PluginAvi::takeWorkspace(const DeviceID& device)
{
    std::lock_guard lock(mutex);
    const auto it = workspaces.find(device);
    if (it == workspaces.end())
        return {};
    auto taken = std::move(it->second);
    workspaces.erase(it);
    return taken;
}

std::optional<DeviceID> PluginAvi::recorderOf(const std::wstring& file, const AviWorkspace& except)
{
    std::vector<std::pair<DeviceID, std::shared_ptr<AviWorkspace>>> others;
    {
        std::lock_guard lock(mutex);
        for (const auto& [device, workspace] : workspaces) {
            auto recorder = std::dynamic_pointer_cast<AviWorkspace>(workspace);
            if (recorder && recorder.get() != &except)
                others.emplace_back(device, std::move(recorder));
        }
    }
    for (const auto& [device, workspace] : others) {
        const auto recorded = workspace->recordingFile();
        if (recorded && MedFoundVideo::names_same_file(*recorded, file))
            return device;
    }
    return std::nullopt;
}

std::shared_ptr<AviWorkspace> PluginAvi::selectedWorkspace()
{
    const auto selected = host ? host->selectedDevice() : nullptr;
    if (!selected)
        return {};
    return getWorkspace(selected->device_id());
}

std::string PluginAvi::storedCodec()
{
    const std::wstring stored = getStringParameter(codecKey);
    for (const auto& name : codecNames()) {
        if (stored == name)
            return helper::wide_to_utf8(name);
    }
    if (stored == L"H265")
        return "H265";
    spdlog::warn("PluginAvi: the stored codec '{}' is unknown; recording with H264.", helper::utf8_for_log(stored));
    setStringParameter(codecKey, L"H264");
    return "H264";
}

void PluginAvi::applyCodecSettings(AviWorkspace& workspace)
{
    workspace.setQuality(getIntParameter(qualityKey));
    workspace.setHardwareEncoding(getBoolParameter(hardwareKey));
}

// --- Device events

void PluginAvi::onDeviceOpened(const DeviceID& device)
{
    std::shared_ptr<AviWorkspace> workspace;
    {
        std::lock_guard lock(pluginMutex);
        workspace = getWorkspace(device);
    }
    const std::wstring folder = getStringParameter(directoryKey);
    const std::wstring name = last_path_component(workspace->fileName());
    if (folder.empty())
        workspace->setFileName(name);
    else
        workspace->setFileName(folder.back() == L'/' ? folder + name : folder + L"/" + name);
    workspace->setCodec(storedCodec(), getIntParameter(qualityKey), getBoolParameter(hardwareKey));
    updateUi();
}

void PluginAvi::onDeviceClosed(const DeviceID& device)
{
    // Dropped after the locks: a recording finishes its file when its workspace goes.
    std::shared_ptr<Plugin::IWorkspace> closed;
    std::shared_ptr<AviWorkspace> previous;
    {
        std::lock_guard lock(pluginMutex);
        closed = takeWorkspace(device);
        previous = std::move(keptWorkspace);
        keptWorkspace = getWorkspace(device);
        takeWorkspace(device);
    }
    // Ended here rather than by whichever thread lets go of the workspace last, so that the
    // device is closed only once its files are finished, those of recordings stopped before
    // included. Another device's files go on being finished meanwhile.
    if (const auto workspace = std::dynamic_pointer_cast<AviWorkspace>(closed))
        workspace->stop();
    waitForFiles({{}, device});
}

void PluginAvi::onDeviceChanged(const DeviceID& device)
{
    std::shared_ptr<Plugin::IWorkspace> replaced;
    {
        std::lock_guard lock(pluginMutex);
        if (!keptWorkspace)
            return;
        // Given away, so that no second device ever shares it.
        const auto fresh = std::move(keptWorkspace);
        fresh->setDevice(device);
        applyCodecSettings(*fresh);
        std::lock_guard baseLock(mutex);
        auto& slot = workspaces[device];
        replaced = std::move(slot);
        slot = fresh;
    }
}

void PluginAvi::onImage(const DeviceID& device, const cvn_imagesource::image_descriptor& image)
{
    try {
        std::shared_ptr<AviWorkspace> workspace;
        {
            std::lock_guard lock(pluginMutex);
            workspace = getWorkspace(device);
        }
        // Recorded under the workspace's own lock, so the GUI never waits on pluginMutex for an
        // encoder.
        workspace->addFrame(image);
    } catch (const std::exception& e) {
        spdlog::error("PluginAvi::onImage: {}", e.what());
    }
}

void PluginAvi::shutdown()
{
    programEnds = true;
    std::map<DeviceID, std::shared_ptr<Plugin::IWorkspace>> dropped;
    std::shared_ptr<AviWorkspace> kept;
    {
        std::lock_guard lock(pluginMutex);
        {
            std::lock_guard baseLock(mutex);
            dropped.swap(workspaces);
        }
        kept = std::move(keptWorkspace);
    }
    // Each recording ends here, whoever holds its workspace, and the program closes only once
    // every file is finished.
    for (const auto& [device, workspace] : dropped) {
        if (const auto recorder = std::dynamic_pointer_cast<AviWorkspace>(workspace))
            recorder->stop();
    }
    if (kept)
        kept->stop();
    waitForFiles();
}

void PluginAvi::waitForFiles() { waitForFiles({}); }

void PluginAvi::waitForFiles(const FileFinisher::Files& which)
{
    if (finisher->wait(which, std::chrono::milliseconds(500)))
        return;
    const std::wstring text = Localization::getString("AviCapture/Finishing");
    const auto finished = [this, which] { return !finisher->busy(which); };
    struct Waiting {
        int& count;
        explicit Waiting(int& n) : count(++n) {}
        ~Waiting() { --count; }
    } counted(waiting);
    if (host)
        host->waitWithProgress(text, finished);
    else
        while (!finisher->wait(which, std::chrono::seconds(1))) {}
}

std::wstring PluginAvi::failureText(const RecordingFailure& failure)
{
    switch (failure.cause) {
    case RecordingFailure::Cause::gone:
        return controller::formatted("AviCapture/FileGone", failure.file);
    case RecordingFailure::Cause::kept_aside:
        return controller::formatted(failure.partial ? "AviCapture/FileOverwrittenCopyKept"
                                                     : "AviCapture/FileReplacedCopyKept",
                                     failure.file, last_path_component(failure.kept));
    case RecordingFailure::Cause::in_use:
        return controller::formatted("AviCapture/FileBeingRecordedElsewhere", last_path_component(failure.file));
    case RecordingFailure::Cause::unwritable:
        break;
    }
    return controller::formatted("AviCapture/RecordingFailed", failure.file, failure.reason);
}

void PluginAvi::reportRecordingFailure(const RecordingFailure& failure)
{
    // On the GUI thread, at a tick when no wait for files runs: a modal box there would hold the
    // wait, and with it the close of a device or the program's end. Once the program ends the
    // box is not shown at all; the log has the failure.
    addTimeout(
        [this, failure] {
            if (programEnds) {
                spdlog::warn("PluginAvi: the program ends; the failed recording is not told in a box: {}",
                             failure.message);
                return false;
            }
            if (waiting > 0)
                return true;
            updateUi();
            if (host)
                host->showMessage(Localization::getString("Messages/ErrorMessageTitle"), failureText(failure));
            return false;
        },
        0, 0);
}

// --- Commands

void PluginAvi::startRecording()
{
    std::shared_ptr<AviWorkspace> workspace;
    {
        std::lock_guard lock(pluginMutex);
        workspace = selectedWorkspace();
    }
    if (!workspace)
        return;
    // Neither lock is held while the question is open or the recording starts: frames of every
    // device keep coming meanwhile.
    const std::wstring file = with_codec_extension(workspace->fileName(), workspace->codec().type);
    // Another camera's recording into that file would be emptied under it, with no word: that
    // file is no target until its recording has stopped.
    if (const auto recorder = recorderOf(file, *workspace)) {
        spdlog::warn("PluginAvi::startRecording: '{}' is being recorded by '{}'; the recording does not start",
                     helper::utf8_for_log(file), helper::utf8_for_log(recorder->display_name()));
        if (host)
            host->showMessage(Localization::getString("Messages/ErrorMessageTitle"),
                              controller::formatted("AviCapture/FileBeingRecorded", last_path_component(file),
                                                    recorder->display_name()));
        return;
    }
    // A file still being finished would be replaced by its own copy when that ends.
    waitForFiles({file, std::nullopt});
    // Nor is a file that another instance of the program records: its claim says so.
    if (RecordingFileClaim::claimed(helper::to_path(file))) {
        spdlog::warn("PluginAvi::startRecording: '{}' is being recorded by another instance of the program; the "
                     "recording does not start",
                     helper::utf8_for_log(file));
        if (host)
            host->showMessage(Localization::getString("Messages/ErrorMessageTitle"),
                              controller::formatted("AviCapture/FileBeingRecordedElsewhere", last_path_component(file)));
        return;
    }
    std::error_code ec;
    if (std::filesystem::exists(helper::to_path(file), ec)) {
        const std::wstring text = L"The file " + last_path_component(file) +
                                  L" does already exist. Do you really want to overwrite this previously "
                                  L"recorded video?";
        if (host && !host->askYesNo(L"Info", text))
            return;
    }
    workspace->start();
}

void PluginAvi::stopRecording()
{
    std::shared_ptr<AviWorkspace> workspace;
    {
        std::lock_guard lock(pluginMutex);
        workspace = selectedWorkspace();
    }
    // Waits for a frame in progress, with no lock held that the frame path takes; the file is
    // finished on the finisher's thread of the device.
    const auto ended = workspace ? workspace->stop() : std::nullopt;
    if (ended && (ended->dropped > 0 || !ended->refused.empty()) && host)
        host->showMessage(Localization::getString("Messages/InfoMessageTitle"), summaryText(*ended));
}

std::wstring PluginAvi::summaryText(const RecordingSummary& summary)
{
    std::wstring text = controller::formatted("AviCapture/FramesRecorded", std::to_wstring(summary.frames));
    const std::wstring from = std::to_wstring(summary.width) + L"x" + std::to_wstring(summary.height);
    for (const RefusedFrames& refused : summary.refused) {
        const char* key = "AviCapture/SizeChangedFormat";
        if (refused.cause == RefusedFrames::Cause::turned)
            key = "AviCapture/SizeChangedViewTurned";
        else if (refused.cause == RefusedFrames::Cause::turnedAndFormat)
            key = "AviCapture/SizeChangedBoth";
        const std::wstring to = std::to_wstring(refused.width) + L"x" + std::to_wstring(refused.height);
        text += L"\n\n" + controller::formatted("AviCapture/FramesRefused", std::to_wstring(refused.count),
                                                 controller::formatted(key, from, to));
    }
    if (summary.dropped > 0)
        text += L"\n\n" + controller::formatted("AviCapture/FramesDropped", std::to_wstring(summary.dropped));
    return text;
}

void PluginAvi::togglePause()
{
    std::shared_ptr<AviWorkspace> workspace;
    {
        std::lock_guard lock(pluginMutex);
        workspace = selectedWorkspace();
    }
    if (workspace)
        workspace->togglePause();
}

void PluginAvi::setCodec(const std::wstring& name)
{
    const auto workspace = selectedWorkspace();
    if (!workspace)
        return;
    // Made first: an unknown name changes nothing.
    workspace->setCodec(helper::wide_to_utf8(name), getIntParameter(qualityKey), getBoolParameter(hardwareKey));
    setStringParameter(codecKey, name);
    const std::wstring path = with_codec_extension(workspace->fileName(), workspace->codec().type);
    workspace->setFileName(path);
    if (codecButton)
        codecButton->setSelectedItem(name);
    if (settingsView) {
        if (filenameRow)
            filenameRow->setValue(path);
        // The row raises its change, which comes back here and finds nothing more to do.
        if (codecRow && codecRow->getValue() != name)
            codecRow->setValue(name);
    }
}

void PluginAvi::setQuality(int quality)
{
    setIntParameter(qualityKey, quality);
    if (const auto workspace = selectedWorkspace())
        workspace->setQuality(getIntParameter(qualityKey));
}

void PluginAvi::setHardwareEncoding(bool hardware)
{
    setBoolParameter(hardwareKey, hardware);
    if (const auto workspace = selectedWorkspace())
        workspace->setHardwareEncoding(hardware);
}

void PluginAvi::chooseFile()
{
    if (const auto workspace = selectedWorkspace()) {
        const auto context_ = application::get_application_context();
        std::wstring path;
        std::wstring folder = getStringParameter(directoryKey);
        const std::vector<application::FileFilter> filters = {{L"AVI", L".avi"}, {L"WMV", L".wmv"}, {L"MP4", L".mp4"}};
        if (context_ && context_->save_file_dialog(L"Save AVI...", L"Video Files", filters, path, folder)) {
            workspace->setFileName(path);
            setStringParameter(directoryKey, parent_folder_of(path));
            if (settingsView && filenameRow)
                filenameRow->setValue(path);
            if (settingsView && codecRow) {
                // A change of the row's selection applies the codec through setCodec.
                const std::wstring codec = codec_of_extension(path);
                if (!codec.empty())
                    codecRow->setValue(codec);
            }
        }
    }
    updateUi();
}

} // namespace app
