/*
 * Keeps a measurement workspace for each video device and holds the chosen tool, the running
 * calibration and the settings. Device events come in through the on... methods, which refresh the
 * format size held by link_ before anything is scaled by it. When one device replaces another,
 * onDeviceChanging, onDeviceClosed and onDeviceChanged must follow in that order, so the workspace
 * is kept in relative coordinates and handed to the new device. pluginMutex guards tool,
 * calibration and change state, mutex guards the workspace map; where both are held, pluginMutex
 * comes first. shutdown and onDeviceClosed let workspaces go after unlocking, because their end
 * writes configuration.
 */
#include "plugins/measure/plugin_measure.h"

#include "helper/clock.h"
#include "helper/directories.h"
#include "liveview/live_view_controller.h"
#include "model/video_device_controller.h"
#include "plugins/measure/core/appearance.h"
#include "plugins/measure/core/microscope.h"
#include "plugins/measure/core/shape_objects.h"
#include "plugins/measure/device_link.h"
#include "plugins/measure/measure_workspace.h"
#include "plugins/measure/microscope_rows.h"
#include "plugins/measure/snap_state.h"
#include "ui/chrome/menu_button.h"
#include "ui/controller/main_view_controller.h"
#include "ui/plugin/plugin_context.h"

#include <spdlog/spdlog.h>

#include <cmath>
#include <filesystem>

namespace app {

// One flag for the labels of all views, set and cleared by the drag callbacks of the labels.
std::atomic<bool> PluginMeasure::labelDragging{false};

namespace {

// Empty, and logged, when there is no settings folder to keep the file in: the plug-in then works
// with its defaults rather than failing the start or the end of the program.
std::wstring settingsFile()
{
    try {
        return (std::filesystem::path(::settings_directory()) / L"measure-settings.json").wstring();
    } catch (const std::exception& e) {
        spdlog::error("PluginMeasure: the measurement settings are not kept: {}", e.what());
        return {};
    }
}

} // namespace

PluginMeasure::PluginMeasure(Plugin::PluginContext* context_, Clock clock, ControllerFinder finder)
    : PluginBase(context_), clock_(clock ? std::move(clock) : Clock(&helper::steady_time_ms)),
      snap_(std::make_unique<SnapState>())
{
    alive_ = std::make_shared<Alive>(Alive{this});
    // The default lookup goes through the plug-in's context and gives null without a context or
    // controller. It holds the plug-in's address, and link_ is shared with every workspace, so it
    // must not be called after the plug-in is gone.
    if (!finder)
        finder = [this](const cvn_imagesource::DeviceID& device) {
            return context && context->controller ? context->controller->find_live_view_controller(device) : nullptr;
        };
    link_ = std::make_shared<MeasureDeviceLink>(std::move(finder));
    // One tool per tool button, Select first; the ribbon attaches the buttons.
    for (auto tool : std::initializer_list<std::shared_ptr<Dodadar::Tool>>{
             std::make_shared<Dodadar::SelectTool>(), std::make_shared<Dodadar::LineTool>(),
             std::make_shared<Dodadar::MultilineTool>(), std::make_shared<Dodadar::PolygonTool>(),
             std::make_shared<Dodadar::RectangleTool>(), std::make_shared<Dodadar::CircleTool>(),
             std::make_shared<Dodadar::AngleTool>(), std::make_shared<Dodadar::EraserTool>()})
        toolButtons.emplace_back(nullptr, std::move(tool));
}

PluginMeasure::~PluginMeasure()
{
    // Dropped first, so a weak reference to it no longer locks by the time the workspaces go.
    alive_.reset();
    std::lock_guard lock(mutex);
    workspaces.clear();
}

void PluginMeasure::initialize()
{
    // Loaded before the rest, because the check of lastDirectory below must see the stored value.
    if (const std::wstring file = settingsFile(); !file.empty())
        Dodadar::settingsParameters().loadFromFile(file);
    Dodadar::loadAppearance();
    // Only an empty value is filled, so a directory kept from an earlier run is not overwritten.
    if (Dodadar::settingsParameters().getStringParameter(L"lastDirectory").empty())
        Dodadar::settingsParameters().setStringParameter(L"lastDirectory",
                                                         helper::special_folder_path(helper::folder_documents));
    buildRibbon();
}

void PluginMeasure::shutdown()
{
    if (const std::wstring file = settingsFile(); !file.empty())
        Dodadar::settingsParameters().saveToFile(file);
    Dodadar::saveAppearance();
    // This map and the pointer below are declared outside the locked block, so what they take over
    // is destroyed only after both mutexes are free.
    std::map<cvn_imagesource::DeviceID, std::shared_ptr<Plugin::IWorkspace>> dropped;
    std::shared_ptr<MeasureWorkspace> kept;
    {
        std::lock_guard plugin(pluginMutex);
        // Before the workspaces are taken away, so the calibration line is removed from its
        // workspace before that saves itself.
        cancelCalibrationLocked();
        kept = std::move(keptWorkspace);
        std::lock_guard lock(mutex);
        dropped.swap(workspaces);
    }
    // Each workspace saves its configuration as it goes, outside the locks.
}

std::shared_ptr<LiveViewController> PluginMeasure::findController(const cvn_imagesource::DeviceID& device) const
{
    return link_->findController(device);
}

void PluginMeasure::repaintViews()
{
    // The identifiers are copied first, so that mutex is not held during the lookups and paint
    // requests, which run code outside this class.
    std::vector<cvn_imagesource::DeviceID> devices;
    {
        std::lock_guard lock(mutex);
        devices.reserve(workspaces.size());
        for (const auto& entry : workspaces)
            devices.push_back(entry.first);
    }
    for (const auto& device : devices)
        if (const auto controller = findController(device))
            controller->requestPaint();
}

std::shared_ptr<MeasureWorkspace> PluginMeasure::getWorkspace(const cvn_imagesource::DeviceID& device)
{
    std::lock_guard lock(mutex);
    // Inserts an empty entry for an unknown device, which is filled right below, so the method
    // does not return null. An entry left empty by an exception is filled at the next call.
    auto& entry = workspaces[device];
    if (!entry) {
        auto workspace = std::make_shared<MeasureWorkspace>(context, link_);
        workspace->setDevice(device);
        // Set after setDevice on purpose: a change reported during that call cannot reach onIdle,
        // whose repaintViews needs the mutex held here.
        workspace->changed = [this](Plugin::IWorkspace*) { onIdle(); };
        entry = workspace;
    }
    // The cast relies on the map holding MeasureWorkspace objects, as put in here and in
    // adoptKeptWorkspace.
    return std::static_pointer_cast<MeasureWorkspace>(entry);
}

cvn_imagesource::DeviceID PluginMeasure::selectedDeviceId() const
{
    const std::shared_ptr<VideoDeviceController> device = context ? context->selectedDevice() : nullptr;
    // Without a selected device the result is a default-made identifier, not an error.
    return device ? device->device_id() : cvn_imagesource::DeviceID{};
}

std::shared_ptr<MeasureWorkspace> PluginMeasure::currentWorkspace()
{
    const std::shared_ptr<VideoDeviceController> device = context ? context->selectedDevice() : nullptr;
    // Returns before getWorkspace, so no workspace is created for a default identifier.
    if (!device)
        return nullptr;
    return getWorkspace(device->device_id());
}

std::shared_ptr<Dodadar::Microscope> PluginMeasure::selectedMicroscope()
{
    const std::shared_ptr<MeasureWorkspace> workspace = currentWorkspace();
    std::shared_ptr<Dodadar::Microscope> microscope = workspace ? workspace->selectedMicroscope() : nullptr;
    if (!microscope)
        spdlog::error("PluginMeasure::selectedMicroscope: No Microscope selected.");
    return microscope;
}

std::shared_ptr<Dodadar::Configuration> PluginMeasure::selectedConfig()
{
    const std::shared_ptr<Dodadar::Microscope> microscope = selectedMicroscope();
    std::shared_ptr<Dodadar::Configuration> config = microscope ? microscope->selectedMagnification() : nullptr;
    // With no microscope at all, two errors are logged: one by selectedMicroscope and this one.
    if (!config)
        spdlog::error("PluginMeasure::selectedConfig: No Microscope magnification selected.");
    return config;
}

void PluginMeasure::selectTool(int type)
{
    std::lock_guard lock(pluginMutex);
    selectToolLocked(type);
}

// The caller must hold pluginMutex. A type that matches no tool unchecks every button but leaves
// currentTool_ as it was.
void PluginMeasure::selectToolLocked(int type)
{
    for (auto& [button, tool] : toolButtons) {
        const bool match = tool->type() == type;
        // Null until setToolButton has attached a button; the tool can be chosen without one.
        if (button)
            button->setChecked(match);
        if (match)
            currentTool_ = tool;
    }
}

std::shared_ptr<Dodadar::Tool> PluginMeasure::currentTool() const
{
    std::lock_guard lock(pluginMutex);
    return currentTool_;
}

void PluginMeasure::setToolButton(int type, IMenuButton* button)
{
    // Keeps a plain pointer without owning the button, so a button that goes away has to be
    // detached by passing null. The checked state is not set here.
    std::lock_guard lock(pluginMutex);
    for (auto& entry : toolButtons)
        if (entry.second->type() == type)
            entry.first = button;
}

void PluginMeasure::refreshFormat(const cvn_imagesource::DeviceID& device)
{
    if (!context)
        return;
    // A device that is not in the list leaves the stored size unchanged.
    for (const auto& controller : context->getDevices()) {
        if (controller && controller->device_id() == device) {
            const cvn_imagesource::video_format_info format = controller->get_videoformat();
            link_->setFormatSize(device, {static_cast<float>(format.width), static_cast<float>(format.height)});
            return;
        }
    }
}

cvngx::Vec2f PluginMeasure::formatSize(const cvn_imagesource::DeviceID& device) const
{
    return link_->formatSize(device);
}

void PluginMeasure::onViewTransform(const cvn_imagesource::DeviceID& device, float /*zoom*/, float angle,
                                    bool flipHorizontal, bool flipVertical)
{
    // Fetched before pluginMutex is taken, and created if the device has none yet, so the
    // orientation is not lost for a view that appears first.
    const std::shared_ptr<MeasureWorkspace> workspace = getWorkspace(device);
    std::lock_guard lock(pluginMutex);
    workspace->setViewTransform(angle, flipHorizontal, flipVertical);
}

void PluginMeasure::onDeviceOpened(const cvn_imagesource::DeviceID& device)
{
    refreshFormat(device);
}

void PluginMeasure::onDeviceClosed(const cvn_imagesource::DeviceID& device)
{
    std::shared_ptr<Plugin::IWorkspace> dropped;
    {
        std::lock_guard plugin(pluginMutex);
        if (deviceChanging) {
            // The second owner: erasing the map entry below then does not end the workspace, and
            // adoptKeptWorkspace can give it to the next device.
            keptWorkspace = getWorkspace(device);
            // The old device's size is needed to make the coordinates relative, so this must come
            // before link_->forget at the end.
            const cvngx::Vec2f size = link_->formatSize(device);
            keptWorkspace->toRelative(size.x, size.y, false);
        }
        // A calibration survives a device change along with its kept workspace; at an ordinary
        // close it is cancelled while the workspace still exists.
        if (calibrationWorkspace && calibrationWorkspace == getWorkspace(device) && !deviceChanging)
            cancelCalibrationLocked();
        // Taken only now, because getWorkspace above locks the same mutex itself.
        std::lock_guard lock(mutex);
        const auto it = workspaces.find(device);
        if (it != workspaces.end()) {
            // Moved out instead of erased directly, so the workspace is not destroyed under the
            // locks.
            dropped = std::move(it->second);
            workspaces.erase(it);
        }
    }
    // Without a device change the workspace goes here and writes its configuration.
    dropped.reset();
    // Last, since the workspace may still ask the link about its device while it is being written.
    link_->forget(device);
}

void PluginMeasure::onDeviceChanged(const cvn_imagesource::DeviceID& device)
{
    // First, because adoptKeptWorkspace scales the kept objects with the new device's size.
    refreshFormat(device);
    adoptKeptWorkspace(device);
    updateSettingsDialog();
    repaintViews();
}

void PluginMeasure::adoptKeptWorkspace(const cvn_imagesource::DeviceID& device)
{
    std::lock_guard plugin(pluginMutex);
    if (keptWorkspace) {
        {
            std::lock_guard lock(mutex);
            // Replaces any workspace that was created for the new device in the meantime.
            workspaces[device] = keptWorkspace;
        }
        keptWorkspace->setDevice(device);
        // The counterpart of toRelative in onDeviceClosed: converts back only while the change is
        // under way, so the coordinates are not scaled twice.
        if (deviceChanging) {
            deviceChanging = false;
            const cvngx::Vec2f size = link_->formatSize(device);
            keptWorkspace->fromRelative(size.x, size.y);
        }
        keptWorkspace.reset();
    }
    // Cleared even when nothing was kept; otherwise the next ordinary close would be taken for a
    // device change.
    deviceChanging = false;
}

void PluginMeasure::onDeviceSelected(const cvn_imagesource::DeviceID& device)
{
    refreshFormat(device);
    {
        // The selection has its own mutex, which is released before the dialog and the views are
        // updated.
        std::lock_guard lock(snapMutex);
        selectedDevice = device;
    }
    updateSettingsDialog();
    // The preview, the rubber band and the snap marks move to the selected device's view.
    repaintViews();
}

void PluginMeasure::onVideoFormatChanged(const cvn_imagesource::DeviceID& device)
{
    // The device's own format, whichever device is selected.
    refreshFormat(device);
    const std::shared_ptr<MeasureWorkspace> workspace = getWorkspace(device);
    const cvngx::Vec2f size = link_->formatSize(device);
    {
        std::lock_guard lock(pluginMutex);
        workspace->fromRelative(size.x, size.y);
    }
    repaintViews();
}

// Every change of a workspace's objects (added, removed, undone, loaded) comes here.
void PluginMeasure::onIdle()
{
    updateUi();
    repaintViews();
}

void PluginMeasure::onDeviceChanging()
{
    std::lock_guard lock(pluginMutex);
    // Has to be set before the old device closes, as onDeviceClosed decides by it whether to keep
    // the workspace.
    deviceChanging = true;
}

void PluginMeasure::onDeviceChangeFailed()
{
    std::shared_ptr<MeasureWorkspace> kept;
    {
        std::lock_guard lock(pluginMutex);
        deviceChanging = false;
        kept = std::move(keptWorkspace);
    }
    // Nothing was closed, so normally nothing was kept; a workspace that was goes as at an
    // ordinary close, writing its configuration, outside the lock.
}

// --- Calibration

void PluginMeasure::startCalibration(const std::shared_ptr<MeasureWorkspace>& workspace, int32_t width, int32_t height)
{
    std::lock_guard lock(pluginMutex);
    // A second start is ignored, so the line already being dragged is not replaced.
    if (calibrating_)
        return;
    calibrationWorkspace = workspace;
    calibrating_ = true;
    // Across the picture as the view shows it: turned on its side, the format's height runs
    // across the screen.
    const cvngx::Vec2f format{static_cast<float>(width), static_cast<float>(height)};
    const cvngx::Vec2f shown = workspace ? workspace->shownSize(format) : format;
    // The line covers the middle 80 percent at half height. A picture shown as 1920 by 1080 gets
    // (192, 540) to (1728, 540), 1536 pixels long; turned on its side it gets (108, 960) to (972,
    // 960).
    calibrationObject = std::make_shared<Dodadar::CalibrationObject>(
        workspace.get(), std::vector<cvngx::Vec2f>{{0.1f * shown.x, 0.5f * shown.y}, {0.9f * shown.x, 0.5f * shown.y}});
    // The calibration counts as running even then, and it lasts until it is saved or cancelled.
    if (!workspace) {
        spdlog::warn("Workspace is nullptr: calibration object not added.");
        return;
    }
    workspace->addObject(calibrationObject);
    workspace->select(calibrationObject, false);
}

bool PluginMeasure::saveCalibration(const std::shared_ptr<Dodadar::Configuration>& magnification)
{
    std::lock_guard lock(pluginMutex);
    if (!calibrating_ || !calibrationObject)
        return false;
    const float pixels = calibrationObject->length();
    // A length the user could not have meant, or a line too short to measure, would store a
    // calibration of zero or infinity: the calibration goes on instead.
    if (!std::isfinite(calibrationLength) || calibrationLength <= 0.f || !std::isfinite(pixels) || pixels < 1.f) {
        spdlog::warn("PluginMeasure::saveCalibration: the line or its length cannot calibrate; nothing saved.");
        return false;
    }
    // Pixels per unit of length: a line of 1536 pixels entered as 2 stores 768. Without a
    // magnification nothing is stored, yet the calibration ends and true is returned, so true
    // means finished, not stored.
    if (magnification)
        magnification->dotsPerUnitParameter->setValue(pixels / calibrationLength);
    else
        spdlog::warn("Configuration is nullptr: DPI not saved.");
    if (calibrationWorkspace)
        calibrationWorkspace->removeObject(calibrationObject);
    else
        spdlog::warn("Workspace is nullptr: Calibration object not removed.");
    calibrationObject.reset();
    calibrationWorkspace.reset();
    calibrating_ = false;
    return true;
}

void PluginMeasure::cancelCalibration()
{
    std::lock_guard lock(pluginMutex);
    cancelCalibrationLocked();
}

// The caller must hold pluginMutex, as shutdown and onDeviceClosed do. Without a running
// calibration it does nothing, so it can be called at any time.
void PluginMeasure::cancelCalibrationLocked()
{
    if (!calibrating_)
        return;
    if (calibrationWorkspace && calibrationObject)
        calibrationWorkspace->removeObject(calibrationObject);
    calibrationObject.reset();
    calibrationWorkspace.reset();
    calibrating_ = false;
}

bool PluginMeasure::calibrating() const
{
    std::lock_guard lock(pluginMutex);
    return calibrating_;
}

void PluginMeasure::setCalibrationLength(float length)
{
    std::lock_guard lock(pluginMutex);
    // Taken as it comes, even zero or no number; saveCalibration is what refuses such a length.
    calibrationLength = length;
}

std::vector<cvngx::Vec2f> PluginMeasure::collectedPointsCopy() const
{
    std::lock_guard lock(pluginMutex);
    // Returned by value, so the caller can draw the points after the lock is gone while more are
    // being collected.
    return collectedPoints;
}

bool PluginMeasure::rubberBandActive() const
{
    std::lock_guard lock(pluginMutex);
    return rubberBandActive_;
}

cvngx::Rect PluginMeasure::rubberBand() const
{
    std::lock_guard lock(pluginMutex);
    // Locked separately from rubberBandActive(), so the two answers can stem from different
    // moments.
    return rubberBand_;
}

} // namespace app
